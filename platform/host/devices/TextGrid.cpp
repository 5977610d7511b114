// Console text grid rules.
#include "platform/host/devices/TextGrid.h"

#include <algorithm>

namespace kapuhost {

// Keeps a character screen as two parallel row-major arrays, one of UTF-16 units and one of
// attributes, with a cursor that Write moves as it interprets text. Units with a glyph go through
// PutCell, which stores the cell, advances and wraps at the right edge through LineFeed; on the
// bottom row LineFeed scrolls both arrays together. Cell indexes come straight from the cursor, so
// SetCursor, the wrap and the reset in Resize have to keep it inside the grid. The functions at
// the end convert between UTF-8 and UTF-16, and the text dumps build on AppendUtf8.
void TextGrid::Resize(unsigned Columns, unsigned Rows) {
  mColumns = Columns;
  mRows = Rows;
  // The cast comes before the multiplication so that the product is computed in size_t and not in
  // unsigned.
  mChars.assign(size_t(Columns) * Rows, u' ');
  mAttributes.assign(size_t(Columns) * Rows, mAttribute);
  // The old position may lie outside a smaller grid.
  mColumn = mRow = 0;
}

// Going through Resize also sends the cursor home and fills the attributes with the current one;
// mScrolls keeps its count.
void TextGrid::Clear() { Resize(mColumns, mRows); }

bool TextGrid::SetCursor(unsigned Column, unsigned Row) {
  if (Column >= mColumns || Row >= mRows) {
    return false;
  }
  mColumn = Column;
  mRow = Row;
  return true;
}

// Surrogates cannot be drawn one cell each; every other character from U+0020 has a cell.
static bool HasGlyph(char16_t Char) { return Char >= 0x20 && !(Char >= 0xD800 && Char <= 0xDFFF) && Char != 0xFFFF; }

bool TextGrid::CanShow(std::u16string_view Text) {
  for (char16_t Char : Text) {
    if (Char != u'\r' && Char != u'\n' && Char != u'\b' && !HasGlyph(Char)) {
      return false;
    }
  }
  return true;
}

// The column is left alone, so a lone "\n" moves straight down and a new line from the left edge
// needs "\r\n".
void TextGrid::LineFeed() {
  if (mRow + 1 < mRows) {
    mRow++;
    return;
  }
  // Scroll up one row; the new bottom row is blank in the current attribute.
  std::copy(mChars.begin() + mColumns, mChars.end(), mChars.begin());
  // std::copy may run on these overlapping ranges because the destination starts before the
  // source.
  std::copy(mAttributes.begin() + mColumns, mAttributes.end(), mAttributes.begin());
  std::fill(mChars.end() - mColumns, mChars.end(), u' ');
  std::fill(mAttributes.end() - mColumns, mAttributes.end(), mAttribute);
  mScrolls++;
}

void TextGrid::PutCell(char16_t Char) {
  // Row 2, column 3 of an 80-column grid is cell 2 * 80 + 3 = 163.
  size_t Index = size_t(mRow) * mColumns + mColumn;
  mChars[Index] = Char;
  mAttributes[Index] = mAttribute;
  // The cursor wraps as soon as the last column is written, so text ending exactly at the edge of
  // the last row scrolls the screen.
  if (++mColumn == mColumns) {
    mColumn = 0;
    LineFeed();
  }
}

// Text that cannot be shown does not stop the loop: the rest is still written and only the result
// turns false.
bool TextGrid::Write(std::u16string_view Text) {
  bool AllShown = true;
  for (char16_t Char : Text) {
    switch (Char) {
      case u'\r':
        mColumn = 0;
        break;
      case u'\n':
        LineFeed();
        break;
      case u'\b':
        // Backspace moves without erasing and stops at column 0; it does not climb to the row
        // above.
        if (mColumn > 0) {
          mColumn--;
        }
        break;
      // NUL is skipped without clearing AllShown, whereas CanShow answers false for it.
      case 0:
        break;
      default:
        if (HasGlyph(Char)) {
          PutCell(Char);
        } else if (Char >= 0x20) {
          PutCell(u'?');
          AllShown = false;
        } else {
          AllShown = false;  // other control characters have no effect
        }
    }
  }
  return AllShown;
}

std::string TextGrid::Text() const {
  std::string Out;
  for (unsigned Row = 0; Row < mRows; Row++) {
    for (unsigned Column = 0; Column < mColumns; Column++) {
      AppendUtf8(Out, CharAt(Column, Row));
    }
    Out += '\n';
  }
  return Out;
}

// Trailing blanks are cut here, while Text keeps every row at full width; a blank row gives an
// empty string.
std::string TextGrid::RowText(unsigned Row) const {
  std::string Out;
  unsigned End = mColumns;
  while (End > 0 && CharAt(End - 1, Row) == u' ') {
    End--;
  }
  for (unsigned Column = 0; Column < End; Column++) {
    AppendUtf8(Out, CharAt(Column, Row));
  }
  return Out;
}

// The first byte's high bits tell the length and each later byte carries six bits: 0x20AC becomes
// E2 82 AC.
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
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      AppendUtf8(Out, 0x10000 + ((Unit - 0xD800) << 10) + (Text[I + 1] - 0xDC00));
      I++;
    } else if (Unit >= 0xD800 && Unit <= 0xDFFF) {
      // A surrogate without its partner is replaced alone, and the next unit is judged afresh.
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
    // 9 marks a byte that cannot start a sequence, such as a stray continuation byte; the test
    // below then rejects it.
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
      // Only the lead byte is skipped, so decoding picks up again at the next byte: E2 82 41 gives
      // U+FFFD twice and then "A".
      I++;
      continue;
    }
    I += Extra + 1;
    if (CodePoint >= 0x10000) {
      CodePoint -= 0x10000;
      // 0x1F600 leaves 0xF600 here, which splits into D800 + 3D and DC00 + 200.
      Out += char16_t(0xD800 + (CodePoint >> 10));
      Out += char16_t(0xDC00 + (CodePoint & 0x3FF));
    } else {
      Out += char16_t(CodePoint);
    }
  }
  return Out;
}

}  // namespace kapuhost
