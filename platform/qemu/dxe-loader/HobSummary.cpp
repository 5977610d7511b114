// HOB-list summary of the DXE-loader stand-in.
#include "platform/qemu/dxe-loader/HobSummary.h"

#include "Pi/PiHob.h"
#include "library/debug/DebugLib.h"

namespace qemu {
namespace {

// Walks a HOB list from its first header to the end HOB and prints each HOB on the way.
// WriteHobSummary owns the walk and decides whether a length can be trusted for the next step;
// WriteDetails then prints the fields of the kinds it knows, and GuidName turns a GUID into a
// label from a fixed table. The list is only read, and the one result besides the status is the
// count of HOBs visited.
struct KNOWN_GUID {
  EFI_GUID Guid;
  const CHAR8 *Name;
};

constexpr KNOWN_GUID kKnownGuids[] = {
    {{0x4ED4BF27, 0x4092, 0x42E9, {0x80, 0x7D, 0x52, 0x7B, 0x1D, 0x00, 0xC9, 0xBD}}, "stack"},
    {{0x4C19049F, 0x4137, 0x4DD3, {0x9C, 0x10, 0x8B, 0x97, 0xA8, 0x3F, 0xFD, 0xFA}}, "memory type information"},
    {{0xEA296D92, 0x0B69, 0x423C, {0x8C, 0x28, 0x33, 0xB4, 0xE0, 0xA9, 0x12, 0x68}}, "configuration database"},
    {{0x9B3ADA4F, 0xAE56, 0x4C24, {0x8D, 0xEA, 0xF0, 0x3B, 0x75, 0x58, 0xAE, 0x50}}, "configuration store"},
};

// Compares all 16 bytes, so the GUIDs match only when each field does.
bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) {
  const UINT8 *Left = reinterpret_cast<const UINT8 *>(&A);
  const UINT8 *Right = reinterpret_cast<const UINT8 *>(&B);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (Left[Index] != Right[Index]) {
      return false;
    }
  }
  return true;
}

// The result is a string literal, never null, so callers can print it directly and need not free
// it.
const CHAR8 *GuidName(const EFI_GUID &Guid) {
  for (const KNOWN_GUID &Known : kKnownGuids) {
    if (SameGuid(Known.Guid, Guid)) {
      return Known.Name;
    }
  }
  return "unknown";
}

// Each HOB kind's details, printed only when the HOB is long enough to hold them.
void WriteDetails(EFI_PEI_HOB_POINTERS Hob) {
  // This length covers the header as well as the fields, so it compares directly with the sizeof
  // of a whole HOB structure.
  UINT16 Length = Hob.Header->HobLength;
  switch (Hob.Header->HobType) {
    case EFI_HOB_TYPE_HANDOFF:
      if (Length >= sizeof(EFI_HOB_HANDOFF_INFO_TABLE)) {
        const EFI_HOB_HANDOFF_INFO_TABLE *Table = Hob.HandoffInformationTable;
        DEBUG((DEBUG_INFO, "  hand-off: version 0x%x boot mode 0x%x memory 0x%lx-0x%lx free 0x%lx-0x%lx\n",
               Table->Version, Table->BootMode, Table->EfiMemoryBottom, Table->EfiMemoryTop, Table->EfiFreeMemoryBottom,
               Table->EfiFreeMemoryTop));
      }
      break;
    case EFI_HOB_TYPE_MEMORY_ALLOCATION:
      if (Length >= sizeof(EFI_HOB_MEMORY_ALLOCATION)) {
        const EFI_HOB_MEMORY_ALLOCATION_HEADER &Alloc = Hob.MemoryAllocation->AllocDescriptor;
        DEBUG((DEBUG_INFO, "  memory allocation: type %d base 0x%lx length 0x%lx name %g (%a)\n", Alloc.MemoryType,
               Alloc.MemoryBaseAddress, Alloc.MemoryLength, &Alloc.Name, GuidName(Alloc.Name)));
      }
      break;
    case EFI_HOB_TYPE_RESOURCE_DESCRIPTOR:
      if (Length >= sizeof(EFI_HOB_RESOURCE_DESCRIPTOR)) {
        const EFI_HOB_RESOURCE_DESCRIPTOR *Resource = Hob.ResourceDescriptor;
        DEBUG((DEBUG_INFO, "  resource: type %d attributes 0x%x base 0x%lx length 0x%lx\n", Resource->ResourceType,
               Resource->ResourceAttribute, Resource->PhysicalStart, Resource->ResourceLength));
      }
      break;
    // The three kinds begin with the same header, base and length, so the shortest structure
    // serves to read them all.
    case EFI_HOB_TYPE_FV:
    case EFI_HOB_TYPE_FV2:
    case EFI_HOB_TYPE_FV3:
      if (Length >= sizeof(EFI_HOB_FIRMWARE_VOLUME)) {
        DEBUG((DEBUG_INFO, "  firmware volume: base 0x%lx length 0x%lx\n", Hob.FirmwareVolume->BaseAddress,
               Hob.FirmwareVolume->Length));
      }
      break;
    case EFI_HOB_TYPE_GUID_EXTENSION:
      if (Length >= sizeof(EFI_HOB_GUID_TYPE)) {
        // What remains after the header and the GUID: a HOB of 88 bytes less 24 gives 64 data
        // bytes.
        DEBUG((DEBUG_INFO, "  GUID %g (%a), %d data bytes\n", &Hob.Guid->Name, GuidName(Hob.Guid->Name),
               Length - UINT16(sizeof(EFI_HOB_GUID_TYPE))));
      }
      break;
    default:
      break;
  }
}

}  // namespace

EFI_STATUS WriteHobSummary(const VOID *HobList, UINTN MaxHobs, UINTN *Count) {
  *Count = 0;
  DEBUG((DEBUG_INFO, "HOB list at 0x%p\n", HobList));
  EFI_PEI_HOB_POINTERS Hob;
  // The pointer union has no const members, hence the cast; nothing is written through it.
  Hob.Raw = const_cast<UINT8 *>(static_cast<const UINT8 *>(HobList));
  // A null list skips the loop and is reported as damaged with a count of 0.
  while (Hob.Raw != nullptr && *Count < MaxHobs) {
    UINT16 Type = Hob.Header->HobType;
    UINT16 Length = Hob.Header->HobLength;
    DEBUG((DEBUG_INFO, "HOB 0x%04x length 0x%04x\n", Type, Length));
    // Counted before the length is checked, so the count includes a damaged HOB and the end HOB.
    ++*Count;
    // Tested before the length, so the end HOB is accepted whatever length it carries.
    if (Type == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      DEBUG((DEBUG_INFO, "HOB list end: %d HOBs\n", *Count));
      return EFI_SUCCESS;
    }
    // A length of 0 would leave the pointer where it is, and one such as 0x1C would put the next
    // header off its 8-byte boundary. The check comes before WriteDetails, so a damaged HOB gets
    // only its header line.
    if (Length < sizeof(EFI_HOB_GENERIC_HEADER) || Length % 8 != 0) {
      break;
    }
    WriteDetails(Hob);
    Hob.Raw += Length;
  }
  DEBUG((DEBUG_ERROR, "HOB list damaged after %d HOBs\n", *Count));
  return EFI_VOLUME_CORRUPTED;
}

}  // namespace qemu
