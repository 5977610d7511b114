// bcfg boot|driver rm # and mv # #: remove an option (its order entry first, then its variable)
// and move an order entry to another position.
#include "BcfgStrings.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/script-files-config-network/bcfg/BcfgInternal.h"

SHELL_STATUS BcfgRemoveOption(const BCFG_REQUEST *Request) {
  CHAR16 Name[kBcfgNameCharacters];
  BcfgOptionName(Name, Request->Target, Request->Order[Request->Number1]);
  const CHAR16 *OrderName = BcfgOrderName(Request->Target);
  // The list first: should it fail, the option is still there and still listed.
  UINTN Count = Request->OrderCount - 1;
  UINT16 *Order = (UINT16 *)PoolAllocateZeroed((Count + 1) * sizeof(UINT16));
  if (Order == nullptr) {
    CmdLibPrint(STR_BCFG_WRITE_FAILED, kBcfg, OrderName);
    return SHELL_INVALID_PARAMETER;
  }
  for (UINTN Index = 0, Kept = 0; Index < Request->OrderCount; Index++) {
    if (Index != Request->Number1) {
      Order[Kept++] = Request->Order[Index];
    }
  }
  EFI_STATUS Status = BcfgWriteVariable(OrderName, Count * sizeof(UINT16), Order);
  FreeIfSet(Order);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_BCFG_WRITE_FAILED, kBcfg, OrderName);
    return SHELL_INVALID_PARAMETER;
  }
  // An option that is gone already is removed as asked.
  Status = BcfgWriteVariable(Name, 0, nullptr);
  if (EFI_ERROR(Status) && Status != EFI_NOT_FOUND) {
    CmdLibPrint(STR_BCFG_WRITE_FAILED, kBcfg, Name);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS BcfgMoveOption(const BCFG_REQUEST *Request) {
  UINTN Count = Request->OrderCount;
  UINT16 *Order = (UINT16 *)PoolAllocateCopy(Count * sizeof(UINT16), Request->Order);
  if (Order == nullptr) {
    return SHELL_OUT_OF_RESOURCES;
  }
  UINT16 Moved = Order[Request->Number1];
  for (UINTN Index = Request->Number1; Index + 1 < Count; Index++) {
    Order[Index] = Order[Index + 1];
  }
  for (UINTN Index = Count - 1; Index > Request->Number2; Index--) {
    Order[Index] = Order[Index - 1];
  }
  Order[Request->Number2] = Moved;
  EFI_STATUS Status = BcfgWriteVariable(BcfgOrderName(Request->Target), Count * sizeof(UINT16), Order);
  FreeIfSet(Order);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_BCFG_WRITE_FAILED, kBcfg, BcfgOrderName(Request->Target));
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}
