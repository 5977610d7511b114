// TablesInstall and TablesShutdown: the SMBIOS service and the ACPI set, in that order.
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/tables/TablesInternal.h"

namespace kapuhost {

// Starts the tables on services that must already run, from a dump file or from host facts, and
// undoes the SMBIOS part if ACPI fails. A refused dump leaves its own message in Error.
bool TablesInstall(const TablesOptions &Options, std::string &Error) {
  using namespace tables;
  TablesShutdown();
  if (Options.Smbios) {
    EFI_STATUS Status;
    if (Options.SmbiosDumpPath.empty()) {
      Status = SmbiosStart(BuildOwnSmbiosTable(ReadHostFacts()), kOwnSmbiosVersion, Options.Entry, nullptr);
    } else {
      SmbiosDump Dump;
      if (!ReadSmbiosDumpFile(Options.SmbiosDumpPath, Dump, Error)) {
        return false;
      }
      Status = SmbiosStart(Dump.Table, Dump.Version, Options.Entry, &Dump);
    }
    if (EFI_ERROR(Status)) {
      Error = "cannot publish the SMBIOS table";
      return false;
    }
  }
  if (EFI_ERROR(AcpiStart(Options.Ecam, Options.AcpiDirectory, Error))) {
    SmbiosStop();
    return false;
  }
  InstallAcpiProtocols();
  return true;
}

// TablesInstall calls this first, so the stops must cope with nothing running. They run in reverse
// order of the start.
void TablesShutdown() {
  tables::UninstallAcpiProtocols();
  tables::AcpiStop();
  tables::SmbiosStop();
}

}  // namespace kapuhost
