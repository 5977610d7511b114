// Multi-instance device paths: matching one instance and removing the instances equal to one.
#include "library/bootmanager/BootManagerInternal.h"
#include "library/debug/DebugLib.h"
#include "library/dxe/DxeLib.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

extern "C" {

// Splits multi-instance device paths and compares their instances byte by byte with a single path.
// Removal builds a new path from the instances that differ and leaves the input untouched; the
// caller frees the result, which is null when nothing remains. The two functions compare
// differently: removal also accepts a prefix, matching needs equal length.
EFI_DEVICE_PATH_PROTOCOL *DevicePathRemoveMatchingInstances(const EFI_DEVICE_PATH_PROTOCOL *Multi,
                                                            const EFI_DEVICE_PATH_PROTOCOL *Single) {
  UINTN SingleSize = DevicePathSize(Single) - END_DEVICE_PATH_LENGTH;
  EFI_DEVICE_PATH_PROTOCOL *Result = nullptr;
  auto *Walk = (EFI_DEVICE_PATH_PROTOCOL *)Multi;
  UINTN InstanceSize = 0;
  while (Walk != nullptr) {
    EFI_DEVICE_PATH_PROTOCOL *Instance = DevicePathNextInstance(&Walk, &InstanceSize);
    if (Instance == nullptr) {
      break;
    }
    UINTN Size = InstanceSize - END_DEVICE_PATH_LENGTH;
    // With PciRoot(0x7) as Single and an instance PciRoot(0x7)/Pci(0x9,0x0), only the 12 bytes of
    // the first node are compared, so the instance is removed. End nodes are left out because they
    // would break such a prefix match.
    UINTN Shorter = Size < SingleSize ? Size : SingleSize;
    if (MemCompare(Instance, Single, Shorter) != 0) {
      // Appending allocates a new path, so the previous result is freed after it has been copied.
      EFI_DEVICE_PATH_PROTOCOL *Grown = DevicePathAppendInstance(Result, Instance);
      FreeIfSet(Result);
      Result = Grown;
    }
    PoolFree(Instance);
  }
  return Result;
}

BOOLEAN DevicePathMatchInstance(const EFI_DEVICE_PATH_PROTOCOL *Multi, const EFI_DEVICE_PATH_PROTOCOL *Single) {
  if (Multi == nullptr || Single == nullptr) {
    return FALSE;
  }
  UINTN SingleSize = DevicePathSize(Single);
  auto *Walk = (EFI_DEVICE_PATH_PROTOCOL *)Multi;
  UINTN InstanceSize = 0;
  BOOLEAN Found = FALSE;
  while (!Found && Walk != nullptr) {
    EFI_DEVICE_PATH_PROTOCOL *Instance = DevicePathNextInstance(&Walk, &InstanceSize);
    if (Instance == nullptr) {
      break;
    }
    // Over the instance's own size, end node included: only an instance of the same length
    // can match.
    Found = InstanceSize == SingleSize && MemCompare(Instance, Single, InstanceSize) == 0;
    PoolFree(Instance);
  }
  return Found;
}

}  // extern "C"
