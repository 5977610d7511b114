// Fuzzes smbiosview's walk and structure printer over any table: every structure the walk finds
// is printed at every level onto kapu-host's console, and nothing is read outside the table (or
// the log area a type 15 structure points at, which lies in a buffer of the fuzzer's own). With
// no command running, the group's messages print nothing; the plain lines (field labels and the
// table's strings) do.
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host/testing/HostTesting.h"
#include "shell/commands/debug-editors/debug1/SmbiosView.h"

namespace {

// Below 4 GiB, where a 32-bit log address reaches: the most a type 15 structure can ask for
// (header or data start, plus a 16-bit area, plus a record's fields).
constexpr size_t kLogWindow = 0x30000;

UINT8 *LogWindow() {
  static UINT8 *Window = [] {
    void *Mapped = mmap(nullptr, kLogWindow, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    return Mapped == MAP_FAILED ? nullptr : static_cast<UINT8 *>(Mapped);
  }();
  return Window;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2) {
    return 0;
  }
  static kapuhost::testing::HostBed *Bed = new kapuhost::testing::HostBed({.Columns = 200, .Rows = 5});
  (void)Bed;
  UINT8 *Window = LogWindow();
  if (Window == nullptr) {
    std::abort();
  }
  // The first byte picks the version; the rest is the table, copied to a heap block of its size
  // so a read past it is caught.
  std::vector<UINT8> Table(Data + 1, Data + Size);
  std::memset(Window, 0, kLogWindow);
  std::memcpy(Window, Table.data(), Table.size() < kLogWindow ? Table.size() : kLogWindow);
  SMBIOS_VIEW_STRUCTURE Structure;
  const SMBIOS_VIEW_TABLE View = {Table.data(), (UINT32)Table.size(), (UINT8)(Data[0] >> 4), (UINT8)(Data[0] & 15)};
  for (UINT32 Offset = 0; SmbiosStructureAt(&View, Offset, &Structure); Offset += Structure.Size) {
    // A memory-mapped log lies in the window.
    if (Structure.Data[0] == 15 && Structure.Length >= 0x14 && Structure.Data[0x0A] == 3) {
      const UINT32 Address = (UINT32)(UINTN)Window;
      std::memcpy(Table.data() + Offset + 0x10, &Address, 4);
    }
    for (UINT8 Level = SHOW_NONE; Level <= SHOW_ALL; Level++) {
      PrintSmbiosStructure(&Structure, Level);
    }
  }
  UINT16 Handle = SmbiosFirstHandle(&View);
  for (UINT32 Index = 0; Index < 64 && Handle != SMBIOS_HANDLE_RESERVED; Index++) {
    if (SmbiosFindStructure(&View, &Handle, &Structure) != 0) {
      break;
    }
    if (Structure.Data < Table.data() || Structure.Data + Structure.Size > Table.data() + Table.size()) {
      std::abort();
    }
  }
  return 0;
}
