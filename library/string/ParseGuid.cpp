// GUID text "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" to the UEFI in-memory layout.
#include "library/string/StringInternal.h"
#include "library/string/StringLib.h"

namespace {

// Reads Count hex characters at Text into Bytes; then Text[Count] must be Separator
// (0 for none). Never reads beyond the first character that fails.
BOOLEAN ReadPiece(const CHAR16 *Text, UINTN Count, UINT8 *Bytes, CHAR16 Separator) {
  if (EFI_ERROR(ParseHexBytesStr(Text, Count, Bytes, Count / 2))) {
    return FALSE;
  }
  return Separator == 0 || LoadUnit(Text + Count) == Separator;
}

}  // namespace

extern "C" {

EFI_STATUS ParseGuidStr(const CHAR16 *String, EFI_GUID *Guid) {
  EFI_STATUS Status = CheckConverterArguments(String, Guid, "(Guid != ((void *) 0))");
  if (EFI_ERROR(Status)) {
    return Status;
  }

  UINT8 Data1[4];
  UINT8 Data2[2];
  UINT8 Data3[2];
  UINT8 Data4[8];
  // Piece offsets: 0, 9, 14, 19 and 24, each piece but the last followed by '-'.
  if (!ReadPiece(String, 8, Data1, u'-') || !ReadPiece(String + 9, 4, Data2, u'-') ||
      !ReadPiece(String + 14, 4, Data3, u'-') || !ReadPiece(String + 19, 4, Data4, u'-') ||
      !ReadPiece(String + 24, 12, Data4 + 2, 0)) {
    return EFI_UNSUPPORTED;
  }
  Guid->Data1 = ((UINT32)Data1[0] << 24) | ((UINT32)Data1[1] << 16) | ((UINT32)Data1[2] << 8) | Data1[3];
  Guid->Data2 = (UINT16)((Data2[0] << 8) | Data2[1]);
  Guid->Data3 = (UINT16)((Data3[0] << 8) | Data3[1]);
  for (UINTN Index = 0; Index < sizeof(Data4); Index++) {
    Guid->Data4[Index] = Data4[Index];
  }
  return EFI_SUCCESS;
}

}  // extern "C"
