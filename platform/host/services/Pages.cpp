// AllocatePages/FreePages over one reserved host mapping (the arena), and GetMemoryMap, which
// describes the arena (allocated ranges with their types, the rest as conventional memory) and
// the entries listed beside it (AddListedMemory), which nothing hands out.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "Guid/EventGroup.h"
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

// Page allocation is kept as a map of ranges over one host mapping, where an address handed out is
// directly usable as a host pointer. PagesInit must come first; allocating and freeing edit the
// ranges and the per-type totals together, then MapChanged moves the map key, refreshes the usage
// table and signals the event group. BuildMap derives the memory map from the same ranges, filling
// the gaps with conventional memory and adding the listed entries. The Bs functions wrap the
// internal ones with the service check and, for allocating and freeing, the dispatch of
// notifications.
struct PageRange {
  UINT64 Pages;
  EFI_MEMORY_TYPE Type;
};

// PagesByType must equal the sums over Allocated, so both change in the same step. MapKey starts
// at 1 and grows with each MapChanged; CurrentMapKey gives 0 when there is no arena.
struct Arena {
  UINT8 *Base = nullptr;
  UINT64 Bytes = 0;
  std::map<UINT64, PageRange> Allocated;      // by start address; never overlapping
  std::map<UINT32, UINT64> PagesByType;       // pages handed out, by memory type
  std::vector<EFI_MEMORY_DESCRIPTOR> Listed;  // outside the arena, in the map only; never overlapping
  UINTN MapKey = 1;
};
Arena *mArena = nullptr;

// Needs an arena: mArena is not checked here, so callers check it first.
UINT64 ArenaStart() { return reinterpret_cast<UINT64>(mArena->Base); }
UINT64 ArenaEnd() { return ArenaStart() + mArena->Bytes; }

// Whether the range lies wholly in the arena and touches no allocation. Bytes is compared with the
// room left after Start, so a huge value cannot wrap an addition.
bool RangeIsFree(UINT64 Start, UINT64 Bytes) {
  if (Start < ArenaStart() || Start > ArenaEnd() || Bytes > ArenaEnd() - Start) {
    return false;
  }
  // As ranges do not overlap, just two neighbours can collide: the first at or after Start and the
  // one before it. With 2 pages allocated at 0x3000, a Start of 0x4000 fails on the earlier one,
  // which ends at 0x5000.
  auto After = mArena->Allocated.lower_bound(Start);
  if (After != mArena->Allocated.end() && After->first < Start + Bytes) {
    return false;
  }
  if (After != mArena->Allocated.begin()) {
    auto Before = std::prev(After);
    if (Before->first + EFI_PAGES_TO_SIZE(Before->second.Pages) > Start) {
      return false;
    }
  }
  return true;
}

// The highest free range of Bytes ending at or below Limit (top-down, as firmware allocates).
bool FindTopDown(UINT64 Bytes, UINT64 Limit, UINT64 *Start) {
  // Visits the gaps from the top of the arena down. Each gap lies between the end of a range and
  // the start of the range visited before it; the reverse end stands for the last gap, down to the
  // arena start.
  UINT64 GapEnd = ArenaEnd();
  for (auto Range = mArena->Allocated.rbegin();; ++Range) {
    UINT64 GapStart =
        Range == mArena->Allocated.rend() ? ArenaStart() : Range->first + EFI_PAGES_TO_SIZE(Range->second.Pages);
    UINT64 End = GapEnd < Limit ? GapEnd : Limit;
    // Limit can lie below the whole gap, so the order is tested before subtracting. The start is
    // rounded down to a page: one page under a limit of 0x5800 starts at 0x4000.
    if (End >= GapStart && End - GapStart >= Bytes) {
      *Start = (End - Bytes) & ~static_cast<UINT64>(EFI_PAGE_MASK);
      if (*Start >= GapStart) {
        return true;
      }
    }
    if (Range == mArena->Allocated.rend()) {
      return false;
    }
    GapEnd = Range->first;
  }
}

// Call this after the ranges and totals are final, because the usage table is recomputed from
// them. The new key makes an ExitBootServices call with an older key fail.
void MapChanged() {
  mArena->MapKey++;
  MemoryUsageChanged();
  SignalEventGroup(gEfiEventMemoryMapChangeGuid);
}

UINT64 AttributesOf(EFI_MEMORY_TYPE Type) {
  UINT64 Attributes = EFI_MEMORY_UC | EFI_MEMORY_WC | EFI_MEMORY_WT | EFI_MEMORY_WB;
  if (Type == EfiRuntimeServicesCode || Type == EfiRuntimeServicesData) {
    Attributes |= EFI_MEMORY_RUNTIME;
  }
  return Attributes;
}

std::vector<EFI_MEMORY_DESCRIPTOR> BuildMap() {
  std::vector<EFI_MEMORY_DESCRIPTOR> Map;
  // Joins a range to the previous one if type and address continue it, so neighbouring allocations
  // of 2 and 3 pages of one type show as a single entry of 5. Empty gaps are dropped.
  auto Add = [&Map](UINT64 Start, UINT64 Pages, EFI_MEMORY_TYPE Type) {
    if (Pages == 0) {
      return;
    }
    if (!Map.empty()) {
      EFI_MEMORY_DESCRIPTOR &Last = Map.back();
      if (Last.Type == Type && Last.PhysicalStart + EFI_PAGES_TO_SIZE(Last.NumberOfPages) == Start) {
        Last.NumberOfPages += Pages;
        return;
      }
    }
    Map.push_back(EFI_MEMORY_DESCRIPTOR{Type, Start, 0, Pages, AttributesOf(Type)});
  };
  UINT64 Cursor = ArenaStart();
  for (const auto &[Start, Range] : mArena->Allocated) {
    Add(Cursor, (Start - Cursor) >> EFI_PAGE_SHIFT, EfiConventionalMemory);
    Add(Start, Range.Pages, Range.Type);
    Cursor = Start + EFI_PAGES_TO_SIZE(Range.Pages);
  }
  Add(Cursor, (ArenaEnd() - Cursor) >> EFI_PAGE_SHIFT, EfiConventionalMemory);
  // Listed entries go in unmerged and may lie on either side of the arena, hence the sort by
  // address.
  Map.insert(Map.end(), mArena->Listed.begin(), mArena->Listed.end());
  std::sort(Map.begin(), Map.end(), [](const EFI_MEMORY_DESCRIPTOR &A, const EFI_MEMORY_DESCRIPTOR &B) {
    return A.PhysicalStart < B.PhysicalStart;
  });
  return Map;
}

// Whether [Start, Start + Bytes) meets [OtherStart, OtherStart + OtherBytes); byte counts may
// reach the top of the address space.
bool Overlaps(UINT64 Start, UINT64 Bytes, UINT64 OtherStart, UINT64 OtherBytes) {
  // The unsigned differences avoid computing an end that could wrap to 0. For 0x3000 against
  // 0x4000 bytes at 0x1000, the first difference is 0x2000, less than 0x4000, so they meet. If
  // Start is the lower one, that difference wraps to a large value and the second test decides.
  return Start - OtherStart < OtherBytes || OtherStart - Start < Bytes;
}

}  // namespace

// Replaces any earlier arena, so addresses from it become invalid. The size is rounded up to whole
// pages, 0x1001 bytes to 0x2000, and a size of 0 fails.
bool PagesInit(uint64_t ArenaBytes) {
  PagesShutdown();
  ArenaBytes = (ArenaBytes + EFI_PAGE_MASK) & ~static_cast<uint64_t>(EFI_PAGE_MASK);
  if (ArenaBytes == 0) {
    return false;
  }
  int Flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  void *Base = MAP_FAILED;
  // Takes the first place that is free and lets the arena end at or below 4 GiB.
  // MAP_FIXED_NOREPLACE keeps existing host mappings from being overwritten.
  for (uintptr_t Hint : kArenaPlacesBelow4G) {
    if (Base == MAP_FAILED && Hint + ArenaBytes <= (1ULL << 32)) {
      Base =
          mmap(reinterpret_cast<void *>(Hint), ArenaBytes, PROT_READ | PROT_WRITE, Flags | MAP_FIXED_NOREPLACE, -1, 0);
    }
  }
  // With no low place available, the host chooses the address, which may be above 4 GiB.
  if (Base == MAP_FAILED) {
    Base = mmap(nullptr, ArenaBytes, PROT_READ | PROT_WRITE, Flags, -1, 0);
  }
  if (Base == MAP_FAILED) {
    return false;
  }
  mArena = new Arena();
  mArena->Base = static_cast<UINT8 *>(Base);
  mArena->Bytes = ArenaBytes;
  return true;
}

// Unmaps everything handed out, including the table behind MemoryUsageTable. Does nothing if there
// is no arena.
void PagesShutdown() {
  if (mArena == nullptr) {
    return;
  }
  munmap(mArena->Base, mArena->Bytes);
  delete mArena;
  mArena = nullptr;
}

// Takes the raw type number; a type with no allocations, or no arena at all, gives 0.
UINT64 PagesHandedOut(UINT32 Type) {
  if (mArena == nullptr) {
    return 0;
  }
  auto Found = mArena->PagesByType.find(Type);
  return Found == mArena->PagesByType.end() ? 0 : Found->second;
}

UINTN CurrentMapKey() { return mArena == nullptr ? 0 : mArena->MapKey; }

void ArenaRange(uint64_t *Base, uint64_t *Size) {
  *Base = mArena == nullptr ? 0 : ArenaStart();
  *Size = mArena == nullptr ? 0 : mArena->Bytes;
}

// Memory is input for AllocateMaxAddress and AllocateAddress and receives the start on success; on
// failure it is left unchanged.
EFI_STATUS AllocatePagesInternal(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                 EFI_PHYSICAL_ADDRESS *Memory) {
  if (Memory == nullptr || !IsValidAllocationType(MemoryType) || Type >= MaxAllocateType || mArena == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Pages == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Bounding the count by the arena size first keeps the conversion to bytes from overflowing.
  if (Pages > (mArena->Bytes >> EFI_PAGE_SHIFT)) {
    return Type == AllocateAddress ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
  }
  UINT64 Bytes = EFI_PAGES_TO_SIZE(Pages);
  UINT64 Start = 0;
  switch (Type) {
    case AllocateAnyPages:
      if (!FindTopDown(Bytes, ArenaEnd(), &Start)) {
        return EFI_OUT_OF_RESOURCES;
      }
      break;
    case AllocateMaxAddress: {
      // MaxAddress is the last byte the allocation may use.
      UINT64 Limit = *Memory >= ArenaEnd() - 1 ? ArenaEnd() : *Memory + 1;
      // A limit too low for the request even in an empty arena is EFI_NOT_FOUND; a usable limit
      // with no gap large enough is EFI_OUT_OF_RESOURCES.
      if (Limit < ArenaStart() + Bytes) {
        return EFI_NOT_FOUND;
      }
      if (!FindTopDown(Bytes, Limit, &Start)) {
        return EFI_OUT_OF_RESOURCES;
      }
      break;
    }
    // AllocateAddress is what remains here, since larger values were refused above. It takes
    // exactly the given page or fails.
    default:
      Start = *Memory;
      if ((Start & EFI_PAGE_MASK) != 0 || !RangeIsFree(Start, Bytes)) {
        return EFI_NOT_FOUND;
      }
      break;
  }
  mArena->Allocated[Start] = PageRange{Pages, MemoryType};
  mArena->PagesByType[MemoryType] += Pages;
  *Memory = Start;
  MapChanged();
  return EFI_SUCCESS;
}

EFI_STATUS FreePagesInternal(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  if (mArena == nullptr || (Memory & EFI_PAGE_MASK) != 0 || Pages == 0 || Pages > (mArena->Bytes >> EFI_PAGE_SHIFT)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 End = Memory + EFI_PAGES_TO_SIZE(Pages);
  if (Memory < ArenaStart() || End > ArenaEnd()) {
    return EFI_NOT_FOUND;
  }
  // Every page of the span must be allocated (the span may cover several allocations).
  auto First = mArena->Allocated.upper_bound(Memory);
  // upper_bound gives the first range starting after Memory, so the one that may contain Memory is
  // just before it.
  if (First == mArena->Allocated.begin()) {
    return EFI_NOT_FOUND;
  }
  --First;
  UINT64 Cursor = Memory;
  // Walks the span without changing anything, so a hole found halfway leaves the map intact. The
  // first range may also end before Memory, which the second test catches.
  for (auto Range = First; Cursor < End; ++Range) {
    if (Range == mArena->Allocated.end() || Range->first > Cursor) {
      return EFI_NOT_FOUND;
    }
    UINT64 RangeEnd = Range->first + EFI_PAGES_TO_SIZE(Range->second.Pages);
    if (RangeEnd <= Cursor) {
      return EFI_NOT_FOUND;
    }
    Cursor = RangeEnd;
  }
  // Split the first and last ranges where the span cuts them, then drop what lies inside.
  std::map<UINT64, PageRange> Kept;
  // Remainders wait in Kept because a left one has the same key as the range about to be erased.
  // Freeing 2 pages at 0x13000 from 10 pages at 0x10000 keeps 3 pages at 0x10000 and 5 at 0x15000,
  // and lowers the total for the type by 2.
  for (auto Range = First; Range != mArena->Allocated.end() && Range->first < End;) {
    UINT64 RangeStart = Range->first;
    UINT64 RangeEnd = RangeStart + EFI_PAGES_TO_SIZE(Range->second.Pages);
    EFI_MEMORY_TYPE Type = Range->second.Type;
    if (RangeStart < Memory) {
      Kept[RangeStart] = PageRange{(Memory - RangeStart) >> EFI_PAGE_SHIFT, Type};
    }
    if (RangeEnd > End) {
      Kept[End] = PageRange{(RangeEnd - End) >> EFI_PAGE_SHIFT, Type};
    }
    const UINT64 FreedStart = RangeStart > Memory ? RangeStart : Memory;
    const UINT64 FreedEnd = RangeEnd < End ? RangeEnd : End;
    mArena->PagesByType[Type] -= (FreedEnd - FreedStart) >> EFI_PAGE_SHIFT;
    Range = mArena->Allocated.erase(Range);
  }
  mArena->Allocated.insert(Kept.begin(), Kept.end());
  void *Span = reinterpret_cast<void *>(Memory);
  // The pages become readable and writable again, whatever protection they had, before they can be
  // handed out anew. MADV_DONTNEED then discards their contents, so on Linux the next access finds
  // zeros.
  mprotect(Span, EFI_PAGES_TO_SIZE(Pages), PROT_READ | PROT_WRITE);
  madvise(Span, EFI_PAGES_TO_SIZE(Pages), MADV_DONTNEED);
  MapChanged();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsAllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                  EFI_PHYSICAL_ADDRESS *Memory) {
  if (!ServiceEntry("AllocatePages")) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = AllocatePagesInternal(Type, MemoryType, Pages, Memory);
  // Notifications signalled by the map change get their chance to run here, after the bookkeeping
  // is complete; AllocatePagesInternal does not dispatch.
  DispatchAbove(CurrentTpl());
  return Status;
}

EFI_STATUS EFIAPI BsFreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  if (!ServiceEntry("FreePages")) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = FreePagesInternal(Memory, Pages);
  DispatchAbove(CurrentTpl());
  return Status;
}

EFI_STATUS EFIAPI BsGetMemoryMap(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                                 UINTN *DescriptorSize, UINT32 *DescriptorVersion) {
  if (!ServiceEntry("GetMemoryMap")) {
    return EFI_UNSUPPORTED;
  }
  if (MemoryMapSize == nullptr || mArena == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_MEMORY_DESCRIPTOR> Map = BuildMap();
  // Entries are kDescriptorSize apart, so callers must step by the reported size, not by the size
  // of the structure.
  UINTN Needed = Map.size() * kDescriptorSize;
  if (DescriptorSize != nullptr) {
    *DescriptorSize = kDescriptorSize;
  }
  if (DescriptorVersion != nullptr) {
    *DescriptorVersion = EFI_MEMORY_DESCRIPTOR_VERSION;
  }
  // This comes before the null check, so a caller can pass size 0 and no buffer to learn the size.
  // The descriptor size and version are already set by then, but the map key is not.
  if (*MemoryMapSize < Needed) {
    *MemoryMapSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (MemoryMap == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Out = reinterpret_cast<UINT8 *>(MemoryMap);
  for (size_t Index = 0; Index < Map.size(); ++Index) {
    // Clears the whole slot so that bytes beyond the structure do not keep old buffer contents.
    std::memset(Out + Index * kDescriptorSize, 0, kDescriptorSize);
    std::memcpy(Out + Index * kDescriptorSize, &Map[Index], sizeof(EFI_MEMORY_DESCRIPTOR));
  }
  *MemoryMapSize = Needed;
  if (MapKey != nullptr) {
    *MapKey = mArena->MapKey;
  }
  return EFI_SUCCESS;
}

}  // namespace kapuhost::internal

namespace kapuhost {

uint64_t AddListedMemory(const EFI_MEMORY_DESCRIPTOR &Descriptor) {
  using namespace internal;
  // A descriptor of no pages is listed as it is: it covers nothing.
  if (mArena != nullptr && (Descriptor.PhysicalStart & EFI_PAGE_MASK) == 0 && Descriptor.NumberOfPages == 0) {
    mArena->Listed.push_back(Descriptor);
    return 0;
  }
  // The last test compares the last byte with the top of the address space, so a range ending
  // exactly there is accepted and one that would wrap is refused.
  if (mArena == nullptr || (Descriptor.PhysicalStart & EFI_PAGE_MASK) != 0 || Descriptor.NumberOfPages == 0 ||
      Descriptor.NumberOfPages > (UINT64_MAX >> EFI_PAGE_SHIFT) ||
      EFI_PAGES_TO_SIZE(Descriptor.NumberOfPages) - 1 > UINT64_MAX - Descriptor.PhysicalStart) {
    return 0;
  }
  // Cut the range into the pieces that meet neither the arena nor an entry listed before.
  std::vector<std::pair<UINT64, UINT64>> Taken{{ArenaStart(), mArena->Bytes}};
  for (const EFI_MEMORY_DESCRIPTOR &Each : mArena->Listed) {
    Taken.emplace_back(Each.PhysicalStart, EFI_PAGES_TO_SIZE(Each.NumberOfPages));
  }
  // Ascending order lets a single upward sweep cut out every taken range. Taken is a copy, so
  // adding to Listed during the sweep does not disturb it.
  std::sort(Taken.begin(), Taken.end());
  UINT64 Cursor = Descriptor.PhysicalStart;
  UINT64 Left = EFI_PAGES_TO_SIZE(Descriptor.NumberOfPages);  // bytes from Cursor to the end
  uint64_t Kept = 0;
  // Each piece keeps the type and attributes of the descriptor; just its start and page count
  // differ.
  auto Keep = [&](UINT64 Start, UINT64 Bytes) {
    if (Bytes != 0) {
      EFI_MEMORY_DESCRIPTOR Piece = Descriptor;
      Piece.PhysicalStart = Start;
      Piece.NumberOfPages = Bytes >> EFI_PAGE_SHIFT;
      mArena->Listed.push_back(Piece);
      Kept += Piece.NumberOfPages;
    }
  };
  // For 8 pages at 0x1000 with 0x3000 to 0x4FFF taken, 2 pages at 0x1000 are kept, Cursor moves to
  // 0x5000 and Left becomes 0x4000. The final Keep adds 4 pages, so the result is 6.
  for (const auto &[Start, Bytes] : Taken) {
    if (Left == 0) {
      break;
    }
    if (!Overlaps(Cursor, Left, Start, Bytes)) {
      continue;
    }
    if (Start > Cursor) {
      Keep(Cursor, Start - Cursor);
    }
    // Last bytes are used instead of ends, since an end at the top of the address space would wrap
    // to 0.
    const UINT64 TakenLast = Start + (Bytes - 1);
    const UINT64 Last = Cursor + (Left - 1);
    // The taken range reaches the end of the request, so nothing is left for the final Keep.
    if (TakenLast >= Last) {
      Left = 0;
      break;
    }
    Left = Last - TakenLast;
    Cursor = TakenLast + 1;
  }
  Keep(Cursor, Left);
  // One change is announced for all pieces together, and none if the range was already fully
  // covered.
  if (Kept != 0) {
    MapChanged();
  }
  return Kept;
}

}  // namespace kapuhost
