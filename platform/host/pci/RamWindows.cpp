// --ram windows: a host file as physical memory at an address below 4 GiB. Accesses are
// translated to reads and writes of the file (never mapped), so writes reach it at once and a
// part the file cannot give back answers EFI_DEVICE_ERROR.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/host/pci/HostPci.h"
#include "platform/host/pci/PciInternal.h"
#include "platform/host/services/HostServices.h"

namespace kapuhost::pci {
namespace {

// One opened file and the half-open range [Base, Base + Size) it answers for; File belongs to
// mWindows from push_back until RamWindowsClose.
struct Window {
  int File = -1;
  uint64_t Base = 0, Size = 0;
};
std::vector<Window> mWindows;

// Touching ranges do not overlap: 0x1000-0x1FFF beside 0x2000-0x2FFF passes. An OtherSize of zero
// never clashes.
bool Overlaps(uint64_t Base, uint64_t Size, uint64_t OtherBase, uint64_t OtherSize) {
  return OtherSize != 0 && Base < OtherBase + OtherSize && OtherBase < Base + Size;
}

}  // namespace

// All or nothing: the previous set is closed first, and any failure closes those opened so far, so
// false leaves no window at all.
bool RamWindowsOpen(const std::vector<RamWindow> &Windows, std::string &Error) {
  RamWindowsClose();
  for (const RamWindow &Each : Windows) {
    const int File = open(Each.File.c_str(), O_RDWR | O_CLOEXEC);
    struct stat Info {};
    if (File < 0 || fstat(File, &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_size == 0) {
      if (File >= 0) close(File);
      Error = "--ram " + Each.File + ": not a readable and writable file with bytes in it";
      RamWindowsClose();
      return false;
    }
    const uint64_t Size = uint64_t(Info.st_size);
    uint64_t ArenaBase = 0, ArenaSize = 0;
    PageArenaRange(&ArenaBase, &ArenaSize);
    // Ending exactly at 4 GiB is allowed: 0xFFFFF000 plus 0x1000 equals the limit and does not
    // exceed it.
    bool Clash = Each.Address + Size > (1ull << 32) || Overlaps(Each.Address, Size, PciEcamWindow().Base, kEcamBytes) ||
                 Overlaps(Each.Address, Size, ArenaBase, ArenaSize);
    for (const Window &Other : mWindows) Clash = Clash || Overlaps(Each.Address, Size, Other.Base, Other.Size);
    if (Clash) {
      // Not yet in mWindows, so RamWindowsClose would miss this descriptor.
      close(File);
      Error = "--ram " + Each.File +
              " does not fit below 4 GiB beside the ECAM window, the page arena and the other windows";
      RamWindowsClose();
      return false;
    }
    mWindows.push_back({File, Each.Address, Size});
  }
  return true;
}

void RamWindowsClose() {
  for (const Window &Each : mWindows) close(Each.File);
  mWindows.clear();
}

void RamWindowsList() {
  for (const Window &Each : mWindows) {
    const uint64_t Start = Each.Base & ~uint64_t(EFI_PAGE_MASK);
    // Counted from the rounded-down Start so a partial page at either end is included: Base 0x1800
    // with Size 0x1000 lists two pages from 0x1000.
    const uint64_t Pages = EFI_SIZE_TO_PAGES(Each.Base + Each.Size - Start);
    AddListedMemory({EfiReservedMemoryType, Start, 0, Pages, EFI_MEMORY_WB});
  }
}

bool InRamWindow(uint64_t Address, uint64_t Span) {
  for (const Window &Each : mWindows) {
    // Subtracting instead of adding Address + Span keeps a huge span from wrapping round. The
    // range must lie in one window; two adjoining windows do not combine.
    if (Address >= Each.Base && Address - Each.Base <= Each.Size && Span <= Each.Size - (Address - Each.Base)) {
      return true;
    }
  }
  return false;
}

EFI_STATUS RamAccess(uint64_t Address, unsigned Bytes, uint64_t &Value, bool Write) {
  for (const Window &Each : mWindows) {
    if (Address < Each.Base || Address - Each.Base >= Each.Size) continue;
    const off_t Offset = off_t(Address - Each.Base);
    // Windows never overlap, so the first match is the only one. A short count, such as 2 of 4
    // bytes from a file truncated since it was opened, becomes EFI_DEVICE_ERROR.
    const ssize_t Done = Write ? pwrite(Each.File, &Value, Bytes, Offset) : pread(Each.File, &Value, Bytes, Offset);
    return Done == ssize_t(Bytes) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  }
  return EFI_UNSUPPORTED;
}

}  // namespace kapuhost::pci
