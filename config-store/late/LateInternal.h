// ConfigStoreLate's private parts: the module's one state record and the functions the protocol
// members are built from.
#pragma once

#include "Protocol/Pcd.h"
#include "Uefi/Uefi.h"
#include "config-store/database/ConfigDatabase.h"

struct PCD_CALLBACK_ENTRY {
  LIST_NODE Link;
  PCD_CALLBACK Callback;
};

struct PCD_LATE_STATE {
  PCD_DATABASE Pei;  // the HOB's data, used in place, or an empty header
  PCD_DATABASE Dxe;  // a pool copy of the image with its zero tail
  const UINT8 *DxeImage;
  UINTN DxeImageSize;
  const UINT8 *FullPeiImage;  // the second database HOB, or NULL
  UINTN FullPeiImageSize;
  UINT32 PeiCount;  // P
  UINT32 TotalCount;
  UINT32 PeiNonExCount;
  UINT32 DxeNonExCount;
  LIST_NODE *Callbacks;  // a list head per system token
  const EFI_GUID **Spaces;
  UINTN SpaceCount;
  BOOLEAN SpacesBuilt;
  UINT64 VpdBase;
  EFI_TPL SavedTpl;
  BOOLEAN Locked;
  EFI_EVENT LockEvent;
  alignas(8) UINT8 EmptyPei[sizeof(PCD_DATABASE_HEADER)];
};

extern PCD_LATE_STATE mPcdLate;

namespace late {

// PcdDefaultStoreId: a PEI-only token, never set through Set16Ex in DXE.
inline constexpr UINTN kDefaultStoreIdExNumber = 0x30004;

// The database lock (TPL_NOTIFY).
VOID Lock();
VOID Unlock();
// The database and entry of a system token number.
PCD_DATABASE *Select(UINTN TokenNumber, UINTN *Entry);
BOOLEAN IsNonEx(UINTN TokenNumber);
// PEI map first (when the PEI database is not empty), then the DXE map; 0 when unknown.
UINTN LookupEx(const EFI_GUID *Guid, UINTN ExNumber);
VOID *ReadValue(UINTN TokenNumber, UINTN Size);
EFI_STATUS WriteValue(UINTN TokenNumber, VOID *Data, UINTN *Size, BOOLEAN Pointer);
EFI_STATUS WriteValueEx(const EFI_GUID *Guid, UINTN ExNumber, VOID *Data, UINTN *Size, BOOLEAN Pointer);
VOID RunSetCallbacks(UINTN TokenNumber, const EFI_GUID *Guid, UINTN CallbackToken, VOID *Data, UINTN Size);
// Writes Size bytes at the token's place in its variable (the database lock not held).
EFI_STATUS WriteVariable(PCD_DATABASE *Db, UINTN Entry, const VOID *Data, UINTN Size);
VOID EFIAPI VariableLockNotify(EFI_EVENT Event, VOID *Context);

}  // namespace late

extern "C" {
VOID EFIAPI DxePcdSetSku(UINTN SkuId);
UINT8 EFIAPI DxePcdGet8(UINTN TokenNumber);
UINT16 EFIAPI DxePcdGet16(UINTN TokenNumber);
UINT32 EFIAPI DxePcdGet32(UINTN TokenNumber);
UINT64 EFIAPI DxePcdGet64(UINTN TokenNumber);
VOID *EFIAPI DxePcdGetPtr(UINTN TokenNumber);
BOOLEAN EFIAPI DxePcdGetBool(UINTN TokenNumber);
UINTN EFIAPI DxePcdGetSize(UINTN TokenNumber);
UINT8 EFIAPI DxePcdGet8Ex(const EFI_GUID *Guid, UINTN ExTokenNumber);
UINT16 EFIAPI DxePcdGet16Ex(const EFI_GUID *Guid, UINTN ExTokenNumber);
UINT32 EFIAPI DxePcdGet32Ex(const EFI_GUID *Guid, UINTN ExTokenNumber);
UINT64 EFIAPI DxePcdGet64Ex(const EFI_GUID *Guid, UINTN ExTokenNumber);
VOID *EFIAPI DxePcdGetPtrEx(const EFI_GUID *Guid, UINTN ExTokenNumber);
BOOLEAN EFIAPI DxePcdGetBoolEx(const EFI_GUID *Guid, UINTN ExTokenNumber);
UINTN EFIAPI DxePcdGetSizeEx(const EFI_GUID *Guid, UINTN ExTokenNumber);
EFI_STATUS EFIAPI DxePcdSet8(UINTN TokenNumber, UINT8 Value);
EFI_STATUS EFIAPI DxePcdSet16(UINTN TokenNumber, UINT16 Value);
EFI_STATUS EFIAPI DxePcdSet32(UINTN TokenNumber, UINT32 Value);
EFI_STATUS EFIAPI DxePcdSet64(UINTN TokenNumber, UINT64 Value);
EFI_STATUS EFIAPI DxePcdSetPtr(UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);
EFI_STATUS EFIAPI DxePcdSetBool(UINTN TokenNumber, BOOLEAN Value);
EFI_STATUS EFIAPI DxePcdSet8Ex(const EFI_GUID *Guid, UINTN ExTokenNumber, UINT8 Value);
EFI_STATUS EFIAPI DxePcdSet16Ex(const EFI_GUID *Guid, UINTN ExTokenNumber, UINT16 Value);
EFI_STATUS EFIAPI DxePcdSet32Ex(const EFI_GUID *Guid, UINTN ExTokenNumber, UINT32 Value);
EFI_STATUS EFIAPI DxePcdSet64Ex(const EFI_GUID *Guid, UINTN ExTokenNumber, UINT64 Value);
EFI_STATUS EFIAPI DxePcdSetPtrEx(const EFI_GUID *Guid, UINTN ExTokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);
EFI_STATUS EFIAPI DxePcdSetBoolEx(const EFI_GUID *Guid, UINTN ExTokenNumber, BOOLEAN Value);
EFI_STATUS EFIAPI DxePcdCallbackOnSet(const EFI_GUID *Guid, UINTN TokenNumber, PCD_CALLBACK Callback);
EFI_STATUS EFIAPI DxePcdCancelCallback(const EFI_GUID *Guid, UINTN TokenNumber, PCD_CALLBACK Callback);
EFI_STATUS EFIAPI DxePcdGetNextToken(const EFI_GUID *Guid, UINTN *TokenNumber);
EFI_STATUS EFIAPI DxePcdGetNextTokenSpace(const EFI_GUID **Guid);
EFI_STATUS EFIAPI DxePcdGetInfo(UINTN TokenNumber, EFI_PCD_INFO *Info);
EFI_STATUS EFIAPI DxePcdGetInfoEx(const EFI_GUID *Guid, UINTN TokenNumber, EFI_PCD_INFO *Info);
UINTN EFIAPI DxePcdGetSku();
EFI_STATUS EFIAPI PcdLatePhaseEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
}
