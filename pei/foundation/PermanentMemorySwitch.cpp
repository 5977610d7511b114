// The switch from temporary RAM to permanent memory: measure the temporary stack, build the new
// stack, move heap, stack, pages and holes (or let SEC move them), move the IDT and re-enter the
// foundation on the new stack.
#include "Foundation.h"
#include "Ppi/TemporaryRam.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace {

// Stack words that still hold this value count as never touched.
constexpr UINT32 kStackFillPattern = 0x5AA55AA5;
constexpr UINTN kMaxNewStackSize = 0x20000;
// Room left between the preserved part of the copied stack and the new frames.
constexpr UINTN kStackGuardGap = 64;

// Stores a move as an unsigned distance and a direction, since the target may lie below the
// source. From 0x5000 to 0x3000 gives 0x2000 with Up false; equal addresses give 0 with Up true.
VOID SetShift(UINT64 From, UINT64 To, UINTN &Shift, BOOLEAN &Up) {
  Up = To >= From;
  Shift = (UINTN)(Up ? To - From : From - To);
}

// Counts pattern words from the low end, as the stack grows down and its deepest use is the first
// changed word. A 0x2000-byte stack with 0x600 untouched words gives 0x2000 - 0x1800 = 0x800 used.
// Without the fill pattern the whole stack counts as used.
UINTN MeasureUsedStack(const EFI_SEC_PEI_HAND_OFF *SecCoreData) {
  const auto *Word = (const UINT32 *)SecCoreData->StackBase;
  UINTN Words = SecCoreData->StackSize / sizeof(UINT32);
  UINTN Unused = 0;
  while (Unused < Words && Word[Unused] == kStackFillPattern) {
    Unused++;
  }
  return SecCoreData->StackSize - Unused * sizeof(UINT32);
}

VOID PrintTemporaryMemoryUse(FOUNDATION_INSTANCE *Record, const EFI_SEC_PEI_HAND_OFF *SecCoreData, UINTN UsedStack) {
  EFI_HOB_HANDOFF_INFO_TABLE *Handoff = Record->HobList;
  DEBUG((DEBUG_INFO, "Temp Stack : BaseAddress=0x%p Length=0x%X\n", SecCoreData->StackBase,
         (UINT32)SecCoreData->StackSize));
  DEBUG((DEBUG_INFO, "Temp Heap  : BaseAddress=0x%p Length=0x%X\n", SecCoreData->PeiTemporaryRamBase,
         (UINT32)SecCoreData->PeiTemporaryRamSize));
  DEBUG((DEBUG_INFO, "Total temporary memory:    %d bytes.\n", (UINT32)SecCoreData->TemporaryRamSize));
  DEBUG((DEBUG_INFO, "  temporary memory stack ever used:       %d bytes.\n", (UINT32)UsedStack));
  DEBUG((DEBUG_INFO, "  temporary memory heap used for HobList: %d bytes.\n",
         (UINT32)(Handoff->EfiFreeMemoryBottom - (UINTN)Handoff)));
  // Pages are handed out from the top of the heap downwards, so the space between the free top and
  // the memory top is what they occupy.
  DEBUG((DEBUG_INFO, "  temporary memory heap occupied by memory pages: %d bytes.\n",
         (UINT32)(Handoff->EfiMemoryTop - Handoff->EfiFreeMemoryTop)));
  for (auto *Hob = (EFI_HOB_MEMORY_ALLOCATION *)NextHobOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION, Handoff); Hob != nullptr;
       Hob = (EFI_HOB_MEMORY_ALLOCATION *)NextHobOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION,
                                                        (UINT8 *)Hob + Hob->Header.HobLength)) {
    DEBUG((DEBUG_INFO, "Memory Allocation 0x%08x 0x%0lx - 0x%0lx\n", Hob->AllocDescriptor.MemoryType,
           Hob->AllocDescriptor.MemoryBaseAddress,
           Hob->AllocDescriptor.MemoryBaseAddress + Hob->AllocDescriptor.MemoryLength - 1));
  }
}

}  // namespace

// Half of the memory rounded up to a page, at most 128 KiB: 0x3000 bytes give 0x1800 and so
// 0x2000, while 1 MiB gives the cap of 0x20000.
UINTN NewStackSizeFor(UINT64 PhysicalMemorySize) {
  UINT64 Size = ALIGN_VALUE(PhysicalMemorySize / 2, (UINT64)EFI_PAGE_SIZE);
  return (UINTN)(Size > kMaxNewStackSize ? kMaxNewStackSize : Size);
}

// Moves the pages allocated at the top of the temporary heap to the top of free permanent memory
// and records the distance in MemoryPages. TemporaryRamCopied says that SEC has already moved the
// temporary RAM, which changes where the pages are read from but not the recorded base.
VOID MigrateTemporaryPages(FOUNDATION_INSTANCE *Record, BOOLEAN TemporaryRamCopied) {
  EFI_HOB_HANDOFF_INFO_TABLE *Handoff = Record->HobList;
  Record->MemoryPages.Size = Handoff->EfiMemoryTop - Handoff->EfiFreeMemoryTop;
  if (Record->MemoryPages.Size == 0) {
    return;
  }
  Record->MemoryPages.Base = Handoff->EfiFreeMemoryTop;
  ASSERT(Record->MemoryPages.Size <= Record->FreePhysicalMemoryTop);
  // Rounding down keeps the pages aligned and can only widen the gap above them: a top of 0x100000
  // less 0x1800 is 0xFE800, so they go to 0xFE000.
  UINT64 NewBase = (Record->FreePhysicalMemoryTop - Record->MemoryPages.Size) & ~(UINT64)EFI_PAGE_MASK;
  ASSERT(NewBase >= Record->PhysicalMemoryBegin);
  // Repeats the assertions as a run-time stop, since assertions may be compiled out. The size is
  // compared first because a size above the top would make the subtraction wrap to a large NewBase
  // that passes the second test.
  if (Record->MemoryPages.Size > Record->FreePhysicalMemoryTop || NewBase < Record->PhysicalMemoryBegin) {
    DeadLoop();
  }
  UINT64 Source = Record->MemoryPages.Base;
  if (TemporaryRamCopied) {
    Source = Record->HeapShiftUp ? Source + Record->HeapShift : Source - Record->HeapShift;
  }
  MemCopy((VOID *)(UINTN)NewBase, (VOID *)(UINTN)Source, (UINTN)Record->MemoryPages.Size);
  // Measured from the original temporary address even when the bytes came from SEC's copy, because
  // Base also holds that address.
  SetShift(Record->MemoryPages.Base, NewBase, Record->MemoryPages.Shift, Record->MemoryPages.ShiftUp);
  DEBUG((DEBUG_INFO, "Pages Offset = 0x%lX\n", (UINT64)Record->MemoryPages.Shift));
  // Lowers the free top so that later allocations and the heap check stay below the moved pages.
  Record->FreePhysicalMemoryTop = NewBase;
}

// Returns only when no switch is pending. Otherwise it lays out permanent memory with the new
// stack at the bottom, then any holes and the heap above it, and the pages at the top, and leaves
// through FoundationMain or SwitchStack.
VOID SwitchToPermanentMemory(FOUNDATION_INSTANCE *Record, const EFI_SEC_PEI_HAND_OFF *SecCoreData) {
  if (!Record->MemoryPending) {
    return;
  }
  UINTN UsedStack = MeasureUsedStack(SecCoreData);
  PrintTemporaryMemoryUse(Record, SecCoreData, UsedStack);

  UINTN NewStackSize = NewStackSizeFor(Record->PhysicalMemorySize);
  DEBUG((DEBUG_INFO, "Old Stack size %d, New stack size %d\n", (UINT32)SecCoreData->StackSize, (UINT32)NewStackSize));
  // The old stack is copied whole below the new top, so a smaller new stack could not hold it.
  ASSERT(NewStackSize >= SecCoreData->StackSize);
  if (NewStackSize < SecCoreData->StackSize) {
    DeadLoop();
  }
  UINT64 OldStackTop = (UINTN)SecCoreData->StackBase + SecCoreData->StackSize;
  UINT64 NewStackTop = Record->PhysicalMemoryBegin + NewStackSize;
  // The stacks are lined up at their tops, so one distance holds for every address on the old
  // stack.
  SetShift(OldStackTop, NewStackTop, Record->StackShift, Record->StackShiftUp);
  DEBUG((DEBUG_INFO, "Stack Hob: BaseAddress=0x%lX Length=0x%lX\n", Record->PhysicalMemoryBegin, (UINT64)NewStackSize));
  AddMemoryAllocationHob(EfiBootServicesData, Record->PhysicalMemoryBegin, NewStackSize);
  // The HOB just built (or reused) is the newest allocation of exactly this range: name it.
  for (auto *Hob = (EFI_HOB_MEMORY_ALLOCATION *)NextHobOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION, Record->HobList);
       Hob != nullptr; Hob = (EFI_HOB_MEMORY_ALLOCATION *)NextHobOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION,
                                                                        (UINT8 *)Hob + Hob->Header.HobLength)) {
    if (Hob->AllocDescriptor.MemoryBaseAddress == Record->PhysicalMemoryBegin &&
        Hob->AllocDescriptor.MemoryLength == NewStackSize && Hob->AllocDescriptor.MemoryType == EfiBootServicesData) {
      GuidCopy(&Hob->AllocDescriptor.Name, &gEfiHobMemoryAllocStackGuid);
    }
  }

  // Saved because the old ranges are needed later to work out the heap shift and the holes.
  Record->OldHeapBase = (UINTN)SecCoreData->PeiTemporaryRamBase;
  Record->OldHeapSize = SecCoreData->PeiTemporaryRamSize;
  Record->OldStackBase = (UINTN)SecCoreData->StackBase;
  Record->OldStackSize = SecCoreData->StackSize;

  VOID *Ppi = nullptr;
  if (!EFI_ERROR(LocatePpiOf(Record, &gEfiTemporaryRamSupportPpiGuid, 0, nullptr, &Ppi))) {
    // SEC copies the whole temporary RAM as one block: everything in it moves by one distance.
    UINT64 TemporaryBase = (UINTN)SecCoreData->TemporaryRamBase;
    // The block is placed so that a stack at the low end of temporary RAM ends exactly at
    // NewStackTop, with the rest following above. This single distance replaces the stack shift
    // set earlier.
    UINT64 PermanentBase = NewStackTop - SecCoreData->StackSize;
    SetShift(TemporaryBase, PermanentBase, Record->HeapShift, Record->HeapShiftUp);
    Record->StackShift = Record->HeapShift;
    Record->StackShiftUp = Record->HeapShiftUp;
    // The whole temporary RAM is entered as one hole, so an address outside both heap and stack
    // has the same shift on record.
    Record->Holes[0] = {TemporaryBase, SecCoreData->TemporaryRamSize, Record->HeapShift, Record->HeapShiftUp};
    DEBUG((DEBUG_INFO, "Heap Offset = 0x%lX Stack Offset = 0x%lX\n", (UINT64)Record->HeapShift,
           (UINT64)Record->StackShift));
    Record->MemoryPending = FALSE;
    auto *Support = (EFI_PEI_TEMPORARY_RAM_SUPPORT_PPI *)Ppi;
    // Taken into locals because Record still names the old temporary address once the migration
    // call returns.
    UINTN Shift = Record->HeapShift;
    BOOLEAN Up = Record->HeapShiftUp;
    Support->TemporaryRamMigration(ServicesOf(Record), TemporaryBase, PermanentBase, SecCoreData->TemporaryRamSize);
    // Execution continues on the moved stack: the record and the hand-off data moved with it.
    auto Moved = [&](const VOID *Pointer) { return (UINTN)Pointer + (Up ? Shift : (UINTN)0 - Shift); };
    auto *MovedRecord = (FOUNDATION_INSTANCE *)Moved(Record);
    MovedRecord->MemoryPending = TRUE;
    // The moved record is used from here on, and TRUE makes the pages come from SEC's copy instead
    // of the old RAM.
    MigrateTemporaryPages(MovedRecord, TRUE);
    MovedRecord->MemoryPending = FALSE;
    FoundationMain((const EFI_SEC_PEI_HAND_OFF *)Moved(SecCoreData), nullptr, MovedRecord);
    DeadLoop();
  }

  // Runs before the heap is placed, because the limit check below relies on the lowered free top.
  MigrateTemporaryPages(Record, FALSE);

  IA32_DESCRIPTOR Idtr;
  ReadIdtr(&Idtr);
  // Limit is the table size less one, and the extra word is the slot just before the table, where
  // PEI on x86 keeps the services pointer. With a limit of 0x21F and 8-byte words the copy is
  // 0x228 bytes.
  UINTN IdtCopySize = (UINTN)Idtr.Limit + 1 + sizeof(UINTN);
  EFI_PHYSICAL_ADDRESS IdtCopy = 0;
  EFI_STATUS Status =
      PeiAllocatePages(ServicesOf(Record), EfiBootServicesCode, EFI_SIZE_TO_PAGES(IdtCopySize), &IdtCopy);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    DeadLoop();
  }
  MemCopy((VOID *)(UINTN)IdtCopy, (VOID *)(Idtr.Base - sizeof(UINTN)), IdtCopySize);
  // The base skips the copied slot, so the word before the new table is still the services
  // pointer.
  Idtr.Base = (UINTN)IdtCopy + sizeof(UINTN);
  WriteIdtr(&Idtr);

  // The part of temporary RAM that is neither heap nor stack: 0x10000 - 0x8000 - 0x6000 leaves
  // 0x2000.
  UINT64 HoleSize = SecCoreData->TemporaryRamSize - SecCoreData->PeiTemporaryRamSize - SecCoreData->StackSize;
  UINT64 NewHeapBase = HoleSize == 0 ? NewStackTop : ALIGN_VALUE(NewStackTop + HoleSize, (UINT64)8);
  SetShift(Record->OldHeapBase, NewHeapBase, Record->HeapShift, Record->HeapShiftUp);
  DEBUG((DEBUG_INFO, "Heap Offset = 0x%lX Stack Offset = 0x%lX\n", (UINT64)Record->HeapShift,
         (UINT64)Record->StackShift));

  EFI_HOB_HANDOFF_INFO_TABLE *Handoff = Record->HobList;
  // Only the used low part of the heap is copied; the pages at its top have moved already and the
  // free space between holds nothing to keep.
  UINT64 HeapUsed = Handoff->EfiFreeMemoryBottom - Handoff->EfiMemoryBottom;
  ASSERT_TEXT(NewHeapBase + HeapUsed <= Record->FreePhysicalMemoryTop,
              "BaseOfNewHeap + HeapTemporaryRamSize <= Private->FreePhysicalMemoryTop");
  if (NewHeapBase + HeapUsed > Record->FreePhysicalMemoryTop) {
    DeadLoop();
  }
  // Mark the switch as made before the heap is copied: the record itself is on the old stack.
  Record->MemoryPending = FALSE;
  MemCopy((VOID *)(UINTN)NewHeapBase, (VOID *)(UINTN)Handoff->EfiMemoryBottom, (UINTN)HeapUsed);
  MemCopy((VOID *)(UINTN)(NewStackTop - SecCoreData->StackSize), SecCoreData->StackBase, SecCoreData->StackSize);

  if (HoleSize != 0) {
    UINT64 RamBase = (UINTN)SecCoreData->TemporaryRamBase;
    UINT64 RamEnd = RamBase + SecCoreData->TemporaryRamSize;
    UINT64 HeapBase = Record->OldHeapBase;
    UINT64 StackBase = Record->OldStackBase;
    UINT64 LowBase = HeapBase < StackBase ? HeapBase : StackBase;
    UINT64 LowEnd = HeapBase < StackBase ? HeapBase + Record->OldHeapSize : StackBase + Record->OldStackSize;
    UINT64 HighBase = HeapBase < StackBase ? StackBase : HeapBase;
    UINT64 HighEnd = HeapBase < StackBase ? StackBase + Record->OldStackSize : HeapBase + Record->OldHeapSize;
    // Gaps below, between and above the two regions, whichever comes first. With the stack at 0 to
    // 0x6000 and the heap at 0x8000 to 0x10000, only the middle range 0x6000 to 0x8000 is not
    // empty.
    UINT64 Ranges[3][2] = {{RamBase, LowBase}, {LowEnd, HighBase}, {HighEnd, RamEnd}};
    UINT64 Destination = NewStackTop;
    for (UINTN Index = 0; Index < 3; Index++) {
      // Filled in after the stack was copied, so the entries are in the original record, and that
      // is the pointer handed to SwitchStack.
      MIGRATION_RANGE &Hole = Record->Holes[Index];
      Hole = {};
      if (Ranges[Index][1] > Ranges[Index][0]) {
        Hole.Base = Ranges[Index][0];
        Hole.Size = Ranges[Index][1] - Ranges[Index][0];
        MemCopy((VOID *)(UINTN)Destination, (VOID *)(UINTN)Hole.Base, (UINTN)Hole.Size);
        SetShift(Hole.Base, Destination, Hole.Shift, Hole.ShiftUp);
        Destination += Hole.Size;
      }
    }
  }

  // The copied stack keeps what SEC left on it (descriptors that converted pointers now target);
  // the new frames start below its used part.
  UINT64 EntryTop = (NewStackTop - UsedStack - kStackGuardGap) & ~(UINT64)0xF;
  SwitchStack(FoundationMainAfterSwitch, (VOID *)SecCoreData, Record, (VOID *)(UINTN)EntryTop);
}
