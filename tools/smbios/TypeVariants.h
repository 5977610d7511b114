// Shared by the structure-type files of kapu-smbios: the three variants every type is written in.
//   0: typical values;
//   1: unknown, absent or special values (0x8000 "unknown", 0xFFFF "none", extended-size markers);
//   2: values the SMBIOS standard does not define, every flag bit set, string numbers past the string set.
#pragma once

#include <initializer_list>
#include <string_view>
#include <tuple>

#include "tools/smbios/TestTable.h"

namespace kapu::smbios {

constexpr int kVariants = 3;
// A string number no structure has: decoders show it as a bad index.
constexpr uint8_t kBadStringNumber = 0x7F;

template <typename T>
T Pick(int Variant, T Typical, T Unknown, T Odd) {
  return Variant == 0 ? Typical : Variant == 1 ? Unknown : Odd;
}

// A string field: the text in variant 0, none in variant 1, a bad number in variant 2.
inline void Text(kapuhost::SmbiosStructureBuilder &S, size_t Offset, int Variant, std::string_view Value) {
  if (Variant == 0) {
    S.Str(Offset, Value);
  } else if (Variant == 2) {
    S.Byte(Offset, kBadStringNumber);
  }
}

// The structure length of the newest step the table's version reaches: {major, minor, length}.
inline uint8_t LengthFor(TableVersion Version, std::initializer_list<std::tuple<uint8_t, uint8_t, uint8_t>> Steps) {
  uint8_t Length = 0;
  for (const auto &[Major, Minor, Size] : Steps) {
    if (Version.AtLeast(Major, Minor)) Length = Size;
  }
  return Length;
}

}  // namespace kapu::smbios
