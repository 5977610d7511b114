// The bare services for kapu-host's own device tests (see HostTesting.h).
#include "platform/host/services/HostServices.h"
#include "platform/host/testing/HostTesting.h"

namespace kapuhost::testing {

// Wraps the kapu-host services for device tests: a virtual clock that moves when told to, a 16 MiB
// arena, and shortcuts that go through the running boot services, so this function has to come
// first.
EFI_SYSTEM_TABLE *DeviceTablesInit() {
  ServicesOptions Options;
  Options.VirtualClock = true;
  Options.MemoryArenaBytes = 16ull << 20;
  return ServicesInit(Options);
}
void DeviceTablesShutdown() { ServicesShutdown(); }
size_t LivePool() { return LivePoolAllocations(); }
void FreePool(void *Buffer) { BootServices()->FreePool(Buffer); }
void *InterfaceOn(EFI_HANDLE Handle, const EFI_GUID &Protocol) {
  void *Interface = nullptr;
  if (BootServices()->HandleProtocol(Handle, &Protocol, &Interface) != EFI_SUCCESS) return nullptr;
  return Interface;
}
void Poll() { PollNow(); }
std::vector<EFI_HANDLE> AllHandles() {
  UINTN Count = 0;
  EFI_HANDLE *Buffer = nullptr;
  std::vector<EFI_HANDLE> Handles;
  // The leading :: picks the UEFI search type; the plain name would mean this function.
  if (BootServices()->LocateHandleBuffer(::AllHandles, nullptr, nullptr, &Count, &Buffer) == EFI_SUCCESS) {
    Handles.assign(Buffer, Buffer + Count);
    // The handles are copied by now, and freeing the buffer keeps it out of LivePool().
    BootServices()->FreePool(Buffer);
  }
  return Handles;
}
// The clock counts nanoseconds: 5 ms become 5000000.
void AdvanceClockMs(uint64_t Ms) { AdvanceVirtualClock(Ms * 1000000ull); }

}  // namespace kapuhost::testing
