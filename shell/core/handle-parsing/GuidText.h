// Compile-time GUIDs from registry-form text ("XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"), so a data
// table can keep GUIDs as readable text. Malformed text does not compile.
//
//   const EFI_GUID *Guid = &TextGuid<"5B1B31A1-9562-11D2-8E3F-00A0C969723B">;
#pragma once

#include "Uefi/UefiBaseType.h"

namespace guidtext {

#define GUID_TEXT_LENGTH 36

struct GUID_TEXT {
  CHAR8 Text[GUID_TEXT_LENGTH + 1];
  constexpr GUID_TEXT(const CHAR8 (&Source)[GUID_TEXT_LENGTH + 1]) : Text{} {
    for (UINTN Index = 0; Index <= GUID_TEXT_LENGTH; Index++) {
      Text[Index] = Source[Index];
    }
  }
};

// Not constexpr: reaching it during constant evaluation stops the build.
void MalformedGuidText();

constexpr UINT32 HexDigit(CHAR8 Char) {
  if (Char >= '0' && Char <= '9') {
    return (UINT32)(Char - '0');
  }
  if (Char >= 'A' && Char <= 'F') {
    return (UINT32)(Char - 'A' + 10);
  }
  if (Char >= 'a' && Char <= 'f') {
    return (UINT32)(Char - 'a' + 10);
  }
  MalformedGuidText();
  return 0;
}

constexpr UINT32 HexField(const GUID_TEXT &Guid, UINTN Start, UINTN Digits) {
  UINT32 Value = 0;
  for (UINTN Index = Start; Index < Start + Digits; Index++) {
    Value = (Value << 4) | HexDigit(Guid.Text[Index]);
  }
  return Value;
}

constexpr EFI_GUID GuidFromText(const GUID_TEXT &Guid) {
  if (Guid.Text[8] != '-' || Guid.Text[13] != '-' || Guid.Text[18] != '-' || Guid.Text[23] != '-' ||
      Guid.Text[GUID_TEXT_LENGTH] != 0) {
    MalformedGuidText();
  }
  EFI_GUID Result{HexField(Guid, 0, 8), (UINT16)HexField(Guid, 9, 4), (UINT16)HexField(Guid, 14, 4), {}};
  // Bytes 8 and 9 sit before the last dash, bytes 10 to 15 after it.
  constexpr UINTN ByteStart[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (UINTN Index = 0; Index < 8; Index++) {
    Result.Data4[Index] = (UINT8)HexField(Guid, ByteStart[Index], 2);
  }
  return Result;
}

}  // namespace guidtext

// One object per distinct text: rows with the same GUID text share it.
template <guidtext::GUID_TEXT Text>
inline constexpr EFI_GUID TextGuid = guidtext::GuidFromText(Text);
