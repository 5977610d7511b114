// Test helpers: a UTF-16 text in a heap block of exactly its size, so the sanitizer build
// catches any read before its start or past its terminator, and the same text at an odd
// address for the alignment checks.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Uefi/UefiBaseType.h"

class HeapText {
 public:
  explicit HeapText(std::u16string_view Text) : mBuffer(new CHAR16[Text.size() + 1]) {
    std::memcpy(mBuffer.get(), Text.data(), Text.size() * sizeof(CHAR16));
    mBuffer[Text.size()] = 0;
  }
  CHAR16 *get() const { return mBuffer.get(); }
  operator CHAR16 *() const { return mBuffer.get(); }

 private:
  std::unique_ptr<CHAR16[]> mBuffer;
};

// Text (with its terminator) stored one byte past an even address.
class OddText {
 public:
  explicit OddText(std::u16string_view Text, size_t ExtraUnits = 0) : mStorage(Text.size() + 2 + ExtraUnits, 0) {
    std::memcpy(Bytes() + 1, Text.data(), Text.size() * sizeof(CHAR16));
  }
  CHAR16 *get() { return reinterpret_cast<CHAR16 *>(Bytes() + 1); }
  // The units stored at the odd address, up to the first 0.
  std::u16string Read() const {
    std::u16string Out;
    const char *Bytes = reinterpret_cast<const char *>(mStorage.data());
    for (size_t Offset = 1; Offset + 2 <= mStorage.size() * sizeof(CHAR16); Offset += 2) {
      CHAR16 Unit;
      std::memcpy(&Unit, Bytes + Offset, sizeof(Unit));
      if (Unit == 0) {
        break;
      }
      Out.push_back(Unit);
    }
    return Out;
  }

 private:
  char *Bytes() { return reinterpret_cast<char *>(mStorage.data()); }
  std::vector<CHAR16> mStorage;  // even address; the text starts one byte in
};
