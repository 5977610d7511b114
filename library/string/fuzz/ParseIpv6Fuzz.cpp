// ParseIpv6Str on arbitrary text: never reads past the terminator, writes its out-parameters
// only on success, and a parsed address prints (all eight groups) to text that parses to the
// same result.
#include "library/string/StringLib.h"
#include "library/string/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzUtf16Input Input(Data, Size);
  EFI_IPv6_ADDRESS Address;
  std::memset(&Address, 0xA5, sizeof(Address));
  UINT8 Prefix = 0xA5;
  EFI_STATUS Status = ParseIpv6Str(Input.String(), &Address, &Prefix);
  if (Status != EFI_SUCCESS) {
    FUZZ_CHECK(Status == EFI_INVALID_PARAMETER && Prefix == 0xA5);
    for (UINT8 Byte : Address.Addr) {
      FUZZ_CHECK(Byte == 0xA5);
    }
    return 0;
  }
  FUZZ_CHECK(Prefix <= 128);
  CHAR16 Text[48];
  CHAR16 *Out = Text;
  for (int Index = 0; Index < 16; Index += 2) {
    Out = FuzzPutHex(Out, (Address.Addr[Index] << 8) | Address.Addr[Index + 1], 4);
    *Out++ = Index < 14 ? u':' : u'/';
  }
  *FuzzPutDecimal(Out, Prefix) = 0;
  EFI_IPv6_ADDRESS Again;
  UINT8 AgainPrefix = 0;
  FUZZ_CHECK(ParseIpv6Str(Text, &Again, &AgainPrefix) == EFI_SUCCESS);
  FUZZ_CHECK(std::memcmp(&Again, &Address, sizeof(Address)) == 0 && AgainPrefix == Prefix);
  return 0;
}
