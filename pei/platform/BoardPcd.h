// BoardEarly's access to configuration tokens: PCD_PPI, located for each call, and the numbers
// of the tokens the module reads and sets. Every set is asserted, as the module's callers expect
// a token they set to hold the value.
#pragma once

#include "Uefi/UefiBaseType.h"

// PCD_PPI as the configuration service installs it: 31 members in slot order.
typedef VOID(EFIAPI *PCD_PPI_CALLBACK)(const EFI_GUID *Guid, UINTN TokenNumber, VOID *TokenData, UINTN TokenDataSize);
struct PCD_PPI {
  VOID(EFIAPI *SetSku)(UINTN SkuId);
  UINT8(EFIAPI *Get8)(UINTN TokenNumber);
  UINT16(EFIAPI *Get16)(UINTN TokenNumber);
  UINT32(EFIAPI *Get32)(UINTN TokenNumber);
  UINT64(EFIAPI *Get64)(UINTN TokenNumber);
  VOID *(EFIAPI *GetPtr)(UINTN TokenNumber);
  BOOLEAN(EFIAPI *GetBool)(UINTN TokenNumber);
  UINTN(EFIAPI *GetSize)(UINTN TokenNumber);
  UINT8(EFIAPI *Get8Ex)(const EFI_GUID *Guid, UINTN ExTokenNumber);
  UINT16(EFIAPI *Get16Ex)(const EFI_GUID *Guid, UINTN ExTokenNumber);
  UINT32(EFIAPI *Get32Ex)(const EFI_GUID *Guid, UINTN ExTokenNumber);
  UINT64(EFIAPI *Get64Ex)(const EFI_GUID *Guid, UINTN ExTokenNumber);
  VOID *(EFIAPI *GetPtrEx)(const EFI_GUID *Guid, UINTN ExTokenNumber);
  BOOLEAN(EFIAPI *GetBoolEx)(const EFI_GUID *Guid, UINTN ExTokenNumber);
  UINTN(EFIAPI *GetSizeEx)(const EFI_GUID *Guid, UINTN ExTokenNumber);
  EFI_STATUS(EFIAPI *Set8)(UINTN TokenNumber, UINT8 Value);
  EFI_STATUS(EFIAPI *Set16)(UINTN TokenNumber, UINT16 Value);
  EFI_STATUS(EFIAPI *Set32)(UINTN TokenNumber, UINT32 Value);
  EFI_STATUS(EFIAPI *Set64)(UINTN TokenNumber, UINT64 Value);
  EFI_STATUS(EFIAPI *SetPtr)(UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);
  EFI_STATUS(EFIAPI *SetBool)(UINTN TokenNumber, BOOLEAN Value);
  EFI_STATUS(EFIAPI *Set8Ex)(const EFI_GUID *Guid, UINTN ExTokenNumber, UINT8 Value);
  EFI_STATUS(EFIAPI *Set16Ex)(const EFI_GUID *Guid, UINTN ExTokenNumber, UINT16 Value);
  EFI_STATUS(EFIAPI *Set32Ex)(const EFI_GUID *Guid, UINTN ExTokenNumber, UINT32 Value);
  EFI_STATUS(EFIAPI *Set64Ex)(const EFI_GUID *Guid, UINTN ExTokenNumber, UINT64 Value);
  EFI_STATUS(EFIAPI *SetPtrEx)(const EFI_GUID *Guid, UINTN ExTokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);
  EFI_STATUS(EFIAPI *SetBoolEx)(const EFI_GUID *Guid, UINTN ExTokenNumber, BOOLEAN Value);
  EFI_STATUS(EFIAPI *CallbackOnSet)(const EFI_GUID *Guid, UINTN TokenNumber, PCD_PPI_CALLBACK Callback);
  EFI_STATUS(EFIAPI *CancelCallback)(const EFI_GUID *Guid, UINTN TokenNumber, PCD_PPI_CALLBACK Callback);
  EFI_STATUS(EFIAPI *GetNextToken)(const EFI_GUID *Guid, UINTN *TokenNumber);
  EFI_STATUS(EFIAPI *GetNextTokenSpace)(const EFI_GUID **Guid);
};
static_assert(sizeof(PCD_PPI) == 31 * 8, "PCD_PPI has 31 members");

inline constexpr EFI_GUID gPcdPpiGuid = {0x06E81C58, 0x4AD7, 0x44BC, {0x83, 0x90, 0xF1, 0x02, 0x65, 0xF7, 0x24, 0x80}};

// The tokens BoardEarly sets (and reads: 2 and 15).
namespace boardtoken {
inline constexpr UINTN PcdHostBridgeDeviceId = 1;
inline constexpr UINTN PcdPciMmio64Size = 2;
inline constexpr UINTN PcdPciIoBase = 3;
inline constexpr UINTN PcdPropertiesTableEnable = 4;
inline constexpr UINTN PcdPciMmio32Size = 5;
inline constexpr UINTN PcdS3Supported = 6;
inline constexpr UINTN PcdMemoryEncryptionFlags = 7;
inline constexpr UINTN PcdSetNxForStack = 8;
inline constexpr UINTN PcdSevEncryptionMask = 9;
inline constexpr UINTN PcdVariableStoreReserved = 10;
inline constexpr UINTN PcdPciIoSize = 12;
inline constexpr UINTN PcdPciMmio32Base = 13;
inline constexpr UINTN PcdPciMmio64Base = 14;
inline constexpr UINTN PcdProcessorCount = 15;
inline constexpr UINTN PcdApStartupTimeLimit = 16;
inline constexpr UINTN PcdXenEnabled = 17;
}  // namespace boardtoken

extern "C" {
UINT32 BoardPcdGet32(UINTN Token);
UINT64 BoardPcdGet64(UINTN Token);
VOID BoardPcdSet16(UINTN Token, UINT16 Value);
VOID BoardPcdSet32(UINTN Token, UINT32 Value);
VOID BoardPcdSet64(UINTN Token, UINT64 Value);
VOID BoardPcdSetBool(UINTN Token, BOOLEAN Value);
}
