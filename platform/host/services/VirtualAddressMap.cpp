// SetVirtualAddressMap and ConvertPointer. kapu-host cannot move code or data, so the only
// map it accepts is the identity map; the address-change notifications still run.
#include "Guid/EventGroup.h"
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

bool mMapSet = false;

}  // namespace

void VirtualMapReset() { mMapSet = false; }

EFI_STATUS EFIAPI RtSetVirtualAddressMap(UINTN MemoryMapSize, UINTN DescriptorSize, UINT32 DescriptorVersion,
                                         EFI_MEMORY_DESCRIPTOR *VirtualMap) {
  // The operating system is leaving kapu-host's address space: the hook ends the run here.
  if (BootServicesExited() && CurrentHandOverHooks().VirtualAddressMap) {
    CurrentHandOverHooks().VirtualAddressMap(reinterpret_cast<uint64_t>(__builtin_return_address(0)));
  }
  if (!BootServicesExited() || mMapSet) {
    return EFI_UNSUPPORTED;  // only once, and only at runtime
  }
  if (VirtualMap == nullptr || DescriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR) ||
      DescriptorVersion != EFI_MEMORY_DESCRIPTOR_VERSION) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Bytes = reinterpret_cast<UINT8 *>(VirtualMap);
  for (UINTN Offset = 0; Offset + DescriptorSize <= MemoryMapSize; Offset += DescriptorSize) {
    const auto *Descriptor = reinterpret_cast<const EFI_MEMORY_DESCRIPTOR *>(Bytes + Offset);
    if ((Descriptor->Attribute & EFI_MEMORY_RUNTIME) != 0 && Descriptor->VirtualStart != Descriptor->PhysicalStart) {
      return EFI_UNSUPPORTED;
    }
  }
  mMapSet = true;
  SignalEventGroup(gEfiEventVirtualAddressChangeGuid);
  DispatchAbove(CurrentTpl());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RtConvertPointer(UINTN DebugDisposition, VOID **Address) {
  if (Address == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Address == nullptr && (DebugDisposition & 0x1) == 0) {  // EFI_OPTIONAL_PTR
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;  // identity mapping
}

}  // namespace kapuhost::internal
