// UTF-8 <-> UTF-16 conversion for host-side text.
#include "platform/host/common/Utf8Text.h"

namespace kapuhost {

// Converts between UTF-8 and UTF-16 one code point at a time, with AppendUtf8 as the encoder for
// Utf16ToUtf8. Neither direction reports failure: a lone surrogate or a malformed byte sequence
// becomes U+FFFD and the conversion goes on.
void AppendUtf8(std::string &Out, uint32_t CodePoint) {
  if (CodePoint < 0x80) {
    Out += char(CodePoint);
  } else if (CodePoint < 0x800) {
    Out += char(0xC0 | (CodePoint >> 6));
    Out += char(0x80 | (CodePoint & 0x3F));
  } else if (CodePoint < 0x10000) {
    Out += char(0xE0 | (CodePoint >> 12));
    Out += char(0x80 | ((CodePoint >> 6) & 0x3F));
    Out += char(0x80 | (CodePoint & 0x3F));
  } else {
    Out += char(0xF0 | (CodePoint >> 18));
    Out += char(0x80 | ((CodePoint >> 12) & 0x3F));
    Out += char(0x80 | ((CodePoint >> 6) & 0x3F));
    Out += char(0x80 | (CodePoint & 0x3F));
  }
}

std::string Utf16ToUtf8(std::u16string_view Text) {
  std::string Out;
  for (size_t I = 0; I < Text.size(); I++) {
    uint32_t Unit = Text[I];
    if (Unit >= 0xD800 && Unit <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF) {
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      AppendUtf8(Out, 0x10000 + ((Unit - 0xD800) << 10) + (Text[I + 1] - 0xDC00));
      I++;
    } else if (Unit >= 0xD800 && Unit <= 0xDFFF) {
      AppendUtf8(Out, 0xFFFD);
    } else {
      AppendUtf8(Out, Unit);
    }
  }
  return Out;
}

std::u16string Utf8ToUtf16(std::string_view Text) {
  std::u16string Out;
  size_t I = 0;
  while (I < Text.size()) {
    uint8_t Lead = uint8_t(Text[I]);
    // Extra is the number of continuation bytes; 9 marks a byte that cannot start a sequence and
    // fails the Extra <= 3 test below.
    unsigned Extra = Lead < 0x80 ? 0 : (Lead >> 5) == 6 ? 1 : (Lead >> 4) == 14 ? 2 : (Lead >> 3) == 30 ? 3 : 9;
    uint32_t CodePoint = Extra == 0 ? Lead : (Lead & (0x3F >> Extra));
    bool Valid = Extra <= 3 && I + Extra < Text.size();
    for (unsigned K = 1; Valid && K <= Extra; K++) {
      uint8_t Next = uint8_t(Text[I + K]);
      Valid = (Next & 0xC0) == 0x80;
      CodePoint = (CodePoint << 6) | (Next & 0x3F);
    }
    if (!Valid || CodePoint > 0x10FFFF) {
      Out += char16_t(0xFFFD);
      // Only one byte is skipped, so the following ones are looked at afresh: E2 82 41 gives two
      // U+FFFD and then "A".
      I++;
      continue;
    }
    I += Extra + 1;
    if (CodePoint >= 0x10000) {
      // The reverse split: 0x1F600 leaves 0xF600, whose upper bits 0x3D and lower bits 0x200 give
      // D83D DE00.
      CodePoint -= 0x10000;
      Out += char16_t(0xD800 + (CodePoint >> 10));
      Out += char16_t(0xDC00 + (CodePoint & 0x3FF));
    } else {
      Out += char16_t(CodePoint);
    }
  }
  return Out;
}

}  // namespace kapuhost
