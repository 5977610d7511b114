// Text grid rules: wrap, scroll, CR/LF/BS, attributes, and the ANSI mirror.
#include <gtest/gtest.h>

#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/Terminal.h"
#include "platform/host/console/TextGrid.h"

namespace kapuhost {
namespace {

TEST(TextGrid, WrapsAtTheLastColumnAndScrollsAtTheLastRow) {
  TextGrid Grid(4, 2);
  Grid.Write(u"abcd");  // exactly one row: the cursor wraps at once
  EXPECT_EQ(Grid.CursorColumn(), 0u);
  EXPECT_EQ(Grid.CursorRow(), 1u);
  Grid.Write(u"efgh");  // ends exactly at the bottom edge: the screen scrolls
  EXPECT_EQ(Grid.Text(), "efgh\n    \n");
  EXPECT_EQ(Grid.CursorRow(), 1u);
  EXPECT_EQ(Grid.ScrollCount(), 1u);
  Grid.Write(u"ij\r\nk");
  EXPECT_EQ(Grid.Text(), "ij  \nk   \n");
}

TEST(TextGrid, ControlCharacters) {
  struct Case {
    const char16_t *Text;
    const char *Screen;
    unsigned Column, Row;
  } Cases[] = {
      {u"ab\rc", "cb   \n     \n     \n", 1, 0},    {u"ab\ncd", "ab   \n  cd \n     \n", 4, 1},  // LF keeps the column
      {u"\bx", "x    \n     \n     \n", 1, 0},                                                   // BS at column 0 stays
      {u"abc\b\bX", "aXc  \n     \n     \n", 2, 0},  // BS moves without erasing
      {u"a\n\n\nb", "     \n     \n b   \n", 2, 2},  // LF on the last row scrolls
  };
  for (const Case &C : Cases) {
    TextGrid Grid(5, 3);
    Grid.Write(C.Text);
    EXPECT_EQ(Grid.Text(), C.Screen) << Utf16ToUtf8(C.Text);
    EXPECT_EQ(Grid.CursorColumn(), C.Column) << Utf16ToUtf8(C.Text);
    EXPECT_EQ(Grid.CursorRow(), C.Row) << Utf16ToUtf8(C.Text);
  }
}

TEST(TextGrid, AttributesStickToCellsAndFillScrolledRows) {
  TextGrid Grid(3, 2);
  Grid.SetAttribute(0x1F);
  Grid.Write(u"a");
  Grid.SetAttribute(0x07);
  Grid.Write(u"b");
  EXPECT_EQ(Grid.AttributeAt(0, 0), 0x1F);
  EXPECT_EQ(Grid.AttributeAt(1, 0), 0x07);
  Grid.SetAttribute(0x40);
  Grid.Write(u"\n\n");
  EXPECT_EQ(Grid.AttributeAt(0, 1), 0x40);  // new bottom row in the current attribute
  Grid.Clear();
  EXPECT_EQ(Grid.AttributeAt(2, 0), 0x40);
  EXPECT_EQ(Grid.CursorColumn(), 0u);
}

TEST(TextGrid, UnshowableCharactersAndUtf8) {
  TextGrid Grid(6, 1);
  EXPECT_FALSE(Grid.Write(u"a\xD800z"));
  EXPECT_EQ(Grid.RowText(0), "a?z");
  EXPECT_TRUE(TextGrid::CanShow(u"\x2500\x00e9\r\n"));
  EXPECT_FALSE(TextGrid::CanShow(u"\x0001"));
  Grid.Clear();
  Grid.Write(u"\x2554\x00e9");
  EXPECT_EQ(Grid.RowText(0), "\xE2\x95\x94\xC3\xA9");
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80\xFF"), std::u16string(u"\xD83D\xDE00\xFFFD"));
}

TEST(AnsiRenderer, DrawsOnlyChangesAndMapsColours) {
  EXPECT_EQ(AnsiAttribute(0x1E), "0;93;44");  // yellow on blue
  EXPECT_EQ(AnsiAttribute(0x04), "0;31;40");  // red on black
  TextGrid Grid(4, 2);
  AnsiRenderer Renderer;
  std::string First = Renderer.Render(Grid, true);
  EXPECT_NE(First.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(Renderer.Render(Grid, true), "");
  Grid.SetCursor(2, 1);
  Grid.Write(u"x");
  EXPECT_EQ(Renderer.Render(Grid, true), "\x1b[2;3H\x1b[0;37;40mx\x1b[2;4H");
  EXPECT_EQ(Renderer.Render(Grid, false), "\x1b[2;4H\x1b[?25l");
}

}  // namespace
}  // namespace kapuhost
