// Numbers as UTF-16 text into a caller's buffer, and ASCII widened to UTF-16.
#include "library/debug/DebugLib.h"
#include "library/dxe/DxeLib.h"
#include "library/string/StringLib.h"

namespace {
constexpr UINTN kMaxValueCharacters = 38;  // 37 characters and the terminator
constexpr UINTN kMaxBufferSize = 2000001;
constexpr UINTN kMaxStringLength = 1000000;
}  // namespace

extern "C" {

EFI_STATUS UnicodeValueToBuffer(CHAR16 *Buffer, UINTN BufferSize, UINTN Flags, INT64 Value, UINTN Width) {
  if (Buffer == nullptr || BufferSize > kMaxBufferSize) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Hex = (Flags & VALUE_TO_TEXT_HEX) != 0;
  BOOLEAN ZeroPad = (Flags & VALUE_TO_TEXT_ZERO_PAD) != 0;
  // Width 0 means no set width: the widest text is allowed and padding is off, since otherwise
  // each number would be filled to 37 characters.
  if (Width == 0) {
    Width = kMaxValueCharacters - 1;
    ZeroPad = FALSE;
  } else if (Width > kMaxValueCharacters - 1) {
    Width = kMaxValueCharacters - 1;
  }
  BOOLEAN Negative = !Hex && Value < 0;
  // Negated as unsigned, so INT64_MIN, which has no positive INT64, gives 9223372036854775808.
  UINT64 Magnitude = Negative ? (UINT64)0 - (UINT64)Value : (UINT64)Value;
  CHAR16 Digits[24];
  UINTN DigitCount = 0;
  // Digits are stored lowest first and the body runs at least once, so 0 still yields one digit.
  do {
    UINTN Digit = Hex ? (UINTN)(Magnitude & 0xF) : (UINTN)(Magnitude % 10);
    Digits[DigitCount++] = (CHAR16) "0123456789ABCDEF"[Digit];
    Magnitude = Hex ? Magnitude >> 4 : Magnitude / 10;
  } while (Magnitude != 0);

  UINTN Needed = ZeroPad ? Width : DigitCount + (Negative ? 1 : 0);
  if (ZeroPad && Needed < DigitCount + (Negative ? 1 : 0)) {
    Needed = DigitCount + (Negative ? 1 : 0);
  }
  // Width is also a maximum: 1234 with width 2 becomes 12, the leading digits being kept.
  UINTN Length = Needed < Width ? Needed : Width;
  if (BufferSize < (Length + 1) * sizeof(CHAR16)) {
    return EFI_BUFFER_TOO_SMALL;
  }
  UINTN Out = 0;
  if (Negative && Out < Length) {
    Buffer[Out++] = u'-';
  }
  // Pad starts after sign and digits: for -7 at width 4 it runs from 2 to 3, giving -007.
  for (UINTN Pad = DigitCount + (Negative ? 1 : 0); ZeroPad && Pad < Width && Out < Length; Pad++) {
    Buffer[Out++] = u'0';
  }
  while (DigitCount > 0 && Out < Length) {
    Buffer[Out++] = Digits[--DigitCount];
  }
  Buffer[Out] = 0;
  return EFI_SUCCESS;
}

EFI_STATUS AsciiStrToStrSafe(const CHAR8 *Source, CHAR16 *Destination, UINTN DestMax) {
  ASSERT(((UINTN)Destination & 1) == 0);
  if (Source == nullptr || Destination == nullptr || DestMax > kMaxStringLength || DestMax == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Length = AsciiStrnLenS(Source, DestMax);
  if (Length >= DestMax) {
    return EFI_BUFFER_TOO_SMALL;
  }
  // The whole destination capacity is compared, not just the part to be written.
  UINTN DestStart = (UINTN)Destination, DestEnd = DestStart + DestMax * sizeof(CHAR16);
  UINTN SourceStart = (UINTN)Source, SourceEnd = SourceStart + Length + 1;
  if (DestStart < SourceEnd && SourceStart < DestEnd) {
    return EFI_ACCESS_DENIED;
  }
  for (UINTN Index = 0; Index <= Length; Index++) {
    // Going through UINT8 keeps a character above 0x7F from being sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    Destination[Index] = (CHAR16)(UINT8)Source[Index];
  }
  return EFI_SUCCESS;
}

}  // extern "C"
