// Physical memory in the host build: the windows tests set up, host pointers passed through.
#include <sys/mman.h>

#include <cstdio>
#include <vector>

#include "library/cpu/CpuHostDevices.h"
#include "library/cpu/CpuLib.h"

namespace cpuhost {
namespace {

std::vector<PhysicalWindow *> &Windows() {
  static std::vector<PhysicalWindow *> List;
  return List;
}

// Host pointers of a Linux process lie far above the physical addresses tests simulate; an
// address below this bound that no window maps is a test that forgot its window.
constexpr uint64_t kHostPointerFloor = 1ULL << 44;

}  // namespace

PhysicalWindow::PhysicalWindow(uint64_t Base, uint64_t Size) : mBase(Base), mSize(Size) {
  void *Bytes = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (Bytes == MAP_FAILED) {
    std::fprintf(stderr, "cpuhost: cannot map a physical window of 0x%llx bytes\n",
                 static_cast<unsigned long long>(Size));
    __builtin_trap();
  }
  mBytes = static_cast<uint8_t *>(Bytes);
  Windows().push_back(this);
}

PhysicalWindow::~PhysicalWindow() {
  std::erase(Windows(), this);
  munmap(mBytes, mSize);
}

uint8_t *PhysicalWindow::At(uint64_t Address) { return mBytes + (Address - mBase); }

}  // namespace cpuhost

extern "C" {

VOID *PhysicalPointer(EFI_PHYSICAL_ADDRESS Address) {
  for (cpuhost::PhysicalWindow *Window : cpuhost::Windows()) {
    if (Address >= Window->Base() && Address - Window->Base() < Window->Size()) {
      return Window->At(Address);
    }
  }
  if (Address < cpuhost::kHostPointerFloor) {
    std::fprintf(stderr, "cpuhost: physical address 0x%llx lies in no window of the test\n",
                 static_cast<unsigned long long>(Address));
    __builtin_trap();
  }
  return reinterpret_cast<VOID *>(static_cast<uintptr_t>(Address));
}

EFI_PHYSICAL_ADDRESS PhysicalAddressOf(const VOID *Pointer) {
  const auto *Byte = static_cast<const uint8_t *>(Pointer);
  for (cpuhost::PhysicalWindow *Window : cpuhost::Windows()) {
    const uint8_t *First = Window->At(Window->Base());
    if (Byte >= First && static_cast<uint64_t>(Byte - First) < Window->Size()) {
      return Window->Base() + static_cast<uint64_t>(Byte - First);
    }
  }
  return reinterpret_cast<uintptr_t>(Pointer);
}

}  // extern "C"
