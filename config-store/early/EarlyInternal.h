// ConfigStoreEarly's private parts. The module keeps no state of its own: the working database
// and the callback table are HOBs, found again by every call.
#pragma once

#include "Pi/PiPeiCis.h"
#include "Ppi/Pcd.h"
#include "config-store/database/ConfigDatabase.h"

namespace early {

// The working database (the first database HOB); FALSE, with the caller-error assertion, when
// there is none.
BOOLEAN FindDatabase(PCD_DATABASE *Db);
// The callback table: 8 slots per token, row Token - 1.
PCD_CALLBACK *FindCallbackTable();
// This module's own image (the RAW section of its file, searched in every volume) and its size.
const UINT8 *FindOwnImage(UINTN *Size);
// Bytes of a section's data, read from its header before Data.
UINTN SectionDataSize(const VOID *Data);

// Token number of (Guid, ExNumber): 0 when unknown; an unknown space also asserts.
UINTN LookupEx(const PCD_DATABASE *Db, const EFI_GUID *Guid, UINTN ExNumber);
VOID *ReadValue(UINTN TokenNumber, UINTN Size);
EFI_STATUS WriteValue(UINTN TokenNumber, VOID *Data, UINTN *Size, BOOLEAN Pointer);
EFI_STATUS WriteValueEx(const EFI_GUID *Guid, UINTN ExNumber, VOID *Data, UINTN *Size, BOOLEAN Pointer);
VOID RunSetCallbacks(UINTN TokenNumber, const EFI_GUID *Guid, UINTN CallbackToken, VOID *Data, UINTN Size);
EFI_STATUS RegisterSetCallback(const EFI_GUID *Guid, UINTN TokenNumber, PCD_CALLBACK Callback, BOOLEAN Register);

// The default-store callback on PcdDefaultStoreId.
VOID EFIAPI DefaultStoreNotify(const EFI_GUID *Guid, UINTN TokenNumber, VOID *Data, UINTN Size);

}  // namespace early

extern "C" {
// The PPI members (the PI PPI shares them).
VOID EFIAPI PeiPcdSetSku(UINTN SkuId);
UINT8 EFIAPI PeiPcdGet8(UINTN TokenNumber);
UINT16 EFIAPI PeiPcdGet16(UINTN TokenNumber);
UINT32 EFIAPI PeiPcdGet32(UINTN TokenNumber);
UINT64 EFIAPI PeiPcdGet64(UINTN TokenNumber);
VOID *EFIAPI PeiPcdGetPtr(UINTN TokenNumber);
BOOLEAN EFIAPI PeiPcdGetBool(UINTN TokenNumber);
UINTN EFIAPI PeiPcdGetSize(UINTN TokenNumber);
UINT8 EFIAPI PeiPcdGet8Ex(const EFI_GUID *Guid, UINTN ExTokenNumber);
UINT16 EFIAPI PeiPcdGet16Ex(const EFI_GUID *Guid, UINTN ExTokenNumber);
UINT32 EFIAPI PeiPcdGet32Ex(const EFI_GUID *Guid, UINTN ExTokenNumber);
UINT64 EFIAPI PeiPcdGet64Ex(const EFI_GUID *Guid, UINTN ExTokenNumber);
VOID *EFIAPI PeiPcdGetPtrEx(const EFI_GUID *Guid, UINTN ExTokenNumber);
BOOLEAN EFIAPI PeiPcdGetBoolEx(const EFI_GUID *Guid, UINTN ExTokenNumber);
UINTN EFIAPI PeiPcdGetSizeEx(const EFI_GUID *Guid, UINTN ExTokenNumber);
EFI_STATUS EFIAPI PeiPcdSet8(UINTN TokenNumber, UINT8 Value);
EFI_STATUS EFIAPI PeiPcdSet16(UINTN TokenNumber, UINT16 Value);
EFI_STATUS EFIAPI PeiPcdSet32(UINTN TokenNumber, UINT32 Value);
EFI_STATUS EFIAPI PeiPcdSet64(UINTN TokenNumber, UINT64 Value);
EFI_STATUS EFIAPI PeiPcdSetPtr(UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);
EFI_STATUS EFIAPI PeiPcdSetBool(UINTN TokenNumber, BOOLEAN Value);
EFI_STATUS EFIAPI PeiPcdSet8Ex(const EFI_GUID *Guid, UINTN ExTokenNumber, UINT8 Value);
EFI_STATUS EFIAPI PeiPcdSet16Ex(const EFI_GUID *Guid, UINTN ExTokenNumber, UINT16 Value);
EFI_STATUS EFIAPI PeiPcdSet32Ex(const EFI_GUID *Guid, UINTN ExTokenNumber, UINT32 Value);
EFI_STATUS EFIAPI PeiPcdSet64Ex(const EFI_GUID *Guid, UINTN ExTokenNumber, UINT64 Value);
EFI_STATUS EFIAPI PeiPcdSetPtrEx(const EFI_GUID *Guid, UINTN ExTokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);
EFI_STATUS EFIAPI PeiPcdSetBoolEx(const EFI_GUID *Guid, UINTN ExTokenNumber, BOOLEAN Value);
EFI_STATUS EFIAPI PeiPcdCallbackOnSet(const EFI_GUID *Guid, UINTN TokenNumber, PCD_CALLBACK Callback);
EFI_STATUS EFIAPI PeiPcdCancelCallback(const EFI_GUID *Guid, UINTN TokenNumber, PCD_CALLBACK Callback);
EFI_STATUS EFIAPI PeiPcdGetNextToken(const EFI_GUID *Guid, UINTN *TokenNumber);
EFI_STATUS EFIAPI PeiPcdGetNextTokenSpace(const EFI_GUID **Guid);
EFI_STATUS EFIAPI PeiPcdGetInfo(UINTN TokenNumber, EFI_PCD_INFO *Info);
EFI_STATUS EFIAPI PeiPcdGetInfoEx(const EFI_GUID *Guid, UINTN TokenNumber, EFI_PCD_INFO *Info);
UINTN EFIAPI PeiPcdGetSku();

// The end-of-PEI notify: the full image as a second database HOB.
EFI_STATUS EFIAPI PcdEndOfPeiNotify(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *Descriptor, VOID *Ppi);
EFI_STATUS EFIAPI PcdEarlyPhaseEntry(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices);
}
