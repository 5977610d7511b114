// DXE support routines shared by the front-page application and the DXE drivers: the
// task-priority lock, status-code reports (with and without extended data), a popup box that
// waits for a key, the configuration-token protocol wrappers, and small string, memory,
// device-path, HOB and HII helpers. Interfaces are located on first use and kept.
//
//   TPL_LOCK Lock = TPL_LOCK_INIT (TPL_NOTIFY);
//   TplLockAcquire (&Lock);  ...  TplLockRelease (&Lock);
//
//   StatusCodeReport (EFI_PROGRESS_CODE, 0x03051001);
//   EFI_INPUT_KEY Key;
//   ConsoleCreatePopup (0x17, &Key, u"Press any key to continue...", NULL);
//   UINT32 Width = PcdProtocolGet32 (22);
//
// Status codes name this application's file GUID as the caller.
#pragma once

#include "Protocol/DevicePath.h"
#include "Protocol/Hii.h"
#include "Protocol/Pcd.h"
#include "Protocol/SimpleTextIn.h"
#include "Protocol/StatusCode.h"
#include "Uefi/Uefi.h"

inline constexpr EFI_GUID gBootFrontFileGuid = {
    0x462CAA21, 0x7614, 0x4503, {0x83, 0x6E, 0x8A, 0xB6, 0xF4, 0x66, 0x23, 0x31}};
// The type of the extended data of a failed variable write.
inline constexpr EFI_GUID gSetVariableStatusDataGuid = {
    0xF6EE6DBB, 0xD67F, 0x4EA0, {0x8B, 0x96, 0x6A, 0x71, 0xB1, 0x9D, 0x84, 0xAD}};

enum EFI_LOCK_STATE : UINT32 {
  EfiLockUninitialized = 0,
  EfiLockReleased = 1,
  EfiLockAcquired = 2,
};

struct TPL_LOCK {
  EFI_TPL Tpl;       // the level the lock raises to
  EFI_TPL SavedTpl;  // the level before it was acquired
  EFI_LOCK_STATE Lock;
};
static_assert(sizeof(TPL_LOCK) == 24, "TPL_LOCK");

constexpr TPL_LOCK TPL_LOCK_INIT(EFI_TPL Tpl) { return TPL_LOCK{Tpl, TPL_APPLICATION, EfiLockReleased}; }

// Status-code kinds (low byte of the type) and severities.
inline constexpr UINT32 EFI_PROGRESS_CODE_TYPE = 0x00000001;
inline constexpr UINT32 EFI_ERROR_CODE_TYPE = 0x00000002;
inline constexpr UINT32 EFI_DEBUG_CODE_TYPE = 0x00000003;
inline constexpr UINT32 EFI_ERROR_MAJOR_SEVERITY = 0x40000000;

// The largest extended data a report can carry without pool (above TPL_NOTIFY).
inline constexpr UINTN STATUS_CODE_LOCAL_DATA_MAX = 512 - sizeof(EFI_STATUS_CODE_DATA);

// UnicodeValueToBuffer flags.
inline constexpr UINTN VALUE_TO_TEXT_HEX = 0x80;
inline constexpr UINTN VALUE_TO_TEXT_ZERO_PAD = 0x20;

extern "C" {

// Raises the TPL to Lock->Tpl (the lock must be released); releasing restores the saved level.
VOID TplLockAcquire(TPL_LOCK *Lock);
VOID TplLockRelease(TPL_LOCK *Lock);

// The status-code protocol, located until found; NULL while absent.
EFI_STATUS_CODE_PROTOCOL *StatusCodeProtocolLocate();
// Type's low byte must be progress, error or debug (else EFI_UNSUPPORTED); EFI_UNSUPPORTED
// without the protocol, else what the protocol answers.
EFI_STATUS StatusCodeReport(UINT32 Type, UINT32 Value);
// An error-code report whose data is a set-variable-status record of ExtendedDataSize bytes.
// Above TPL_NOTIFY no pool is used and at most STATUS_CODE_LOCAL_DATA_MAX bytes fit (else
// EFI_OUT_OF_RESOURCES).
EFI_STATUS StatusCodeReportWithData(UINT32 Value, const VOID *ExtendedData, UINTN ExtendedDataSize);

// A framed box of the given lines (NULL-terminated list of UTF-16 strings), centred, drawn in
// Attribute; the cursor and attribute are restored. With Key, waits for a key and stores it:
// EFI_SUCCESS, or the console's error once it has failed repeatedly (Key is then zero).
EFIAPI EFI_STATUS ConsoleCreatePopup(UINTN Attribute, EFI_INPUT_KEY *Key, ...);
// Display width of String in bytes (two per column; U+FFF0/U+FFF1 switch to narrow/wide and
// take no room). With LimitLength the scan stops at the first character that brings the width
// above MaxWidth columns, whose index goes to Offset.
UINTN ConsoleStringDisplayWidth(const CHAR16 *String, BOOLEAN LimitLength, UINTN MaxWidth, UINTN *Offset);

// The configuration-token protocol (asserted present) and its 32-bit members.
PCD_PROTOCOL *PcdProtocolLocate();
UINT32 PcdProtocolGet32(UINTN TokenNumber);
EFI_STATUS PcdProtocolSet32(UINTN TokenNumber, UINT32 Value);

BOOLEAN MemIsZero(const VOID *Buffer, UINTN Length);
VOID *MemFillRaw(VOID *Buffer, UINTN Length, UINT8 Value);
UINT32 UnalignedWrite32(VOID *Buffer, UINT32 Value);

// Every HII handle, ended by NULL (pool, the caller frees), or NULL.
EFI_HII_HANDLE *HiiListAllHandles();

// Device-path utilities wrappers (pool results).
EFI_DEVICE_PATH_PROTOCOL *DevicePathAppendInstance(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                                   const EFI_DEVICE_PATH_PROTOCOL *Instance);
EFI_DEVICE_PATH_PROTOCOL *DevicePathAppendNode(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                               const EFI_DEVICE_PATH_PROTOCOL *Node);
EFI_DEVICE_PATH_PROTOCOL *DevicePathNextInstance(EFI_DEVICE_PATH_PROTOCOL **Path, UINTN *Size);
VOID DevicePathNodeSetLength(VOID *Node, UINTN Length);

EFI_STATUS GlobalVariableReadAlloc(const CHAR16 *Name, VOID **Value, UINTN *Size);
VOID PagesFree(VOID *Buffer, UINTN Pages);

// Value as UTF-16 text (signed decimal, or upper-case hexadecimal with VALUE_TO_TEXT_HEX),
// zero-padded to Width with VALUE_TO_TEXT_ZERO_PAD (Width 0: no padding, up to 37 characters).
EFI_STATUS UnicodeValueToBuffer(CHAR16 *Buffer, UINTN BufferSize, UINTN Flags, INT64 Value, UINTN Width);
EFI_STATUS AsciiStrToStrSafe(const CHAR8 *Source, CHAR16 *Destination, UINTN DestMax);

// The HOB list from the configuration table (asserted present), cached.
VOID *HobListGet();

// Forgets the located interfaces (host tests that restart the services).
VOID DxeLibForgetProtocols();

}  // extern "C"
