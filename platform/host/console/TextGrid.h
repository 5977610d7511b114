// The console's text grid: cells of (character, attribute), a cursor and the UEFI output rules
// (wrap at the last column, scroll on a line feed at the last row, CR/LF/BS). Pure model; the
// console protocol and the terminal renderer sit on top of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kapuhost {

class TextGrid {
 public:
  TextGrid(unsigned Columns = 80, unsigned Rows = 25) { Resize(Columns, Rows); }

  // New size: every cell blank in the current attribute, cursor at (0, 0).
  void Resize(unsigned Columns, unsigned Rows);
  void Clear();
  // Writes text by the console rules; returns false when some character had no glyph (it is
  // shown as '?').
  bool Write(std::u16string_view Text);
  // True when every character of Text can be shown.
  static bool CanShow(std::u16string_view Text);
  bool SetCursor(unsigned Column, unsigned Row);

  void SetAttribute(uint8_t Attribute) { mAttribute = Attribute; }
  uint8_t Attribute() const { return mAttribute; }
  unsigned Columns() const { return mColumns; }
  unsigned Rows() const { return mRows; }
  unsigned CursorColumn() const { return mColumn; }
  unsigned CursorRow() const { return mRow; }
  char16_t CharAt(unsigned Column, unsigned Row) const { return mChars[Row * mColumns + Column]; }
  uint8_t AttributeAt(unsigned Column, unsigned Row) const { return mAttributes[Row * mColumns + Column]; }
  // Number of times the grid scrolled up since it was created (the renderer repaints on change).
  uint64_t ScrollCount() const { return mScrolls; }

  // Rows lines of exactly Columns characters, UTF-8, each ended by '\n'.
  std::string Text() const;
  // The attributes: Rows lines of two upper-case hexadecimal digits per cell, each ended by '\n'.
  std::string AttributeText() const;
  // One row without its trailing blanks.
  std::string RowText(unsigned Row) const;

 private:
  void PutCell(char16_t Char);
  void LineFeed();

  unsigned mColumns = 0, mRows = 0, mColumn = 0, mRow = 0;
  uint8_t mAttribute = 0x07;
  uint64_t mScrolls = 0;
  std::vector<char16_t> mChars;
  std::vector<uint8_t> mAttributes;
};

}  // namespace kapuhost
