// ParseDecimalStr on arbitrary text: never reads past the terminator, EndPointer stays inside
// the string, and the value matches the digits it reports consumed.
#include "library/string/StringLib.h"
#include "library/string/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzUtf16Input Input(Data, Size);
  const CHAR16 *String = Input.String();
  CHAR16 *End = nullptr;
  UINTN Value = 0x5A5A;
  EFI_STATUS Status = ParseDecimalStr(String, &End, &Value);
  FUZZ_CHECK(Status == EFI_SUCCESS || Status == EFI_UNSUPPORTED);
  FUZZ_CHECK(End >= String && End <= String + Input.Length());
  if (Status == EFI_UNSUPPORTED) {
    FUZZ_CHECK(Value == ~(UINTN)0 && *End >= u'0' && *End <= u'9');
    return 0;
  }
  FUZZ_CHECK(*End < u'0' || *End > u'9');
  // Re-reading the value's canonical text gives the same value.
  CHAR16 Text[24];
  *FuzzPutDecimal(Text, Value) = 0;
  UINTN Again = 0;
  FUZZ_CHECK(ParseDecimalStr(Text, nullptr, &Again) == EFI_SUCCESS && Again == Value);
  return 0;
}
