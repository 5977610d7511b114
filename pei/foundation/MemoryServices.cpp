// Memory services: HOB creation, pool (memory-pool HOBs), pages taken downward from the free
// top with allocation-HOB bookkeeping, and freeing pages back.
#include "Foundation.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace {

// Together with the 8-byte pool header this gives 0xFFF8, exactly kMaxHobLength.
constexpr UINTN kMaxPoolSize = 0xFFF0;
// The largest multiple of 8 that a UINT16 holds. A greater length would round up to 0x10000 and
// become 0 in the 16-bit length field.
constexpr UINT16 kMaxHobLength = 0xFFF8;

// EfiConventionalMemory is left out because an allocation HOB of that type marks a freed block; a
// live allocation under it would be handed out again.
BOOLEAN AllocatableType(EFI_MEMORY_TYPE Type) {
  return Type <= EfiRuntimeServicesData || Type == EfiACPIReclaimMemory || Type == EfiACPIMemoryNVS;
}

// The free range in use: permanent memory between InstallPeiMemory and the switch, else the heap.
VOID FreeRange(FOUNDATION_INSTANCE *Record, UINT64 *&Bottom, UINT64 *&Top) {
  // The pointers refer to the live fields, not to copies, so a caller that moves *Top changes the
  // allocator's state directly.
  if (Record->MemoryPending && !Record->PeiMemoryInstalled) {
    Bottom = &Record->PhysicalMemoryBegin;
    Top = &Record->FreePhysicalMemoryTop;
  } else {
    Bottom = &Record->HobList->EfiFreeMemoryBottom;
    Top = &Record->HobList->EfiFreeMemoryTop;
  }
}

// Pages the page allocator handed out lie between the free top and the top of the memory it
// serves; nothing else (the stack HOB, ranges other modules describe) may be freed.
BOOLEAN InsidePageArena(FOUNDATION_INSTANCE *Record, UINT64 Base, UINT64 Length) {
  // Chosen by the same test as in FreeRange. While permanent memory is pending the arena lies
  // there, so pages taken earlier from the heap are not accepted.
  UINT64 ArenaBottom;
  UINT64 ArenaTop;
  if (Record->MemoryPending && !Record->PeiMemoryInstalled) {
    ArenaBottom = Record->FreePhysicalMemoryTop;
    ArenaTop = Record->PhysicalMemoryBegin + Record->PhysicalMemorySize;
  } else {
    ArenaBottom = Record->HobList->EfiFreeMemoryTop;
    ArenaTop = Record->HobList->EfiMemoryTop;
  }
  // The end may equal ArenaTop. With a free top of 0x9F000 and an arena end of 0xA0000, one page
  // at 0x9F000 passes and one at 0x9E000 does not. PeiFreePages has already ruled out a wrap in
  // Base + Length.
  return Base >= ArenaBottom && Base + Length <= ArenaTop;
}

// A name of all zero bytes counts as unnamed. PeiFreePages skips named allocations when it looks
// for an owner.
BOOLEAN IsNamed(const EFI_HOB_MEMORY_ALLOCATION *Hob) {
  const auto *Bytes = (const UINT8 *)&Hob->AllocDescriptor.Name;
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (Bytes[Index] != 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// Visit returns TRUE to go on and FALSE to stop. The step to the next HOB reads HobLength after
// the visit, so a visitor may change HobType, even to unused, but must leave the length intact.
template <typename VISIT>
VOID ForEachAllocationHob(FOUNDATION_INSTANCE *Record, VISIT Visit) {
  for (auto *Hob = (EFI_HOB_MEMORY_ALLOCATION *)NextHobOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION, Record->HobList);
       Hob != nullptr; Hob = (EFI_HOB_MEMORY_ALLOCATION *)NextHobOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION,
                                                                        (UINT8 *)Hob + Hob->Header.HobLength)) {
    if (!Visit(Hob)) {
      return;
    }
  }
}

// Merges freed HOBs that touch; TRUE when one merge happened.
BOOLEAN MergeOneFreedPair(FOUNDATION_INSTANCE *Record) {
  BOOLEAN Merged = FALSE;
  // Tries each freed block as the lower half of a pair and searches the whole list for its upper
  // neighbour, since list order says nothing about address order.
  ForEachAllocationHob(Record, [&](EFI_HOB_MEMORY_ALLOCATION *Lower) {
    if (Lower->AllocDescriptor.MemoryType != EfiConventionalMemory) {
      return TRUE;
    }
    ForEachAllocationHob(Record, [&](EFI_HOB_MEMORY_ALLOCATION *Upper) {
      if (Upper != Lower && Upper->AllocDescriptor.MemoryType == EfiConventionalMemory &&
          Lower->AllocDescriptor.MemoryBaseAddress + Lower->AllocDescriptor.MemoryLength ==
              Upper->AllocDescriptor.MemoryBaseAddress) {
        // The upper HOB absorbs the lower: 0x1000 with length 0x2000 and 0x3000 with length 0x1000
        // become 0x1000 with length 0x3000.
        Upper->AllocDescriptor.MemoryBaseAddress = Lower->AllocDescriptor.MemoryBaseAddress;
        Upper->AllocDescriptor.MemoryLength += Lower->AllocDescriptor.MemoryLength;
        // The HOB cannot be cut out of a contiguous list, so it is marked unused and stays in
        // place to be stepped over.
        Lower->Header.HobType = EFI_HOB_TYPE_UNUSED;
        Merged = TRUE;
        return FALSE;
      }
      return TRUE;
    });
    // Stops the outer walk after a merge, because Lower is no longer an allocation HOB; the caller
    // starts a new search instead.
    return (BOOLEAN)!Merged;
  });
  return Merged;
}

}  // namespace

// Compares the two ends before subtracting, because a top below the bottom would wrap to a huge
// unsigned size and pass. FailureFormat must take a single 32-bit value, the length.
BOOLEAN HeapHasRoom(EFI_HOB_HANDOFF_INFO_TABLE *Handoff, UINTN Length, const CHAR8 *FailureFormat) {
  if (Handoff->EfiFreeMemoryTop >= Handoff->EfiFreeMemoryBottom &&
      Handoff->EfiFreeMemoryTop - Handoff->EfiFreeMemoryBottom >= Length) {
    return TRUE;
  }
  DEBUG((DEBUG_ERROR, FailureFormat, (UINT32)Length));
  DEBUG((DEBUG_ERROR, "  FreeMemoryTop    - 0x%08x\n", (UINT32)Handoff->EfiFreeMemoryTop));
  DEBUG((DEBUG_ERROR, "  FreeMemoryBottom - 0x%08x\n", (UINT32)Handoff->EfiFreeMemoryBottom));
  return FALSE;
}

// Expects EfiEndOfHobList to be already advanced past the last HOB. It writes the end marker there
// and starts free memory right behind it, so the two fields stay one header apart.
VOID CloseHobList(EFI_HOB_HANDOFF_INFO_TABLE *Handoff) {
  auto *End = (EFI_HOB_GENERIC_HEADER *)(UINTN)Handoff->EfiEndOfHobList;
  End->HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
  End->HobLength = sizeof(EFI_HOB_GENERIC_HEADER);
  End->Reserved = 0;
  Handoff->EfiFreeMemoryBottom = Handoff->EfiEndOfHobList + sizeof(EFI_HOB_GENERIC_HEADER);
}

// Only records the range. From here until PeiMemoryInstalled is set, FreeRange sends page requests
// to the new memory, while HOBs and pool still come from the heap.
EFI_STATUS EFIAPI PeiInstallPeiMemory(const EFI_PEI_SERVICES **PeiServices, EFI_PHYSICAL_ADDRESS MemoryBegin,
                                      UINT64 MemoryLength) {
  FOUNDATION_INSTANCE *Record = FoundationFromServices(PeiServices);
  DEBUG((DEBUG_INFO, "PeiInstallPeiMemory MemoryBegin 0x%LX, MemoryLength 0x%LX\n", MemoryBegin, MemoryLength));
  if (Record->PeiMemoryInstalled || Record->MemoryPending) {
    DEBUG((DEBUG_ERROR, "ERROR: PeiInstallPeiMemory is called more than once!\n"));
    ASSERT(FALSE);
    // The first installation stands; the caller learns that this one was not taken.
    return EFI_ALREADY_STARTED;
  }
  // The second test catches a range that wraps past the top of the address space, which would put
  // the free top below its start.
  if (MemoryLength == 0 || MemoryBegin + MemoryLength < MemoryBegin) {
    return EFI_INVALID_PARAMETER;
  }
  Record->PhysicalMemoryBegin = MemoryBegin;
  Record->PhysicalMemorySize = MemoryLength;
  Record->FreePhysicalMemoryTop = MemoryBegin + MemoryLength;
  Record->MemoryPending = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiCreateHob(const EFI_PEI_SERVICES **PeiServices, UINT16 Type, UINT16 Length, VOID **Hob) {
  FOUNDATION_INSTANCE *Record = FoundationFromServices(PeiServices);
  if (Hob == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HOB_HANDOFF_INFO_TABLE *Handoff = Record->HobList;
  if (Handoff == nullptr) {
    return EFI_NOT_AVAILABLE_YET;
  }
  // Tested before rounding up, so that ALIGN_VALUE cannot carry the length out of 16 bits.
  if (Length > kMaxHobLength || Length < sizeof(EFI_HOB_GENERIC_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  Length = (UINT16)ALIGN_VALUE(Length, 8);
  if (!HeapHasRoom(Handoff, Length, "PeiCreateHob fail: Length - 0x%08x\n")) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The new header overwrites the old end marker, and CloseHobList writes another after the new
  // HOB. The free bottom therefore moves by exactly Length, which is the amount HeapHasRoom
  // checked. The body of the HOB is not cleared.
  auto *Header = (EFI_HOB_GENERIC_HEADER *)(UINTN)Handoff->EfiEndOfHobList;
  Header->HobType = Type;
  Header->HobLength = Length;
  Header->Reserved = 0;
  Handoff->EfiEndOfHobList += Length;
  CloseHobList(Handoff);
  *Hob = Header;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PeiAllocatePool(const EFI_PEI_SERVICES **PeiServices, UINTN Size, VOID **Buffer) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Must precede the UINT16 cast below: a Size of 0x10000 plus the 8-byte header would be cut to 8
  // and yield a HOB with no body.
  if (Size > kMaxPoolSize) {
    return EFI_OUT_OF_RESOURCES;
  }
  VOID *Hob = nullptr;
  EFI_STATUS Status =
      PeiCreateHob(PeiServices, EFI_HOB_TYPE_MEMORY_POOL, (UINT16)(Size + sizeof(EFI_HOB_MEMORY_POOL)), &Hob);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    *Buffer = nullptr;
    return Status;
  }
  *Buffer = (EFI_HOB_MEMORY_POOL *)Hob + 1;
  return EFI_SUCCESS;
}

// Zeroes the block because PeiCreateHob fills in only the header. The pool limit applies here too,
// so a table grown through this function cannot exceed 0xFFF0 bytes.
VOID *AllocateFoundationPool(FOUNDATION_INSTANCE *Record, UINTN Size) {
  VOID *Buffer = nullptr;
  if (EFI_ERROR(PeiAllocatePool(ServicesOf(Record), Size, &Buffer))) {
    return nullptr;
  }
  MemZero(Buffer, Size);
  return Buffer;
}

// Gives the range Base to Base + Length the new type and splits off what remains; the range must
// lie inside Hob. Cutting 0x1000 bytes at 0x11000 out of 0x10000 with length 0x4000 leaves a tail
// at 0x12000 of 0x2000 and a head at 0x10000 of 0x1000, both with the old type.
VOID TrimMemoryAllocationHob(FOUNDATION_INSTANCE *Record, EFI_MEMORY_TYPE NewType, EFI_PHYSICAL_ADDRESS Base,
                             UINT64 Length, EFI_HOB_MEMORY_ALLOCATION *Hob) {
  // Copied first, since the HOB is overwritten before the remainders are worked out.
  EFI_HOB_MEMORY_ALLOCATION_HEADER Old = Hob->AllocDescriptor;
  Hob->AllocDescriptor.MemoryBaseAddress = Base;
  Hob->AllocDescriptor.MemoryLength = Length;
  Hob->AllocDescriptor.MemoryType = NewType;
  UINT64 OldEnd = Old.MemoryBaseAddress + Old.MemoryLength;
  if (OldEnd > Base + Length) {
    AddMemoryAllocationHob(Old.MemoryType, Base + Length, OldEnd - (Base + Length));
  }
  if (Base > Old.MemoryBaseAddress) {
    AddMemoryAllocationHob(Old.MemoryType, Old.MemoryBaseAddress, Base - Old.MemoryBaseAddress);
  }
}

EFI_STATUS EFIAPI PeiAllocatePages(const EFI_PEI_SERVICES **PeiServices, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                   EFI_PHYSICAL_ADDRESS *Memory) {
  FOUNDATION_INSTANCE *Record = FoundationFromServices(PeiServices);
  if (!AllocatableType(MemoryType) || Memory == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Record->HobList == nullptr) {
    return EFI_NOT_AVAILABLE_YET;
  }
  UINT64 *Bottom;
  UINT64 *Top;
  FreeRange(Record, Bottom, Top);
  // Rounds the top down to a page boundary: 0x9F800 loses 0x800 and becomes 0x9F000. The padding
  // stays taken even if the request fails later.
  UINT64 Padding = *Top & EFI_PAGE_MASK;
  if (*Top < *Bottom || *Top - *Bottom < Padding) {
    DEBUG((DEBUG_ERROR, "AllocatePages failed: Out of space after padding.\n"));
    return EFI_OUT_OF_RESOURCES;
  }
  *Top -= Padding;
  UINT64 Size = EFI_PAGES_TO_SIZE((UINT64)Pages);
  // Untouched memory is used first; freed blocks are searched only when it cannot hold the
  // request.
  if (Pages != 0 && Pages <= (~0ULL >> EFI_PAGE_SHIFT) && *Top - *Bottom >= Size) {
    *Top -= Size;
    *Memory = *Top;
    AddMemoryAllocationHob(MemoryType, *Memory, Size);
    return EFI_SUCCESS;
  }
  if (Pages == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Searches the freed blocks, and on a miss merges one touching pair and searches again. Each
  // merge removes one freed HOB, so the loop ends.
  for (;;) {
    EFI_HOB_MEMORY_ALLOCATION *Fit = nullptr;
    ForEachAllocationHob(Record, [&](EFI_HOB_MEMORY_ALLOCATION *Hob) {
      const auto &Descriptor = Hob->AllocDescriptor;
      if (Descriptor.MemoryType == EfiConventionalMemory && Descriptor.MemoryLength >= Size) {
        // The highest page-aligned start that still fits. Rounding down can fall below the start
        // of the block, hence the test that follows.
        UINT64 Candidate = (Descriptor.MemoryBaseAddress + Descriptor.MemoryLength - Size) & ~(UINT64)EFI_PAGE_MASK;
        if (Candidate >= Descriptor.MemoryBaseAddress) {
          Fit = Hob;
          return FALSE;
        }
      }
      return TRUE;
    });
    if (Fit != nullptr) {
      const auto &Descriptor = Fit->AllocDescriptor;
      UINT64 Base = (Descriptor.MemoryBaseAddress + Descriptor.MemoryLength - Size) & ~(UINT64)EFI_PAGE_MASK;
      TrimMemoryAllocationHob(Record, MemoryType, Base, Size, Fit);
      *Memory = Base;
      return EFI_SUCCESS;
    }
    if (!MergeOneFreedPair(Record)) {
      break;
    }
  }
  DEBUG((DEBUG_ERROR, "AllocatePages failed: No 0x%lx Pages is available.\n", (UINT64)Pages));
  DEBUG((DEBUG_ERROR, "There is only left 0x%lx pages memory resource to be allocated.\n",
         EFI_SIZE_TO_PAGES(*Top - *Bottom)));
  return EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI PeiFreePages(const EFI_PEI_SERVICES **PeiServices, EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  FOUNDATION_INSTANCE *Record = FoundationFromServices(PeiServices);
  UINT64 Size = EFI_PAGES_TO_SIZE((UINT64)Pages);
  if (Pages == 0 || (Memory & EFI_PAGE_MASK) != 0 || Pages > (~0ULL >> EFI_PAGE_SHIFT) || Memory + Size < Memory) {
    return EFI_INVALID_PARAMETER;
  }
  if (Record->HobList == nullptr) {
    return EFI_NOT_AVAILABLE_YET;
  }
  if (!InsidePageArena(Record, Memory, Size)) {
    return EFI_NOT_FOUND;
  }
  EFI_HOB_MEMORY_ALLOCATION *Owner = nullptr;
  ForEachAllocationHob(Record, [&](EFI_HOB_MEMORY_ALLOCATION *Hob) {
    const auto &Descriptor = Hob->AllocDescriptor;
    // One allocation has to contain the whole range, so a request that spans two neighbouring
    // allocations finds no owner.
    if (Descriptor.MemoryType != EfiConventionalMemory && !IsNamed(Hob) && Memory >= Descriptor.MemoryBaseAddress &&
        Memory + Size <= Descriptor.MemoryBaseAddress + Descriptor.MemoryLength) {
      Owner = Hob;
      return FALSE;
    }
    return TRUE;
  });
  if (Owner == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Done after the walk has ended, because splitting the owner can add HOBs to the list being
  // walked.
  TrimMemoryAllocationHob(Record, EfiConventionalMemory, Memory, Size, Owner);
  // Freed pages right at the free top give their space back to it, and so do freed blocks
  // that follow them.
  UINT64 *Bottom;
  UINT64 *Top;
  FreeRange(Record, Bottom, Top);
  // Raising the top can make a HOB earlier in the list adjacent to it, so the walk restarts after
  // each move.
  for (BOOLEAN Moved = TRUE; Moved;) {
    Moved = FALSE;
    ForEachAllocationHob(Record, [&](EFI_HOB_MEMORY_ALLOCATION *Hob) {
      auto &Descriptor = Hob->AllocDescriptor;
      if (Descriptor.MemoryType == EfiConventionalMemory && Descriptor.MemoryBaseAddress == *Top) {
        *Top += Descriptor.MemoryLength;
        // The block now belongs to the free range; left as a freed block, the same pages could be
        // handed out twice.
        Hob->Header.HobType = EFI_HOB_TYPE_UNUSED;
        Moved = TRUE;
        return FALSE;
      }
      return TRUE;
    });
  }
  return EFI_SUCCESS;
}
