// Option numbers and the order variables: free numbers, adding, deleting, and loading the
// boot options BootOrder names.
#include "Uefi/GlobalVariable.h"
#include "library/bootmanager/BootManagerInternal.h"
#include "library/debug/DebugLib.h"
#include "library/dxe/DxeLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"

// Keeps the order variables and the numbered option variables in step. Reading gives a pool copy
// of the order with its entry count, zero on failure, and the functions that use it hand it to a
// PoolOwner. AddLoadOptionVariable takes a number from GetFreeOptionNumber when the option has
// none, extends the order and then stores the option. LoadOptionsFromOrder goes the other way and
// calls DeleteLoadOptionVariable for entries whose option is gone.
EFI_STATUS OrderVariableRead(const CHAR16 *Name, UINT16 **Order, UINTN *Count) {
  VOID *Value = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = GlobalVariableReadAlloc(Name, &Value, &Size);
  *Order = (UINT16 *)Value;
  *Count = EFI_ERROR(Status) ? 0 : Size / sizeof(UINT16);
  return Status;
}

// Asks with a size of zero, so a variable that holds data answers EFI_BUFFER_TOO_SMALL and nothing
// is copied.
BOOLEAN GlobalVariableExists(const CHAR16 *Name) {
  UINTN Size = 0;
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)Name, &gEfiGlobalVariableGuid, nullptr, &Size, nullptr);
  return Status == EFI_BUFFER_TOO_SMALL || Status == EFI_SUCCESS;
}

namespace {

// Number is wider than an entry, so a value above 0xFFFF matches nothing.
BOOLEAN OrderHolds(const UINT16 *Order, UINTN Count, UINTN Number) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Order[Index] == Number) {
      return TRUE;
    }
  }
  return FALSE;
}

// A count of zero makes the size zero, which deletes the variable by the rules of SetVariable.
EFI_STATUS OrderWrite(const CHAR16 *Name, const UINT16 *Order, UINTN Count) {
  return gRT->SetVariable((CHAR16 *)Name, &gEfiGlobalVariableGuid, BM_VARIABLE_NV_BS_RT, Count * sizeof(UINT16),
                          (VOID *)Order);
}

// An order entry whose option variable is absent or malformed is dropped; any other failure
// (memory running out) leaves the user's option alone.
BOOLEAN OptionIsGone(EFI_STATUS Status) { return Status == EFI_NOT_FOUND || Status == EFI_INVALID_PARAMETER; }

}  // namespace

extern "C" {

EFI_STATUS GetFreeOptionNumber(LoadOptionType OptionType, UINT16 *Number) {
  if (Number == nullptr || OptionType > LoadOptionTypeBoot) {
    return EFI_INVALID_PARAMETER;
  }
  UINT16 *Order = nullptr;
  UINTN Count = 0;
  OrderVariableRead(LoadOptionOrderName(OptionType), &Order, &Count);
  PoolOwner<UINT16> OrderOwner(Order);
  // This start value is also the loop's end bound, so without a usable BootNext it matches no
  // candidate.
  UINTN BootNext = LOAD_OPTION_NUMBER_UNASSIGNED;
  if (OptionType == LoadOptionTypeBoot) {
    VOID *Value = nullptr;
    UINTN Size = 0;
    if (!EFI_ERROR(GlobalVariableReadAlloc(u"BootNext", &Value, &Size)) && Size >= sizeof(UINT16)) {
      BootNext = *(UINT16 *)Value;
    }
    FreeIfSet(Value);
  }
  // A number is free when no order entry and no BootNext names it and no option variable of
  // that number exists (one left outside the order must not be overwritten).
  for (UINTN Candidate = 0; Candidate < LOAD_OPTION_NUMBER_UNASSIGNED; Candidate++) {
    // The numbers in memory are checked first, which saves a variable lookup for those already
    // named. With order 0, 1 and BootNext 2, the first number looked up as a variable is 3.
    if (Candidate == BootNext || OrderHolds(Order, Count, Candidate)) {
      continue;
    }
    CHAR16 Name[LOAD_OPTION_NAME_CHARACTERS];
    LoadOptionVariableName(Name, OptionType, (UINT16)Candidate);
    if (GlobalVariableExists(Name)) {
      continue;
    }
    *Number = (UINT16)Candidate;
    return EFI_SUCCESS;
  }
  return EFI_OUT_OF_RESOURCES;
}

EFI_STATUS AddLoadOptionVariable(BM_LOAD_OPTION *Option) {
  if (Option == nullptr || Option->OptionType > LoadOptionTypeBoot) {
    return EFI_INVALID_PARAMETER;
  }
  if (Option->OptionNumber == LOAD_OPTION_NUMBER_UNASSIGNED) {
    UINT16 Number;
    EFI_STATUS Status = GetFreeOptionNumber(Option->OptionType, &Number);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // The chosen number is handed back through Option and stays there even when a later step
    // fails.
    Option->OptionNumber = Number;
  }
  if (Option->OptionNumber > 0xFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *OrderName = LoadOptionOrderName(Option->OptionType);
  UINT16 *Order = nullptr;
  UINTN Count = 0;
  OrderVariableRead(OrderName, &Order, &Count);
  PoolOwner<UINT16> OrderOwner(Order);
  // Refused before anything is written, so the order gets no duplicate and the listed option is
  // not overwritten.
  if (OrderHolds(Order, Count, Option->OptionNumber)) {
    return EFI_ALREADY_STARTED;
  }
  PoolOwner<UINT16> NewOrder((UINT16 *)PoolAllocate((Count + 1) * sizeof(UINT16)));
  if (NewOrder.Get() == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Count != 0) {
    MemCopy(NewOrder.Get(), Order, Count * sizeof(UINT16));
  }
  // New options go last: order 1, 3 plus option 2 becomes 1, 3, 2.
  NewOrder.Get()[Count] = (UINT16)Option->OptionNumber;
  EFI_STATUS Status = OrderWrite(OrderName, NewOrder.Get(), Count + 1);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = LoadOptionToVariable(Option);
  // If the order was empty before, Count is 0 and the write below deletes the order variable
  // again.
  if (EFI_ERROR(Status)) {
    // Only the order entry is taken back: an option variable of that number that existed
    // before stays as it was.
    OrderWrite(OrderName, Order, Count);
  }
  return Status;
}

EFI_STATUS DeleteLoadOptionVariable(UINTN OptionNumber, LoadOptionType OptionType) {
  if (OptionType >= LoadOptionTypeMax || OptionNumber > 0xFFFF) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *OrderName = LoadOptionOrderName(OptionType);
  // Platform recovery options have no order entry, so for them only the variable itself is
  // deleted.
  if (OrderName != nullptr) {
    UINT16 *Order = nullptr;
    UINTN Count = 0;
    OrderVariableRead(OrderName, &Order, &Count);
    PoolOwner<UINT16> OrderOwner(Order);
    for (UINTN Index = 0; Index < Count; Index++) {
      if (Order[Index] == OptionNumber) {
        // Closes the gap: deleting 2 from 1, 2, 3 moves one entry and writes 1, 3. The ranges can
        // overlap, so this relies on MemCopy coping with that. For the last entry zero bytes move.
        MemCopy(&Order[Index], &Order[Index + 1], (Count - Index - 1) * sizeof(UINT16));
        OrderWrite(OrderName, Order, Count - 1);
        break;
      }
    }
  }
  CHAR16 Name[LOAD_OPTION_NAME_CHARACTERS];
  LoadOptionVariableName(Name, OptionType, (UINT16)OptionNumber);
  // Zero attributes and a zero size delete the variable; the returned status is that of this step
  // alone.
  return gRT->SetVariable(Name, &gEfiGlobalVariableGuid, 0, 0, nullptr);
}

BM_LOAD_OPTION *LoadOptionsFromOrder(UINTN *Count) {
  ASSERT_NOT_NULL(Count);
  *Count = 0;
  UINT16 *Order = nullptr;
  UINTN OrderCount = 0;
  OrderVariableRead(u"BootOrder", &Order, &OrderCount);
  PoolOwner<UINT16> OrderOwner(Order);
  if (OrderCount == 0) {
    return nullptr;
  }
  auto *Options = (BM_LOAD_OPTION *)PoolAllocateZeroed(OrderCount * sizeof(BM_LOAD_OPTION));
  if (Options == nullptr) {
    return nullptr;
  }
  UINTN Filled = 0;
  for (UINTN Index = 0; Index < OrderCount; Index++) {
    CHAR16 Name[LOAD_OPTION_NAME_CHARACTERS];
    LoadOptionVariableName(Name, LoadOptionTypeBoot, Order[Index]);
    // Filled advances only on success, so the next option reuses the slot of a failed one and the
    // result has no gaps. Order 1, 5, 2 with 5 absent gives options 1 and 2 and a count of 2.
    EFI_STATUS Status = LoadOptionFromVariable(Name, &gEfiGlobalVariableGuid, &Options[Filled]);
    if (!EFI_ERROR(Status)) {
      ASSERT(Options[Filled].OptionNumber == Order[Index]);
      Filled++;
    } else if (OptionIsGone(Status)) {
      DEBUG((DEBUG_INFO, "[Bds] %s doesn't exist - Update ****Order variable to remove the reference!!\n", Name));
      // This rereads and rewrites the BootOrder variable; the Order array here is a separate copy,
      // so the loop's indexes stay right.
      DeleteLoadOptionVariable(Order[Index], LoadOptionTypeBoot);
    } else {
      DEBUG((DEBUG_ERROR, "[Bds] %s cannot be read now (%r); it is kept\n", Name, Status));
    }
  }
  if (Filled == 0) {
    PoolFree(Options);
    return nullptr;
  }
  *Count = Filled;
  return Options;
}

}  // extern "C"
