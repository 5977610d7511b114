// The stand-in's checks of the HOB list.
#include "platform/qemu/dxe-loader/HobChecks.h"

#include "Pi/PiHob.h"
#include "library/debug/DebugLib.h"

namespace qemu {
namespace {

constexpr EFI_GUID kStackHob = {0x4ED4BF27, 0x4092, 0x42E9, {0x80, 0x7D, 0x52, 0x7B, 0x1D, 0x00, 0xC9, 0xBD}};
constexpr UINT64 k4GiB = 0x100000000ULL;

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return __builtin_memcmp(&A, &B, sizeof A) == 0; }

// I/O port resources live in an address space of their own.
bool IoSpace(UINT32 Type) { return Type == EFI_RESOURCE_IO || Type == EFI_RESOURCE_IO_RESERVED; }

// Logs the broken rule with its half-open range and returns the error, so a caller can store it
// and go on checking. Rules without a range pass 0, 0.
EFI_STATUS Broken(const CHAR8 *Rule, UINT64 Base, UINT64 Length) {
  DEBUG((DEBUG_ERROR, "HOB check: %a: [0x%lx, 0x%lx)\n", Rule, Base, Base + Length));
  return EFI_VOLUME_CORRUPTED;
}

// Calls Visit for every HOB up to the end HOB; FALSE for a list that is not well formed.
template <typename VISIT>
bool Walk(const VOID *HobList, UINTN MaxHobs, VISIT Visit) {
  EFI_PEI_HOB_POINTERS Hob;
  Hob.Raw = const_cast<UINT8 *>(static_cast<const UINT8 *>(HobList));
  for (UINTN Count = 0; Count < MaxHobs; Count++) {
    const UINT16 Length = Hob.Header->HobLength;
    // A length below the header size, zero above all, would stall the walk or land inside a
    // header; HOB lengths are multiples of 8.
    if (Length < sizeof(EFI_HOB_GENERIC_HEADER) || Length % 8 != 0) return false;
    // The end HOB is not passed to Visit, but it counts towards MaxHobs.
    if (Hob.Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) return true;
    // A visitor that returns false makes the whole walk return false, just like a malformed list,
    // so the visitors here return true even after finding a fault.
    if (!Visit(Hob)) return false;
    Hob.Raw += Length;
  }
  return false;
}

// [Base, Base + Length) lies inside the union of the resource descriptors of memory.
bool Described(const VOID *HobList, UINTN MaxHobs, UINT64 Base, UINT64 Length) {
  // Everything from Base up to Covered is known to be described. For [0x80000, 0x180000) with
  // [0x100000, 0x200000) listed before [0, 0x100000), the first pass moves Covered to 0x100000 and
  // the second to 0x200000, past End. An empty range counts as described.
  UINT64 Covered = Base;
  const UINT64 End = Base + Length;
  // Resources do not overlap, so the part covered only grows: a few passes settle it.
  for (UINTN Pass = 0; Pass < 64 && Covered < End; Pass++) {
    const UINT64 Before = Covered;
    Walk(HobList, MaxHobs, [&](EFI_PEI_HOB_POINTERS Hob) {
      if (Hob.Header->HobType != EFI_HOB_TYPE_RESOURCE_DESCRIPTOR) return true;
      if (Hob.Header->HobLength < sizeof(EFI_HOB_RESOURCE_DESCRIPTOR)) return true;
      const EFI_HOB_RESOURCE_DESCRIPTOR *Resource = Hob.ResourceDescriptor;
      if (Resource->ResourceType != EFI_RESOURCE_SYSTEM_MEMORY &&
          Resource->ResourceType != EFI_RESOURCE_MEMORY_RESERVED) {
        return true;
      }
      if (Resource->PhysicalStart <= Covered && Covered < Resource->PhysicalStart + Resource->ResourceLength) {
        Covered = Resource->PhysicalStart + Resource->ResourceLength;
      }
      return true;
    });
    // A pass without progress means no descriptor contains the address Covered, so there is a gap
    // before End.
    if (Covered == Before) break;
  }
  return Covered >= End;
}

}  // namespace

UINTN HobListLength(const VOID *HobList, UINTN MaxHobs) {
  const UINT8 *Last = nullptr;
  const bool Ended = Walk(HobList, MaxHobs, [&](EFI_PEI_HOB_POINTERS Hob) {
    // After the walk this points just past the last HOB visited, which is where the end HOB
    // starts.
    Last = Hob.Raw + Hob.Header->HobLength;
    return true;
  });
  if (!Ended) return 0;
  const UINT8 *First = static_cast<const UINT8 *>(HobList);
  // Last stays null when the end HOB comes first; the length is then that of one generic header, 8
  // bytes.
  const UINT8 *EndHob = Last != nullptr ? Last : First;
  return static_cast<UINTN>(EndHob - First) + sizeof(EFI_HOB_GENERIC_HEADER);
}

EFI_STATUS CheckHobList(const VOID *HobList, UINTN MaxHobs) {
  const auto *HandOff = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(HobList);
  // Checked first because the stack rule below reads the memory bounds from this HOB.
  if (HandOff->Header.HobType != EFI_HOB_TYPE_HANDOFF || HandOff->Header.HobLength < sizeof *HandOff) {
    return Broken("the list does not start with the hand-off HOB", 0, 0);
  }
  // Proves the list ends within MaxHobs before the walks below, which ignore Walk's result.
  if (!Walk(HobList, MaxHobs, [](EFI_PEI_HOB_POINTERS) { return true; })) {
    return Broken("the list has no end HOB within its bound", 0, 0);
  }
  // Later failures overwrite this but never clear it, so one run logs each broken rule it meets
  // and still returns an error.
  EFI_STATUS Status = EFI_SUCCESS;
  UINT64 Below = 0, Above = 0;
  bool StackSeen = false, VolumeSeen = false;
  Walk(HobList, MaxHobs, [&](EFI_PEI_HOB_POINTERS Hob) {
    switch (Hob.Header->HobType) {
      case EFI_HOB_TYPE_RESOURCE_DESCRIPTOR: {
        const EFI_HOB_RESOURCE_DESCRIPTOR *Resource = Hob.ResourceDescriptor;
        const UINT64 Start = Resource->PhysicalStart, End = Start + Resource->ResourceLength;
        if (Resource->ResourceType == EFI_RESOURCE_SYSTEM_MEMORY) {
          // Splits a range that crosses 4 GiB: [0xC0000000, 0x140000000) adds 0x40000000 to Below
          // and 0x40000000 to Above.
          const UINT64 Low = End < k4GiB ? End : k4GiB;
          if (Start < Low) Below += Low - Start;
          if (End > k4GiB) Above += End - (Start > k4GiB ? Start : k4GiB);
        }
        Walk(HobList, MaxHobs, [&](EFI_PEI_HOB_POINTERS Other) {
          // Looking only at HOBs further on in the list compares each pair once and never a
          // descriptor with itself.
          if (Other.Raw <= Hob.Raw || Other.Header->HobType != EFI_HOB_TYPE_RESOURCE_DESCRIPTOR) return true;
          if (IoSpace(Other.ResourceDescriptor->ResourceType) != IoSpace(Resource->ResourceType)) return true;
          const UINT64 OtherStart = Other.ResourceDescriptor->PhysicalStart;
          const UINT64 OtherEnd = OtherStart + Other.ResourceDescriptor->ResourceLength;
          // Ranges are half-open, so descriptors that merely touch, one ending where the next
          // starts, do not overlap.
          if (OtherStart < End && Start < OtherEnd) {
            Status = Broken("resource descriptors overlap", OtherStart, OtherEnd - OtherStart);
          }
          return true;
        });
        break;
      }
      case EFI_HOB_TYPE_MEMORY_ALLOCATION: {
        const EFI_HOB_MEMORY_ALLOCATION_HEADER &Alloc = Hob.MemoryAllocation->AllocDescriptor;
        if (!Described(HobList, MaxHobs, Alloc.MemoryBaseAddress, Alloc.MemoryLength)) {
          Status =
              Broken("a memory allocation lies outside described memory", Alloc.MemoryBaseAddress, Alloc.MemoryLength);
        }
        if (SameGuid(Alloc.Name, kStackHob)) {
          StackSeen = true;
          // The stack may fill the PEI memory right up to either bound; only crossing one breaks
          // the rule.
          if (Alloc.MemoryBaseAddress < HandOff->EfiMemoryBottom ||
              Alloc.MemoryBaseAddress + Alloc.MemoryLength > HandOff->EfiMemoryTop) {
            Status = Broken("the stack lies outside the PEI memory", Alloc.MemoryBaseAddress, Alloc.MemoryLength);
          }
        }
        break;
      }
      case EFI_HOB_TYPE_FV:
        // Base and length must both match exactly; a volume HOB for another range is not an error,
        // it just does not count.
        if (Hob.FirmwareVolume->BaseAddress == kExpectedFvBase && Hob.FirmwareVolume->Length == kExpectedFvLength) {
          VolumeSeen = true;
        }
        break;
      default:
        break;
    }
    return true;
  });
  // A missing HOB can only be known once the whole list has been walked.
  if (!StackSeen) Status = Broken("no stack HOB", 0, 0);
  if (!VolumeSeen) Status = Broken("no FV HOB for the DXE volume", kExpectedFvBase, kExpectedFvLength);
  DEBUG((DEBUG_INFO, "RAM: 0x%lX bytes below 4 GiB, 0x%lX above\n", Below, Above));
  return Status;
}

}  // namespace qemu
