// Configuration-token services shared by the PEI PPIs (Ppi/Pcd.h) and the DXE protocols
// (Protocol/Pcd.h): the member types of both, the token information record and the token-type
// values of the PI specification. Both phases have the same members in the same slots, so one set
// of function types serves the PPI and the protocol records.
//
//   UINT32 Count = Pcd->Get32 (15);
//   EFI_STATUS Status = Pcd->SetBool (8, TRUE);
//   UINT64 Base = Pcd->Get64Ex (&gKapuTokenSpaceGuid, 0x30006);
#pragma once

#include "Uefi/UefiBaseType.h"

enum EFI_PCD_TYPE : UINT32 {
  EFI_PCD_TYPE_8 = 0,
  EFI_PCD_TYPE_16 = 1,
  EFI_PCD_TYPE_32 = 2,
  EFI_PCD_TYPE_64 = 3,
  EFI_PCD_TYPE_BOOL = 4,
  EFI_PCD_TYPE_PTR = 5,
};
static_assert(sizeof(EFI_PCD_TYPE) == 4, "token type");

// PcdName is a new pool string "Space.Token" (or the space alone), owned by the caller; NULL
// when the database carries no names.
struct EFI_PCD_INFO {
  EFI_PCD_TYPE PcdType;
  UINTN PcdSize;
  CHAR8 *PcdName;
};
static_assert(sizeof(EFI_PCD_INFO) == 24 && offsetof(EFI_PCD_INFO, PcdSize) == 8 &&
                  offsetof(EFI_PCD_INFO, PcdName) == 16,
              "token information");

// A set callback: called before a new value is stored, with the token-space GUID and ex token
// number (or NULL and the system token number), the new data and its size.
typedef VOID(EFIAPI *PCD_CALLBACK)(const EFI_GUID *CallBackGuid, UINTN CallBackToken, VOID *TokenData,
                                   UINTN TokenDataSize);

typedef VOID(EFIAPI *PCD_SET_SKU)(UINTN SkuId);

typedef UINT8(EFIAPI *PCD_GET8)(UINTN TokenNumber);
typedef UINT16(EFIAPI *PCD_GET16)(UINTN TokenNumber);
typedef UINT32(EFIAPI *PCD_GET32)(UINTN TokenNumber);
typedef UINT64(EFIAPI *PCD_GET64)(UINTN TokenNumber);
typedef VOID *(EFIAPI *PCD_GET_POINTER)(UINTN TokenNumber);
typedef BOOLEAN(EFIAPI *PCD_GET_BOOLEAN)(UINTN TokenNumber);
typedef UINTN(EFIAPI *PCD_GET_SIZE)(UINTN TokenNumber);

typedef UINT8(EFIAPI *PCD_GET_EX_8)(const EFI_GUID *Guid, UINTN TokenNumber);
typedef UINT16(EFIAPI *PCD_GET_EX_16)(const EFI_GUID *Guid, UINTN TokenNumber);
typedef UINT32(EFIAPI *PCD_GET_EX_32)(const EFI_GUID *Guid, UINTN TokenNumber);
typedef UINT64(EFIAPI *PCD_GET_EX_64)(const EFI_GUID *Guid, UINTN TokenNumber);
typedef VOID *(EFIAPI *PCD_GET_EX_POINTER)(const EFI_GUID *Guid, UINTN TokenNumber);
typedef BOOLEAN(EFIAPI *PCD_GET_EX_BOOLEAN)(const EFI_GUID *Guid, UINTN TokenNumber);
typedef UINTN(EFIAPI *PCD_GET_EX_SIZE)(const EFI_GUID *Guid, UINTN TokenNumber);

typedef EFI_STATUS(EFIAPI *PCD_SET8)(UINTN TokenNumber, UINT8 Value);
typedef EFI_STATUS(EFIAPI *PCD_SET16)(UINTN TokenNumber, UINT16 Value);
typedef EFI_STATUS(EFIAPI *PCD_SET32)(UINTN TokenNumber, UINT32 Value);
typedef EFI_STATUS(EFIAPI *PCD_SET64)(UINTN TokenNumber, UINT64 Value);
// SizeOfBuffer in: bytes to store; out, when too large: the token's maximum.
typedef EFI_STATUS(EFIAPI *PCD_SET_POINTER)(UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *PCD_SET_BOOLEAN)(UINTN TokenNumber, BOOLEAN Value);

typedef EFI_STATUS(EFIAPI *PCD_SET_EX_8)(const EFI_GUID *Guid, UINTN TokenNumber, UINT8 Value);
typedef EFI_STATUS(EFIAPI *PCD_SET_EX_16)(const EFI_GUID *Guid, UINTN TokenNumber, UINT16 Value);
typedef EFI_STATUS(EFIAPI *PCD_SET_EX_32)(const EFI_GUID *Guid, UINTN TokenNumber, UINT32 Value);
typedef EFI_STATUS(EFIAPI *PCD_SET_EX_64)(const EFI_GUID *Guid, UINTN TokenNumber, UINT64 Value);
typedef EFI_STATUS(EFIAPI *PCD_SET_EX_POINTER)(const EFI_GUID *Guid, UINTN TokenNumber, UINTN *SizeOfBuffer,
                                               VOID *Buffer);
typedef EFI_STATUS(EFIAPI *PCD_SET_EX_BOOLEAN)(const EFI_GUID *Guid, UINTN TokenNumber, BOOLEAN Value);

typedef EFI_STATUS(EFIAPI *PCD_CALLBACK_ON_SET)(const EFI_GUID *Guid, UINTN TokenNumber, PCD_CALLBACK CallBackFunction);
typedef EFI_STATUS(EFIAPI *PCD_CANCEL_CALLBACK)(const EFI_GUID *Guid, UINTN TokenNumber, PCD_CALLBACK CallBackFunction);
// Guid NULL: the tokens outside every token space; *TokenNumber 0 starts the walk.
typedef EFI_STATUS(EFIAPI *PCD_GET_NEXT_TOKEN)(const EFI_GUID *Guid, UINTN *TokenNumber);
// *Guid NULL starts the walk; the result points into the database.
typedef EFI_STATUS(EFIAPI *PCD_GET_NEXT_TOKEN_SPACE)(const EFI_GUID **Guid);

typedef EFI_STATUS(EFIAPI *PCD_GET_INFO)(UINTN TokenNumber, EFI_PCD_INFO *PcdInfo);
typedef EFI_STATUS(EFIAPI *PCD_GET_INFO_EX)(const EFI_GUID *Guid, UINTN TokenNumber, EFI_PCD_INFO *PcdInfo);
typedef UINTN(EFIAPI *PCD_GET_SKU)();

// The 31 members of the system's own token service, in slot order (PCD_PPI and PCD_PROTOCOL).
struct PCD_SERVICE_MEMBERS {
  PCD_SET_SKU SetSku;
  PCD_GET8 Get8;
  PCD_GET16 Get16;
  PCD_GET32 Get32;
  PCD_GET64 Get64;
  PCD_GET_POINTER GetPtr;
  PCD_GET_BOOLEAN GetBool;
  PCD_GET_SIZE GetSize;
  PCD_GET_EX_8 Get8Ex;
  PCD_GET_EX_16 Get16Ex;
  PCD_GET_EX_32 Get32Ex;
  PCD_GET_EX_64 Get64Ex;
  PCD_GET_EX_POINTER GetPtrEx;
  PCD_GET_EX_BOOLEAN GetBoolEx;
  PCD_GET_EX_SIZE GetSizeEx;
  PCD_SET8 Set8;
  PCD_SET16 Set16;
  PCD_SET32 Set32;
  PCD_SET64 Set64;
  PCD_SET_POINTER SetPtr;
  PCD_SET_BOOLEAN SetBool;
  PCD_SET_EX_8 Set8Ex;
  PCD_SET_EX_16 Set16Ex;
  PCD_SET_EX_32 Set32Ex;
  PCD_SET_EX_64 Set64Ex;
  PCD_SET_EX_POINTER SetPtrEx;
  PCD_SET_EX_BOOLEAN SetBoolEx;
  PCD_CALLBACK_ON_SET CallbackOnSet;
  PCD_CANCEL_CALLBACK CancelCallback;
  PCD_GET_NEXT_TOKEN GetNextToken;
  PCD_GET_NEXT_TOKEN_SPACE GetNextTokenSpace;
};
static_assert(sizeof(PCD_SERVICE_MEMBERS) == 31 * 8 && offsetof(PCD_SERVICE_MEMBERS, Get8Ex) == 8 * 8 &&
                  offsetof(PCD_SERVICE_MEMBERS, Set8) == 15 * 8 && offsetof(PCD_SERVICE_MEMBERS, Set8Ex) == 21 * 8 &&
                  offsetof(PCD_SERVICE_MEMBERS, CallbackOnSet) == 27 * 8 &&
                  offsetof(PCD_SERVICE_MEMBERS, GetNextTokenSpace) == 30 * 8,
              "token service slots");

// The 18 members of the PI token service (EFI_PEI_PCD_PPI and EFI_PCD_PROTOCOL): every access
// names a token space.
struct EFI_PCD_SERVICE_MEMBERS {
  PCD_SET_SKU SetSku;
  PCD_GET_EX_8 Get8;
  PCD_GET_EX_16 Get16;
  PCD_GET_EX_32 Get32;
  PCD_GET_EX_64 Get64;
  PCD_GET_EX_POINTER GetPtr;
  PCD_GET_EX_BOOLEAN GetBool;
  PCD_GET_EX_SIZE GetSize;
  PCD_SET_EX_8 Set8;
  PCD_SET_EX_16 Set16;
  PCD_SET_EX_32 Set32;
  PCD_SET_EX_64 Set64;
  PCD_SET_EX_POINTER SetPtr;
  PCD_SET_EX_BOOLEAN SetBool;
  PCD_CALLBACK_ON_SET CallbackOnSet;
  PCD_CANCEL_CALLBACK CancelCallback;
  PCD_GET_NEXT_TOKEN GetNextToken;
  PCD_GET_NEXT_TOKEN_SPACE GetNextTokenSpace;
};
static_assert(sizeof(EFI_PCD_SERVICE_MEMBERS) == 18 * 8 && offsetof(EFI_PCD_SERVICE_MEMBERS, Set8) == 8 * 8 &&
                  offsetof(EFI_PCD_SERVICE_MEMBERS, CallbackOnSet) == 14 * 8,
              "PI token service slots");
