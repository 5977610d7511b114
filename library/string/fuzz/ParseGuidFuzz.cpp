// ParseGuidStr on arbitrary text: never reads past the terminator, writes the GUID only on
// success, and a parsed GUID prints back to the text it came from (ignoring case).
#include "library/string/StringLib.h"
#include "library/string/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzUtf16Input Input(Data, Size);
  EFI_GUID Guid;
  std::memset(&Guid, 0xA5, sizeof(Guid));
  EFI_STATUS Status = ParseGuidStr(Input.String(), &Guid);
  if (Status != EFI_SUCCESS) {
    FUZZ_CHECK(Status == EFI_UNSUPPORTED);
    EFI_GUID Untouched;
    std::memset(&Untouched, 0xA5, sizeof(Untouched));
    FUZZ_CHECK(std::memcmp(&Guid, &Untouched, sizeof(Guid)) == 0);
    return 0;
  }
  CHAR16 Text[37];
  CHAR16 *Out = FuzzPutHex(Text, Guid.Data1, 8);
  *Out++ = u'-';
  Out = FuzzPutHex(Out, Guid.Data2, 4);
  *Out++ = u'-';
  Out = FuzzPutHex(Out, Guid.Data3, 4);
  *Out++ = u'-';
  Out = FuzzPutHex(Out, (Guid.Data4[0] << 8) | Guid.Data4[1], 4);
  *Out++ = u'-';
  for (int Index = 2; Index < 8; Index++) {
    Out = FuzzPutHex(Out, Guid.Data4[Index], 2);
  }
  FUZZ_CHECK(Input.Length() >= 36);
  for (int Index = 0; Index < 36; Index++) {
    CHAR16 Char = Input.String()[Index];
    if (Char >= u'a' && Char <= u'f') {
      Char = (CHAR16)(Char - u'a' + u'A');
    }
    FUZZ_CHECK(Char == Text[Index]);
  }
  return 0;
}
