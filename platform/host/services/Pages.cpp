// AllocatePages/FreePages over one reserved host mapping (the arena), and GetMemoryMap, which
// describes the arena: allocated ranges with their types, the rest as conventional memory.
#include <sys/mman.h>

#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "Guid/EventGroup.h"
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

struct PageRange {
  UINT64 Pages;
  EFI_MEMORY_TYPE Type;
};

struct Arena {
  UINT8 *Base = nullptr;
  UINT64 Bytes = 0;
  std::map<UINT64, PageRange> Allocated;  // by start address; never overlapping
  UINTN MapKey = 1;
};
Arena *mArena = nullptr;

// Below 4 GiB and clear of the usual program, heap and sanitizer areas, when the host allows.
constexpr uintptr_t kArenaHint = 0x40000000;

UINT64 ArenaStart() { return reinterpret_cast<UINT64>(mArena->Base); }
UINT64 ArenaEnd() { return ArenaStart() + mArena->Bytes; }

bool RangeIsFree(UINT64 Start, UINT64 Bytes) {
  if (Start < ArenaStart() || Start > ArenaEnd() || Bytes > ArenaEnd() - Start) {
    return false;
  }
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
  UINT64 GapEnd = ArenaEnd();
  for (auto Range = mArena->Allocated.rbegin();; ++Range) {
    UINT64 GapStart =
        Range == mArena->Allocated.rend() ? ArenaStart() : Range->first + EFI_PAGES_TO_SIZE(Range->second.Pages);
    UINT64 End = GapEnd < Limit ? GapEnd : Limit;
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

void MapChanged() {
  mArena->MapKey++;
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
  return Map;
}

}  // namespace

bool PagesInit(uint64_t ArenaBytes) {
  PagesShutdown();
  ArenaBytes = (ArenaBytes + EFI_PAGE_MASK) & ~static_cast<uint64_t>(EFI_PAGE_MASK);
  if (ArenaBytes == 0) {
    return false;
  }
  int Flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  void *Base = mmap(reinterpret_cast<void *>(kArenaHint), ArenaBytes, PROT_READ | PROT_WRITE,
                    Flags | MAP_FIXED_NOREPLACE, -1, 0);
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

void PagesShutdown() {
  if (mArena == nullptr) {
    return;
  }
  munmap(mArena->Base, mArena->Bytes);
  delete mArena;
  mArena = nullptr;
}

UINTN CurrentMapKey() { return mArena == nullptr ? 0 : mArena->MapKey; }

void ArenaRange(uint64_t *Base, uint64_t *Size) {
  *Base = mArena == nullptr ? 0 : ArenaStart();
  *Size = mArena == nullptr ? 0 : mArena->Bytes;
}

EFI_STATUS AllocatePagesInternal(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                 EFI_PHYSICAL_ADDRESS *Memory) {
  if (Memory == nullptr || !IsValidAllocationType(MemoryType) || Type >= MaxAllocateType || mArena == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Pages == 0) {
    return EFI_INVALID_PARAMETER;
  }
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
      if (Limit < ArenaStart() + Bytes) {
        return EFI_NOT_FOUND;
      }
      if (!FindTopDown(Bytes, Limit, &Start)) {
        return EFI_OUT_OF_RESOURCES;
      }
      break;
    }
    default:
      Start = *Memory;
      if ((Start & EFI_PAGE_MASK) != 0 || !RangeIsFree(Start, Bytes)) {
        return EFI_NOT_FOUND;
      }
      break;
  }
  mArena->Allocated[Start] = PageRange{Pages, MemoryType};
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
  if (First == mArena->Allocated.begin()) {
    return EFI_NOT_FOUND;
  }
  --First;
  UINT64 Cursor = Memory;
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
    Range = mArena->Allocated.erase(Range);
  }
  mArena->Allocated.insert(Kept.begin(), Kept.end());
  void *Span = reinterpret_cast<void *>(Memory);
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
  UINTN Needed = Map.size() * kDescriptorSize;
  if (DescriptorSize != nullptr) {
    *DescriptorSize = kDescriptorSize;
  }
  if (DescriptorVersion != nullptr) {
    *DescriptorVersion = EFI_MEMORY_DESCRIPTOR_VERSION;
  }
  if (*MemoryMapSize < Needed) {
    *MemoryMapSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (MemoryMap == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Out = reinterpret_cast<UINT8 *>(MemoryMap);
  for (size_t Index = 0; Index < Map.size(); ++Index) {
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
