// Fuzzes the dump reader and the structure store behind it: any input is refused or read, and
// a read table comes back byte for byte.
#include <cstdlib>

#include "Protocol/Smbios.h"
#include "platform/host/tables/TablesInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  using namespace kapuhost::tables;
  SmbiosDump Dump;
  std::string Error;
  if (!ParseSmbiosDump(Data, Size, Dump, Error)) {
    return 0;
  }
  if (Dump.TableOffset + Dump.Table.size() + Dump.Tail.size() != Size) {
    std::abort();
  }
  SmbiosStore Store;
  Store.Load(Dump.Table);
  Store.RebaseLogs(Dump.TailOffset, Dump.Tail.size(), 0x10000000);
  SmbiosStore Again;
  Again.Load(Dump.Table);
  if (Again.Table() != Dump.Table || Store.Table().size() != Dump.Table.size()) {
    std::abort();
  }
  uint16_t Handle = SMBIOS_HANDLE_PI_RESERVED;
  const uint8_t Record[] = {11, 5, 0, 0, 1, 'x', 0, 0};
  Store.Add(nullptr, &Handle, Record, sizeof Record);
  for (size_t Index = Store.Next(SMBIOS_HANDLE_PI_RESERVED, nullptr); Index != SmbiosStore::kNoRecord;
       Index = Store.Next(Store.Records()[Index].Handle(), nullptr)) {
    Store.UpdateString(Store.Records()[Index].Handle(), 1, "changed");
  }
  return 0;
}
