// ParseHexBytesStr with a length and buffer size taken from the first two bytes: never reads
// past the terminator, never writes past the buffer, and leaves it untouched on failure.
#include <vector>

#include "library/string/StringLib.h"
#include "library/string/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2) {
    return 0;
  }
  UINTN Length = Data[0];
  UINTN MaxBufferSize = Data[1] % 64;
  FuzzUtf16Input Input(Data + 2, Size - 2);
  std::unique_ptr<UINT8[]> Buffer(new UINT8[MaxBufferSize + 1]);
  std::memset(Buffer.get(), 0xA5, MaxBufferSize + 1);
  // An empty buffer still needs a valid address; the block has one byte more than it may use.
  EFI_STATUS Status = ParseHexBytesStr(Input.String(), Length, Buffer.get(), MaxBufferSize);
  FUZZ_CHECK(Buffer[MaxBufferSize] == 0xA5);
  if (Status != EFI_SUCCESS) {
    for (UINTN Index = 0; Index <= MaxBufferSize; Index++) {
      FUZZ_CHECK(Buffer[Index] == 0xA5);
    }
    return 0;
  }
  FUZZ_CHECK(Length % 2 == 0 && Length / 2 <= MaxBufferSize && Input.Length() >= Length);
  for (UINTN Index = 0; Index < Length; Index++) {
    UINTN Nibble = (Index % 2 == 0) ? Buffer[Index / 2] >> 4 : Buffer[Index / 2] & 0xF;
    FUZZ_CHECK(HexCharValue(Input.String()[Index]) == Nibble);
  }
  return 0;
}
