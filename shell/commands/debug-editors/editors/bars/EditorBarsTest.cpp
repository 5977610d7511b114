// The bars' pure rules: which names the editors take, the two forms of a Ctrl-letter key, and
// the bar colours.
#include <gtest/gtest.h>

#include "shell/commands/debug-editors/editors/bars/EditorBars.h"

namespace {

// Each name goes through EditorIsValidFileName, which limits the length of the last component only
// but checks the characters of the whole name.
TEST(EditorBarsTest, TakesOnlyNamesAFileCanHave) {
  // 255 characters is the longest component accepted. With "fs0:" in front the whole name has 259
  // and still passes.
  const std::u16string LongLeaf(255, u'n');
  const struct {
    std::u16string Name;
    bool Valid;
  } Cases[] = {
      {u"a.txt", true},
      {u"fs0:\\dir\\name.txt", true},
      {u"fs0:" + LongLeaf, true},
      {u"fs0:" + LongLeaf + u"n", false},  // a last component of 256 characters
      {u"", false},
      {u"dir\\", false},
      {u"fs0:", false},
      {u"a|b", false},
      {u"a*b", false},
      {u"a?b", false},
      {u"a\"b", false},
      {u"a<b", false},
      {u"a>b", false},
      {u"a/b", false},
      {u"a\tb", false},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(EditorIsValidFileName(Case.Name.c_str()) != FALSE, Case.Valid) << (int)Case.Name.size();
  }
}

// The first form is a control character without modifier bits: 0x13 is 19, and S is the 19th
// letter. The second is the plain letter, in either case, with a Ctrl bit set.
TEST(EditorBarsTest, CtrlLettersComeInTwoFormsAndCtrlShiftIsNeither) {
  auto Key = [](CHAR16 Char, UINT32 Shift) {
    // Zeroing leaves ScanCode at 0, without which no key counts as a Ctrl-letter.
    EFI_KEY_DATA Data = {};
    Data.Key.UnicodeChar = Char;
    Data.KeyState.KeyShiftState = Shift;
    return Data;
  };
  const UINT32 Valid = EFI_SHIFT_STATE_VALID;
  EXPECT_TRUE(EditorIsCtrlLetter(Key(0x13, 0), u'S'));
  EXPECT_TRUE(EditorIsCtrlLetter(Key(0x13, Valid), u'S'));
  EXPECT_TRUE(EditorIsCtrlLetter(Key(u's', Valid | EFI_LEFT_CONTROL_PRESSED), u'S'));
  EXPECT_TRUE(EditorIsCtrlLetter(Key(u'S', Valid | EFI_RIGHT_CONTROL_PRESSED), u'S'));
  EXPECT_FALSE(EditorIsCtrlLetter(Key(u's', Valid | EFI_LEFT_CONTROL_PRESSED | EFI_LEFT_SHIFT_PRESSED), u'S'));
  EXPECT_FALSE(EditorIsCtrlLetter(Key(u's', Valid | EFI_LEFT_ALT_PRESSED), u'S'));
  EXPECT_FALSE(EditorIsCtrlLetter(Key(u's', Valid), u'S'));
}

TEST(EditorBarsTest, BarsSwapTheConsoleColours) {
  EXPECT_EQ(EditorBarAttribute(0x07), 0x70u);
  EXPECT_EQ(EditorBarAttribute(0x1E), 0x61u);  // after cls 1 14
  EXPECT_EQ(EditorBarAttribute(0x0F), 0x70u);  // the bright bit does not become a blink
}

// At 248 counts and 80 columns a screen is 248 x 50 = 12400 counts, so one cell takes 155.
TEST(EditorBarsTest, PointerMovementBecomesCellsWithoutDividingByZeroOrOverflowing) {
  const struct {
    const char *Why;
    INT32 Movement;
    UINTN Cells;
    UINT64 Resolution;
    INT64 Expected;
  } Cases[] = {
      {"nine cells of an 80-column screen at 248 counts/mm", 9 * (248 * 50 / 80), 80, 248, 9},
      {"less than a cell is kept for later", 100, 80, 248, 0},
      {"backwards", -2 * (248 * 50 / 80), 80, 248, -2},
      {"a resolution of 0 is taken as 1", 50, 80, 0, 80},
      {"the largest movement at many cells", 0x7FFFFFFF, 1000, 1, (INT64)0x7FFFFFFF * 1000 / 50},
      {"a resolution beyond 32 bits", 1000, 80, 1ull << 40, 0},
  };
  for (const auto &Case : Cases) {
    // A fresh accumulator for each case keeps one remainder from changing the next result.
    INT64 Accumulator = 0;
    EXPECT_EQ(EditorPointerCells(&Accumulator, Case.Movement, Case.Cells, Case.Resolution), Case.Expected) << Case.Why;
  }
  INT64 Accumulator = 0;
  // 100 counts are less than 155, so they yield no cell and stay in the accumulator; 55 more make
  // exactly one.
  EditorPointerCells(&Accumulator, 100, 80, 248);
  EXPECT_EQ(EditorPointerCells(&Accumulator, 55, 80, 248), 1) << "the rest adds up to a cell";
}

}  // namespace
