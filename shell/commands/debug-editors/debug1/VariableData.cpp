// The texts of variable attributes and the data items of setvar.
#include "Debug1Strings.h"
#include "Protocol/DevicePath.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/debug-editors/debug1/VariableCommands.h"
#include "shell/core/arguments/ShellArguments.h"

namespace {

// Turns attribute bits into short text and the data items of a command line into bytes.
// ParseVariableData picks the form of an item from its first characters and hands the rest to one
// helper. The byte-producing helpers share one size protocol: a null or short buffer gets the
// needed byte count in *BufferSize and EFI_BUFFER_TOO_SMALL, so a caller can ask for the size
// first and then parse the same text again. The device path converter is looked up on first need
// and kept in this pointer.
constinit EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL *mDevicePathFromText = nullptr;

// Does no checking, so callers run TextIsAllHexDigits first. Setting bit 0x20 folds case: 'A'
// (0x41) becomes 'a' (0x61) and gives 10.
UINT8 HexValue(CHAR16 Char) { return (UINT8)(Char <= u'9' ? Char - u'0' : (Char | 0x20) - u'a' + 10); }

// Text as 8-bit characters (the low byte of each UTF-16 unit).
EFI_STATUS NarrowText(const CHAR16 *Text, UINT8 *Buffer, UINTN *BufferSize) {
  const UINTN Length = StrLen(Text);
  // A null buffer counts as too small even when the text is empty and the reported size is 0.
  if (Buffer == nullptr || *BufferSize < Length) {
    *BufferSize = Length;
    return EFI_BUFFER_TOO_SMALL;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    Buffer[Index] = (UINT8)Text[Index];
  }
  *BufferSize = Length;
  return EFI_SUCCESS;
}

EFI_STATUS CopyBytes(const VOID *Bytes, UINTN Size, UINT8 *Buffer, UINTN *BufferSize) {
  if (Buffer == nullptr || *BufferSize < Size) {
    *BufferSize = Size;
    return EFI_BUFFER_TOO_SMALL;
  }
  MemCopy(Buffer, Bytes, Size);
  *BufferSize = Size;
  return EFI_SUCCESS;
}

// "0x" and up to 16 digits: the number in 1, 2, 4 or 8 bytes, little-endian.
EFI_STATUS HexNumber(const CHAR16 *Digits, UINT8 *Buffer, UINTN *BufferSize) {
  const UINTN Count = StrLen(Digits);
  // Sixteen digits fill the 64-bit Value; one more would shift the first digit out.
  if (Count > 16 || !TextIsAllHexDigits(Digits)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Value = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    Value = Value << 4 | HexValue(Digits[Index]);
  }
  // The digits typed set the width, not the value, so leading zeros count: "0x0001" gives the two
  // bytes 01 00, "0x123" gives 23 01, and a bare "0x" gives no bytes.
  const UINTN Size = Count == 0 ? 0 : Count <= 2 ? 1 : Count <= 4 ? 2 : Count <= 8 ? 4 : 8;
  UINT8 Bytes[8];
  for (UINTN Index = 0; Index < 8; Index++) {
    Bytes[Index] = (UINT8)(Value >> (8 * Index));
  }
  return CopyBytes(Bytes, Size, Buffer, BufferSize);
}

// An even number of hex digits: those bytes, high nibble first.
EFI_STATUS HexBytes(const CHAR16 *Digits, UINT8 *Buffer, UINTN *BufferSize) {
  const UINTN Count = StrLen(Digits);
  if (Count % 2 != 0 || !TextIsAllHexDigits(Digits)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Buffer == nullptr || *BufferSize < Count / 2) {
    *BufferSize = Count / 2;
    return EFI_BUFFER_TOO_SMALL;
  }
  for (UINTN Index = 0; Index < Count / 2; Index++) {
    Buffer[Index] = (UINT8)(HexValue(Digits[2 * Index]) << 4 | HexValue(Digits[2 * Index + 1]));
  }
  *BufferSize = Count / 2;
  return EFI_SUCCESS;
}

EFI_STATUS DevicePathBytes(const CHAR16 *Text, UINT8 *Buffer, UINTN *BufferSize) {
  if (mDevicePathFromText == nullptr) {
    gBS->LocateProtocol(&gEfiDevicePathFromTextProtocolGuid, nullptr, (VOID **)&mDevicePathFromText);
  }
  EFI_DEVICE_PATH_PROTOCOL *Path =
      mDevicePathFromText != nullptr ? mDevicePathFromText->ConvertTextToDevicePath(Text) : nullptr;
  // A missing protocol and a text that it cannot convert both end here with the same message and
  // status.
  if (Path == nullptr) {
    CmdLibPrint(STR_SETVAR_ERROR_DPFT, u"setvar");
    return EFI_UNSUPPORTED;
  }
  const EFI_STATUS Status = CopyBytes(Path, DevicePathSize(Path), Buffer, BufferSize);
  // The converted path is freed on a size query too, so the second call converts the text again.
  gBS->FreePool(Path);
  return Status;
}

}  // namespace

// Returns a pool string that the caller frees. Attributes 7 collect "+NV" and "+RT+BS", which come
// out as "NV+RT+BS".
CHAR16 *VariableAttributesText(UINT32 Attributes) {
  const CHAR16 *Pieces[5] = {};
  UINTN Count = 0;
  if ((Attributes & EFI_VARIABLE_NON_VOLATILE) != 0) Pieces[Count++] = u"+NV";
  if ((Attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0) {
    Pieces[Count++] = u"+RT+BS";
  } else if ((Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) != 0) {
    Pieces[Count++] = u"+BS";
  }
  if ((Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0) Pieces[Count++] = u"+HR";
  if ((Attributes & EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS) != 0) Pieces[Count++] = u"+AW";
  if ((Attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) != 0) Pieces[Count++] = u"+AT";
  if (Count == 0) {
    return PoolCopyString(u"Invalid");
  }
  // The longest text, with all five pieces, is 18 characters, so the zeroed array always keeps a
  // terminator.
  CHAR16 Text[32] = {};
  UINTN Length = 0;
  for (UINTN Piece = 0; Piece < Count; Piece++) {
    for (const CHAR16 *Char = Pieces[Piece]; *Char != 0; Char++) {
      Text[Length++] = *Char;
    }
  }
  // Skips the plus sign that the first piece brings along.
  return PoolCopyString(Text + 1);
}

// Empty text passes, so callers that need at least one digit must check the length themselves.
BOOLEAN TextIsAllHexDigits(const CHAR16 *Text) {
  for (; *Text != 0; Text++) {
    if (!ShellLibIsHexDigit(*Text)) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_STATUS ParseVariableData(const CHAR16 *Text, UINT8 *Buffer, UINTN *BufferSize) {
  if (Text == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X')) {
    return HexNumber(Text + 2, Buffer, BufferSize);
  }
  // The prefix letters are upper case only, and none is a hex digit, so they cannot hide a bare
  // hex string.
  switch (Text[0]) {
    case u'H':
      return HexBytes(Text + 1, Buffer, BufferSize);
    case u'S':
      return NarrowText(Text + 1, Buffer, BufferSize);
    case u'L':
      // The UTF-16 units are copied as they are, without the terminating null.
      return CopyBytes(Text + 1, StrLen(Text + 1) * sizeof(CHAR16), Buffer, BufferSize);
    case u'P':
      return DevicePathBytes(Text + 1, Buffer, BufferSize);
    default:
      break;
  }
  if (Text[0] == u'-' && Text[1] == u'-') {
    return DevicePathBytes(Text + 2, Buffer, BufferSize);
  }
  // "abcd" becomes the bytes AB CD, while "abc" has an odd length and falls through to the three
  // characters 61 62 63.
  if (StrLen(Text) % 2 == 0 && TextIsAllHexDigits(Text)) {
    return HexBytes(Text, Buffer, BufferSize);
  }
  return NarrowText(Text, Buffer, BufferSize);
}

BOOLEAN ReadVariableGuid(const CHAR16 *Command, const CHAR16 *Text, EFI_GUID *Guid) {
  // 36 is 32 hex digits and 4 hyphens.
  if (Text == nullptr || StrLen(Text) != 36 || EFI_ERROR(ParseGuidStr(Text, Guid))) {
    CmdLibPrint(STR_GEN_PARAM_INV, Command, Text != nullptr ? Text : u"");
    return FALSE;
  }
  return TRUE;
}
