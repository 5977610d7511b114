// Hex text to a byte string, high nibble first.
#include "library/string/StringInternal.h"
#include "library/string/StringLib.h"

extern "C" {

EFI_STATUS ParseHexBytesStr(const CHAR16 *String, UINTN Length, UINT8 *Buffer, UINTN MaxBufferSize) {
  EFI_STATUS Status = CheckConverterArguments(String, Buffer, "(Buffer != ((void *) 0))");
  if (EFI_ERROR(Status)) {
    return Status;
  }
  STRING_CHECK(Length <= STRING_MAX_UNICODE, "(Length <= (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))",
               EFI_INVALID_PARAMETER);
  STRING_CHECK((Length & 0x00000001) == 0, "((Length & 0x00000001) == 0)", EFI_INVALID_PARAMETER);
  STRING_CHECK(MaxBufferSize >= Length / 2, "(MaxBufferSize >= Length / 2)", EFI_BUFFER_TOO_SMALL);

  // Every character is tested before anything is written; the test stops at the first
  // non-digit, so a terminator inside the first Length characters ends the scan there.
  for (UINTN Index = 0; Index < Length; Index++) {
    if (!IsHexDigitChar(LoadUnit(String + Index))) {
      return EFI_UNSUPPORTED;
    }
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    UINT8 Digit = (UINT8)HexCharValue(LoadUnit(String + Index));
    if ((Index & 1) == 0) {
      Buffer[Index / 2] = (UINT8)(Digit << 4);
    } else {
      Buffer[Index / 2] |= Digit;
    }
  }
  return EFI_SUCCESS;
}

}  // extern "C"
