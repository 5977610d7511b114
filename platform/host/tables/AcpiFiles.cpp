// --acpi-dir: the ACPI set as files for iasl. Each file is written under a temporary name and
// renamed into place, so a reader never sees half a table.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/services/DeviceSupport.h"
#include "platform/host/tables/TablesInternal.h"

namespace kapuhost::tables {

// Keeps a folder of ACPI table files in step with the tables in memory. Open makes the folder if
// needed and records its path only once it is known to be a directory; until then Write and Remove
// do nothing. Write failures are logged rather than returned, so they cannot fail a table change.
bool AcpiDirectory::Open(const std::string &Path, std::string &Error) {
  struct stat Info {};
  if (stat(Path.c_str(), &Info) != 0 && mkdir(Path.c_str(), 0777) != 0) {
    Error = "cannot make the ACPI folder " + Path + ": " + std::strerror(errno);
    return false;
  }
  if (stat(Path.c_str(), &Info) != 0 || !S_ISDIR(Info.st_mode)) {
    Error = "the ACPI folder " + Path + " is not a folder";
    return false;
  }
  mPath = Path;
  return true;
}

void AcpiDirectory::Write(const std::string &Name, const void *Data, size_t Size) {
  if (!IsOpen()) {
    return;
  }
  const std::string Final = mPath + "/" + Name;
  const std::string Temporary = mPath + "/." + Name + ".tmp";
  FILE *File = std::fopen(Temporary.c_str(), "wb");
  bool Written = File != nullptr && std::fwrite(Data, 1, Size, File) == Size;
  // Buffered data may reach the disk only here, so a failed close counts as a failed write.
  if (File != nullptr && std::fclose(File) != 0) {
    Written = false;
  }
  if (!Written || std::rename(Temporary.c_str(), Final.c_str()) != 0) {
    std::remove(Temporary.c_str());
    devices::Note("kapu-host: cannot write " + Final + ": " + std::strerror(errno));
  }
}

void AcpiDirectory::Remove(const std::string &Name) {
  if (IsOpen()) {
    std::remove((mPath + "/" + Name).c_str());
  }
}

std::string AcpiDirectory::TableFileName(uint32_t Signature, UINTN Key) {
  std::string Name(4, '_');
  for (size_t Index = 0; Index < 4; Index++) {
    // The lowest byte is the first character: 0x54445353 with key 2 gives "SSDT-2.dat". Other
    // bytes become '_', which keeps a '/' out of the path.
    const char C = static_cast<char>(Signature >> (8 * Index));
    const bool Plain = (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_';
    Name[Index] = Plain ? C : '_';
  }
  return Name + "-" + std::to_string(Key) + ".dat";
}

}  // namespace kapuhost::tables
