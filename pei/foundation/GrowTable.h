// The foundation's growable tables: the PPI database's three lists, the volume table, the volumes
// waiting for their format's PPI and the dispatcher's scratch. A table grows by a fixed step into
// a new zeroed array from the foundation's pool, with the old entries copied; the old array stays
// behind, since PEI pool is never freed, so pointers into it stay readable.
//
//   if (!GrowTable (Record, Record->Fv, Record->FvTableCapacity, Record->FvTableCount, FV_TABLE_STEP,
//                   "PrivateData->Fv != ((void *) 0)")) {
//     return EFI_OUT_OF_RESOURCES;
//   }
//   Record->Fv[Record->FvTableCount++] = ...;
#pragma once

#include "Foundation.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"

// Makes room for entry Count of Entries, a table of Capacity entries. FailureText, unless NULL,
// is the assertion a failed growth reports; the table is then left as it was.
template <typename ENTRY>
BOOLEAN GrowTable(FOUNDATION_INSTANCE *Record, ENTRY *&Entries, UINTN &Capacity, UINTN Count, UINTN Step,
                  const CHAR8 *FailureText) {
  if (Count < Capacity) {
    return TRUE;
  }
  auto *Grown = (ENTRY *)AllocateFoundationPool(Record, (Capacity + Step) * sizeof(ENTRY));
  if (FailureText != nullptr) {
    ASSERT_TEXT(Grown != nullptr, FailureText);
  }
  if (Grown == nullptr) {
    return FALSE;
  }
  if (Count != 0) {
    MemCopy(Grown, Entries, Count * sizeof(ENTRY));
  }
  Entries = Grown;
  Capacity += Step;
  return TRUE;
}
