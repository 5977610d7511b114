// ParseHexStr on arbitrary text: never reads past the terminator, EndPointer stays inside the
// string, and a value read back from its canonical text is the same.
#include "library/string/StringLib.h"
#include "library/string/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzUtf16Input Input(Data, Size);
  const CHAR16 *String = Input.String();
  CHAR16 *End = nullptr;
  UINTN Value = 0x5A5A;
  EFI_STATUS Status = ParseHexStr(String, &End, &Value);
  FUZZ_CHECK(Status == EFI_SUCCESS || Status == EFI_UNSUPPORTED);
  FUZZ_CHECK(End >= String && End <= String + Input.Length());
  if (Status == EFI_UNSUPPORTED) {
    FUZZ_CHECK(Value == ~(UINTN)0 && IsHexDigitChar(*End));
    return 0;
  }
  FUZZ_CHECK(End == String || !IsHexDigitChar(*End));
  CHAR16 Text[24] = {u'0', u'x'};
  *FuzzPutHex(Text + 2, Value, 16) = 0;
  UINTN Again = 0;
  CHAR16 *AgainEnd = nullptr;
  FUZZ_CHECK(ParseHexStr(Text, &AgainEnd, &Again) == EFI_SUCCESS && Again == Value && *AgainEnd == 0);
  return 0;
}
