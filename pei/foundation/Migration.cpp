// Pointer conversion after temporary RAM moved into permanent memory.
#include "Foundation.h"
#include "library/pei/PeiLib.h"

namespace {

// The range is half open, and Pointer changes only on a hit. With Start 0x1000, End 0x2000 and an
// upward Shift of 0x100, 0x1FFF becomes 0x20FF, while 0x2000 is left as it is. Start equal to End
// matches nothing, so an empty heap or stack needs no size test.
BOOLEAN ShiftPointerInRange(UINTN Shift, BOOLEAN Up, UINT64 Start, UINT64 End, UINTN &Pointer) {
  if (Pointer >= Start && Pointer < End) {
    Pointer = Up ? Pointer + Shift : Pointer - Shift;
    return TRUE;
  }
  return FALSE;
}

template <typename T>
VOID Move(FOUNDATION_INSTANCE *Record, T *&Pointer) {
  Pointer = (T *)MigratePointer(Record, (const VOID *)Pointer);
}

}  // namespace

// The ranges are tried in the order pages, heap, stack, holes, and the first hit wins, so one call
// shifts a value at most once. Null stays null, and an address outside the ranges comes back
// unchanged. Convert a stored pointer only once: its new address may lie in another old range and
// would be shifted again.
VOID *MigratePointer(FOUNDATION_INSTANCE *Record, const VOID *Pointer) {
  UINTN Value = (UINTN)Pointer;
  if (Value == 0) {
    return nullptr;
  }
  const MIGRATION_RANGE &Pages = Record->MemoryPages;
  if (Pages.Size != 0 && ShiftPointerInRange(Pages.Shift, Pages.ShiftUp, Pages.Base, Pages.Base + Pages.Size, Value)) {
    return (VOID *)Value;
  }
  // The short circuit matters: after a heap hit, Value already holds the new address and must not
  // be tested against the old stack range.
  if (ShiftPointerInRange(Record->HeapShift, Record->HeapShiftUp, Record->OldHeapBase,
                          Record->OldHeapBase + Record->OldHeapSize, Value) ||
      ShiftPointerInRange(Record->StackShift, Record->StackShiftUp, Record->OldStackBase,
                          Record->OldStackBase + Record->OldStackSize, Value)) {
    return (VOID *)Value;
  }
  for (const MIGRATION_RANGE &Hole : Record->Holes) {
    if (Hole.Size != 0 && ShiftPointerInRange(Hole.Shift, Hole.ShiftUp, Hole.Base, Hole.Base + Hole.Size, Value)) {
      break;
    }
  }
  return (VOID *)Value;
}

// The entry itself is converted first, because Guid and Ppi are then read and rewritten through
// the descriptor's new address. Entry must hold a non-null pointer.
VOID MigratePpiDescriptor(FOUNDATION_INSTANCE *Record, VOID **Entry) {
  *Entry = MigratePointer(Record, *Entry);
  auto *Descriptor = (EFI_PEI_PPI_DESCRIPTOR *)*Entry;
  Descriptor->Guid = (const EFI_GUID *)MigratePointer(Record, Descriptor->Guid);
  // The third member is the interface of a PPI or the function of a notify.
  Descriptor->Ppi = MigratePointer(Record, Descriptor->Ppi);
}

// Record must already lie at its final address, and this must run once per move. Pointers to
// tables are converted before the loops that walk those tables.
VOID MigrateRecordAfterSwitch(FOUNDATION_INSTANCE *Record) {
  // These two point into Record itself, so they are taken afresh from its present address instead
  // of being shifted.
  Record->ServicesPointer = &Record->ServiceTable;
  Record->CpuIoSlot = &Record->ServiceTable.CpuIo;

  Move(Record, Record->HobList);
  Move(Record, Record->WaitingFormatFvs);
  Move(Record, Record->CurrentOrder);
  Move(Record, Record->PpiDatabase.Ppis.Entries);
  Move(Record, Record->PpiDatabase.CallbackNotifies.Entries);
  Move(Record, Record->PpiDatabase.DispatchNotifies.Entries);
  Move(Record, Record->Fv);
  Move(Record, Record->TempFileHandles);
  Move(Record, Record->TempFileGuid);
  Move(Record, Record->SecurityPpi);
  Move(Record, Record->RunningFile);
  Move(Record, Record->LoadFileDescriptor);
  for (UINTN Index = 0; Index < Record->FvTableCount; Index++) {
    CORE_FV_ENTRY &Fv = Record->Fv[Index];
    Move(Record, Fv.VolumeHeader);
    Fv.FvHandle = MigratePointer(Record, Fv.FvHandle);
    Move(Record, Fv.PeimState);
    Move(Record, Fv.FvFileHandles);
    // The handle array was moved just above, so the writes go to its new copy; a volume without an
    // array is skipped.
    for (UINTN File = 0; Fv.FvFileHandles != nullptr && File < Fv.PeimCount; File++) {
      Fv.FvFileHandles[File] = MigratePointer(Record, Fv.FvFileHandles[File]);
    }
  }
  // The whole capacity is walked, not just slots in use; null slots stay null.
  for (UINTN Index = 0; Index < Record->TempFileCapacity; Index++) {
    Record->TempFileHandles[Index] = MigratePointer(Record, Record->TempFileHandles[Index]);
  }
  for (UINTN Index = 0; Index < Record->WaitingFormatFvCount; Index++) {
    Move(Record, Record->WaitingFormatFvs[Index].FvInfo);
    // Guid refers to a field of the same array element, so it is derived from the element's new
    // place.
    Record->WaitingFormatFvs[Index].NotifyDescriptor.Guid = &Record->WaitingFormatFvs[Index].FvFormat;
  }
  for (UINTN Index = 0; Index < Record->SectionCache.Count; Index++) {
    Record->SectionCache.Section[Index] = MigratePointer(Record, Record->SectionCache.Section[Index]);
    Record->SectionCache.Data[Index] = MigratePointer(Record, Record->SectionCache.Data[Index]);
  }

  StorePeiServicesPointer(ServicesOf(Record));
  EFI_HOB_HANDOFF_INFO_TABLE *Handoff = Record->HobList;
  // The HOB list stores addresses as integers, hence the casts. Free memory then begins right
  // behind the end-of-list header.
  Handoff->EfiEndOfHobList = (UINTN)MigratePointer(Record, (VOID *)(UINTN)Handoff->EfiEndOfHobList);
  Handoff->EfiMemoryTop = Record->PhysicalMemoryBegin + Record->PhysicalMemorySize;
  Handoff->EfiMemoryBottom = Record->PhysicalMemoryBegin;
  Handoff->EfiFreeMemoryTop = Record->FreePhysicalMemoryTop;
  Handoff->EfiFreeMemoryBottom = Handoff->EfiEndOfHobList + sizeof(EFI_HOB_GENERIC_HEADER);

  // HOBs that describe moved pages or volumes follow them.
  EFI_PEI_HOB_POINTERS Hob;
  for (Hob.Raw = (UINT8 *)Handoff; Hob.Header->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST;
       Hob.Raw += Hob.Header->HobLength) {
    // A length of zero would keep the walk on the same HOB for ever, so a length below the header
    // size ends it.
    if (Hob.Header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      break;
    }
    const MIGRATION_RANGE &Pages = Record->MemoryPages;
    // Allocation HOBs follow the page range only; a base in the old heap, stack or a hole keeps
    // its value here.
    if (Hob.Header->HobType == EFI_HOB_TYPE_MEMORY_ALLOCATION && Pages.Size != 0) {
      UINTN Base = (UINTN)Hob.MemoryAllocation->AllocDescriptor.MemoryBaseAddress;
      if (ShiftPointerInRange(Pages.Shift, Pages.ShiftUp, Pages.Base, Pages.Base + Pages.Size, Base)) {
        Hob.MemoryAllocation->AllocDescriptor.MemoryBaseAddress = Base;
      }
    } else if (Hob.Header->HobType == EFI_HOB_TYPE_FV || Hob.Header->HobType == EFI_HOB_TYPE_FV2 ||
               Hob.Header->HobType == EFI_HOB_TYPE_FV3) {
      // The three volume HOB types share the position of BaseAddress, so one view serves them all.
      Hob.FirmwareVolume->BaseAddress = (UINTN)MigratePointer(Record, (VOID *)(UINTN)Hob.FirmwareVolume->BaseAddress);
    }
  }

  PPI_DATABASE &Database = Record->PpiDatabase;
  for (UINTN Index = 0; Index < Database.Ppis.Count; Index++) {
    MigratePpiDescriptor(Record, (VOID **)&Database.Ppis.Entries[Index]);
  }
  for (UINTN Index = 0; Index < Database.CallbackNotifies.Count; Index++) {
    MigratePpiDescriptor(Record, (VOID **)&Database.CallbackNotifies.Entries[Index]);
  }
  for (UINTN Index = 0; Index < Database.DispatchNotifies.Count; Index++) {
    MigratePpiDescriptor(Record, (VOID **)&Database.DispatchNotifies.Entries[Index]);
  }
}
