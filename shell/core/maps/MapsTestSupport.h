// Host tests only, of the maps and of the commands over them.
//
// kapu-host's services keep a pool of their own, so what they hand out (device path texts,
// appended paths) cannot be released with the library's PoolFree as firmware code does. While a
// bridge lives, the boot services' AllocatePool takes from the library's tracking
// pool and FreePool gives back to it (blocks of kapu-host's own pool still go back there), so
// those frees succeed and a leak of either kind shows in testsupport::LivePoolBlocks().
#pragma once

#include <gtest/gtest.h>

#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"

namespace mapstest {

class HostPoolBridge {
 public:
  HostPoolBridge() {
    Saved() = *gBS;
    gBS->AllocatePool = Allocate;
    gBS->FreePool = Free;
  }
  ~HostPoolBridge() {
    gBS->AllocatePool = Saved().AllocatePool;
    gBS->FreePool = Saved().FreePool;
  }
  HostPoolBridge(const HostPoolBridge &) = delete;
  HostPoolBridge &operator=(const HostPoolBridge &) = delete;

 private:
  static EFI_BOOT_SERVICES &Saved() {
    static EFI_BOOT_SERVICES Services{};
    return Services;
  }
  static EFI_STATUS EFIAPI Allocate(EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer) {
    return Buffer == nullptr ? EFI_INVALID_PARAMETER : PoolBackendAllocate(Size, Buffer);
  }
  static EFI_STATUS EFIAPI Free(VOID *Buffer) {
    return EFI_ERROR(PoolBackendFree(Buffer)) ? Saved().FreePool(Buffer) : EFI_SUCCESS;
  }
};

// Fails the test for every assertion reported so far, naming where it fired.
inline void ExpectNoAssertions() {
  for (const auto &Report : testsupport::AssertReports()) {
    ADD_FAILURE() << "assertion at " << Report.File << ":" << Report.Line << ": " << Report.Description;
  }
}

}  // namespace mapstest
