// Simple one-to-one case mappings.
#include "platform/host/text/CaseFold.h"

namespace kapuhost {

// Maps case by range arithmetic on single UTF-16 units, with no tables or locale. A unit outside
// the handled ranges, surrogates included, comes back unchanged, and text never changes length.
// The string helpers build on the upper-case mapping, so equality means equal upper-case forms.
char16_t CharToUpper(char16_t C) {
  if (C >= u'a' && C <= u'z') return char16_t(C - 0x20);
  if (C < 0xE0) return C;
  if (C <= 0xFE) return C == 0xF7 ? C : char16_t(C - 0x20);
  if (C == 0xFF) return 0x178;
  if (C >= 0x100 && C <= 0x17F && C != 0x130 && C != 0x131 && C != 0x138 && C != 0x149 && C != 0x17F) {
    // Latin Extended-A pairs: even upper, odd lower, except the block 0x139..0x148 and 0x179..0x17E.
    bool OddUpper = (C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E);
    // In these blocks 0x13A becomes 0x139; elsewhere in the range 0x101 becomes 0x100.
    if (OddUpper) return (C & 1) ? C : char16_t(C - 1);
    return (C & 1) ? char16_t(C - 1) : C;
  }
  // Final sigma, 0x3C2, is left out because subtracting 0x20 would give 0x3A2, which is no letter.
  if (C >= 0x3B1 && C <= 0x3C9 && C != 0x3C2) return char16_t(C - 0x20);  // Greek
  if (C >= 0x430 && C <= 0x44F) return char16_t(C - 0x20);                // Cyrillic
  if (C >= 0x450 && C <= 0x45F) return char16_t(C - 0x50);
  return C;
}

char16_t CharToLower(char16_t C) {
  if (C >= u'A' && C <= u'Z') return char16_t(C + 0x20);
  if (C < 0xC0) return C;
  if (C <= 0xDE) return C == 0xD7 ? C : char16_t(C + 0x20);
  // Must precede the range test below, whose even-upper rule would turn 0x178 into 0x179.
  if (C == 0x178) return 0xFF;
  if (C >= 0x100 && C <= 0x17F && C != 0x130 && C != 0x131 && C != 0x138 && C != 0x149 && C != 0x17F) {
    bool OddUpper = (C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E);
    if (OddUpper) return (C & 1) ? char16_t(C + 1) : C;
    return (C & 1) ? C : char16_t(C + 1);
  }
  if (C >= 0x391 && C <= 0x3A9 && C != 0x3A2) return char16_t(C + 0x20);
  if (C >= 0x410 && C <= 0x42F) return char16_t(C + 0x20);
  if (C >= 0x400 && C <= 0x40F) return char16_t(C + 0x50);
  return C;
}

std::u16string ToUpper16(std::u16string_view Text) {
  std::u16string Out(Text);
  for (char16_t &C : Out) C = CharToUpper(C);
  return Out;
}

bool EqualNoCase16(std::u16string_view A, std::u16string_view B) {
  // Mappings are one to one, so different lengths cannot match; this also keeps B[I] in range.
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); I++) {
    if (CharToUpper(A[I]) != CharToUpper(B[I])) return false;
  }
  return true;
}

}  // namespace kapuhost
