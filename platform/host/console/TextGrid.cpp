// Console text grid rules.
#include "platform/host/console/TextGrid.h"

#include <algorithm>

#include "platform/host/common/Utf8Text.h"

namespace kapuhost {

void TextGrid::Resize(unsigned Columns, unsigned Rows) {
  mColumns = Columns;
  mRows = Rows;
  mChars.assign(size_t(Columns) * Rows, u' ');
  mAttributes.assign(size_t(Columns) * Rows, mAttribute);
  mColumn = mRow = 0;
}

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

void TextGrid::LineFeed() {
  if (mRow + 1 < mRows) {
    mRow++;
    return;
  }
  // Scroll up one row; the new bottom row is blank in the current attribute.
  std::copy(mChars.begin() + mColumns, mChars.end(), mChars.begin());
  std::copy(mAttributes.begin() + mColumns, mAttributes.end(), mAttributes.begin());
  std::fill(mChars.end() - mColumns, mChars.end(), u' ');
  std::fill(mAttributes.end() - mColumns, mAttributes.end(), mAttribute);
  mScrolls++;
}

void TextGrid::PutCell(char16_t Char) {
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
        if (mColumn > 0) {
          mColumn--;
        }
        break;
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

std::string TextGrid::AttributeText() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string Out;
  Out.reserve(size_t(mRows) * (2 * mColumns + 1));
  for (unsigned Row = 0; Row < mRows; Row++) {
    for (unsigned Column = 0; Column < mColumns; Column++) {
      uint8_t Attribute = AttributeAt(Column, Row);
      Out += kHex[Attribute >> 4];
      Out += kHex[Attribute & 15];
    }
    Out += '\n';
  }
  return Out;
}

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

}  // namespace kapuhost
