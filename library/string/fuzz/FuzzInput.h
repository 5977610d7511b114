// Shared by the parser fuzzers: the input as a UTF-16 string in a heap block of exactly its
// size (whole units plus the terminator), so AddressSanitizer reports any read past the
// terminator, and a check that stops the fuzzer when a parser breaks its contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Uefi/UefiBaseType.h"
#include "library/testing/TestSupport.h"

#define FUZZ_CHECK(Condition) \
  do {                        \
    if (!(Condition)) {       \
      __builtin_trap();       \
    }                         \
  } while (0)

class FuzzUtf16Input {
 public:
  FuzzUtf16Input(const uint8_t *Data, size_t Size) : mUnits(Size / 2), mBuffer(new CHAR16[Size / 2 + 1]) {
    std::memcpy(mBuffer.get(), Data, mUnits * sizeof(CHAR16));
    mBuffer[mUnits] = 0;
    // Assertions from earlier inputs are of no interest; keep the record from growing.
    testsupport::ClearAssertReports();
  }

  const CHAR16 *String() const { return mBuffer.get(); }
  // Units before the first 0 unit.
  size_t Length() const {
    size_t Length = 0;
    while (mBuffer[Length] != 0) {
      Length++;
    }
    return Length;
  }

 private:
  size_t mUnits;
  std::unique_ptr<CHAR16[]> mBuffer;
};

// Writes Value as Digits upper-case hex characters.
inline CHAR16 *FuzzPutHex(CHAR16 *Out, uint64_t Value, int Digits) {
  for (int Index = Digits - 1; Index >= 0; Index--) {
    *Out++ = u"0123456789ABCDEF"[(Value >> (4 * Index)) & 0xF];
  }
  return Out;
}

inline CHAR16 *FuzzPutDecimal(CHAR16 *Out, uint64_t Value) {
  CHAR16 Digits[20];
  int Count = 0;
  do {
    Digits[Count++] = (CHAR16)(u'0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  while (Count > 0) {
    *Out++ = Digits[--Count];
  }
  return Out;
}
