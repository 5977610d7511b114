// memmap: the memory map as GetMemoryMap gives it, a line "memmap TYPE START PAGES ATTRIBUTES" per
// descriptor (the layout of a --memory-map file), then the count and the descriptor size.
#include "library/globals/UefiGlobals.h"
#include "tests/images/platform-probe/PlatformProbe.h"

extern "C" EFI_STATUS ProbeMemmap(const PROBE_ARGUMENTS *Arguments) {
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  EFI_STATUS Status = gBS->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
  }
  UINT8 *Map = nullptr;
  // Room for the descriptors the pool allocation itself may add.
  Size += 4 * DescriptorSize;
  Status = gBS->AllocatePool(EfiBootServicesData, Size, reinterpret_cast<VOID **>(&Map));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map), &Key, &DescriptorSize, &Version);
  if (!EFI_ERROR(Status)) {
    for (UINTN Offset = 0; Offset + DescriptorSize <= Size; Offset += DescriptorSize) {
      const auto *Descriptor = reinterpret_cast<const EFI_MEMORY_DESCRIPTOR *>(Map + Offset);
      ProbeSay(u"memmap 0x%X 0x%lX 0x%lX 0x%lX\n", Descriptor->Type, Descriptor->PhysicalStart,
               Descriptor->NumberOfPages, Descriptor->Attribute);
    }
    ProbeSay(u"memmap: %u descriptors of %u bytes, version %u\n", Size / DescriptorSize, DescriptorSize, Version);
  }
  gBS->FreePool(Map);
  return Status;
}
