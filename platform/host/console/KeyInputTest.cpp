// Terminal escape-sequence decoding and key-script parsing.
#include <gtest/gtest.h>

#include "platform/host/console/KeyInput.h"

namespace kapuhost {
namespace {

// Checks the terminal decoder, the key-script parser and the plain-input mapping with tables that
// pair an input with the exact result expected. A decoder test feeds bytes, in some cases flushes,
// then takes the keys and compares them through ExpectKeys. Taking also empties the decoder's
// list, so a test that reuses one decoder sees just the keys decoded since its last take. Script
// tests parse into a fresh item list and compare the items or the error text.
constexpr UINT32 kValid = EFI_SHIFT_STATE_VALID;
constexpr UINT32 kCtrl = EFI_LEFT_CONTROL_PRESSED;

// Shift leaves out EFI_SHIFT_STATE_VALID, which ExpectKeys adds, so 0 means a valid shift state
// with no modifier held.
struct Expected {
  UINT16 Scan;
  CHAR16 Char;
  UINT32 Shift;
};

void ExpectKeys(const std::vector<EFI_KEY_DATA> &Keys, std::initializer_list<Expected> Want, const std::string &What) {
  // A wrong count ends this helper before Keys[I] can run past the end, but the calling test goes
  // on, because ASSERT_EQ returns from the function it stands in.
  ASSERT_EQ(Keys.size(), Want.size()) << What;
  size_t I = 0;
  for (const Expected &E : Want) {
    EXPECT_EQ(Keys[I].Key.ScanCode, E.Scan) << What << " key " << I;
    EXPECT_EQ(Keys[I].Key.UnicodeChar, E.Char) << What << " key " << I;
    EXPECT_EQ(Keys[I].KeyState.KeyShiftState, kValid | E.Shift) << What << " key " << I;
    I++;
  }
}

// The xterm modifier parameter is 1 plus a sum of Shift 1, Alt 2 and Ctrl 4: in ESC [1;5A, 5 - 1 =
// 4 gives Ctrl with Up. ESC and the digit 1 are separate literals because a C++ hex escape takes
// in every hex digit after it.
TEST(TerminalKeyDecoder, SequencesTable) {
  struct Case {
    const char *Bytes;
    Expected Key;
  } Cases[] = {
      {"\x1b[A", {SCAN_UP, 0, 0}},
      {"\x1b[B", {SCAN_DOWN, 0, 0}},
      {"\x1b[C", {SCAN_RIGHT, 0, 0}},
      {"\x1b[D", {SCAN_LEFT, 0, 0}},
      {"\x1bOA", {SCAN_UP, 0, 0}},
      {"\x1b[H", {SCAN_HOME, 0, 0}},
      {"\x1b[F", {SCAN_END, 0, 0}},
      {"\x1bOH", {SCAN_HOME, 0, 0}},
      {"\x1b[1~", {SCAN_HOME, 0, 0}},
      {"\x1b[4~", {SCAN_END, 0, 0}},
      {"\x1b[2~", {SCAN_INSERT, 0, 0}},
      {"\x1b[3~", {SCAN_DELETE, 0, 0}},
      {"\x1b[5~", {SCAN_PAGE_UP, 0, 0}},
      {"\x1b[6~", {SCAN_PAGE_DOWN, 0, 0}},
      {"\x1bOP", {SCAN_F1, 0, 0}},
      {"\x1bOS", {SCAN_F4, 0, 0}},
      {"\x1b[15~", {SCAN_F5, 0, 0}},
      {"\x1b[18~", {SCAN_F7, 0, 0}},
      {"\x1b[21~", {SCAN_F10, 0, 0}},
      {"\x1b[24~", {SCAN_F12, 0, 0}},
      {"\x1b[1;5A", {SCAN_UP, 0, kCtrl}},
      {"\x1b[1;2D", {SCAN_LEFT, 0, EFI_LEFT_SHIFT_PRESSED}},
      {"\x1b[3;3~", {SCAN_DELETE, 0, EFI_LEFT_ALT_PRESSED}},
      {"\x7f", {0, CHAR_BACKSPACE, 0}},
      {"\x08", {0, CHAR_BACKSPACE, 0}},
      {"\t", {0, CHAR_TAB, 0}},
      {"\r", {0, CHAR_CARRIAGE_RETURN, 0}},
      {"\n", {0, CHAR_CARRIAGE_RETURN, 0}},
      {"\x03", {0, u'c', kCtrl}},
      {"\x13", {0, u's', kCtrl}},
      {"\x01", {0, u'a', kCtrl}},
      {"\x1a", {0, u'z', kCtrl}},
      {"\x1c", {0, 0x1C, kCtrl}},
      {"\x1b\x03", {0, u'c', kCtrl | EFI_LEFT_ALT_PRESSED}},
      {"\x1bx", {0, u'x', EFI_LEFT_ALT_PRESSED}},
      {"\x1b[Z", {0, CHAR_TAB, EFI_LEFT_SHIFT_PRESSED}},
      {"\x1bO5A", {SCAN_UP, 0, kCtrl}},
      {"\x1b"
       "1",
       {0, u'1', EFI_LEFT_ALT_PRESSED}},
      {"\xC3\xA9", {0, 0xE9, 0}},
      {"q", {0, u'q', 0}},
  };
  for (const Case &C : Cases) {
    TerminalKeyDecoder Decoder;
    Decoder.Feed(C.Bytes);
    // No Flush precedes this, so each sequence must be recognised as complete from its own bytes.
    // Messages start at C.Bytes + 1 to keep the leading raw ESC out of the test output.
    EXPECT_FALSE(Decoder.Pending()) << C.Bytes + 1;
    ExpectKeys(Decoder.Take(), {C.Key}, C.Bytes + 1);
  }
}

TEST(TerminalKeyDecoder, SequenceCutBetweenReadsAndLoneEscape) {
  TerminalKeyDecoder Decoder;
  Decoder.Feed("a\x1b[");
  ExpectKeys(Decoder.Take(), {{0, u'a', 0}}, "before the cut");
  EXPECT_TRUE(Decoder.Pending());
  Decoder.Feed("1");
  // The pieces join to ESC [18~, which is F7; the b after the final ~ belongs to no sequence and
  // comes out as its own key.
  Decoder.Feed("8~b");
  ExpectKeys(Decoder.Take(), {{SCAN_F7, 0, 0}, {0, u'b', 0}}, "after the cut");

  Decoder.Feed("\x1b");
  // More bytes could still turn the ESC into a sequence, so no key may appear before the flush.
  EXPECT_TRUE(Decoder.Take().empty());
  Decoder.Flush();  // the terminal stayed quiet: a lone ESC is the Esc key
  ExpectKeys(Decoder.Take(), {{SCAN_ESC, 0, 0}}, "lone escape");

  Decoder.Feed("\x1b\x1b[A\x1b[99~z");  // Esc, then Up; an unknown sequence is dropped whole
  ExpectKeys(Decoder.Take(), {{SCAN_ESC, 0, 0}, {SCAN_UP, 0, 0}, {0, u'z', 0}}, "escape then up");
  // U+20AC takes the three bytes E2 82 AC. With two of them read the decoder has to wait, or the
  // character would come out broken.
  Decoder.Feed("\xE2\x82");
  EXPECT_TRUE(Decoder.Pending());
  Decoder.Feed("\xAC");
  ExpectKeys(Decoder.Take(), {{0, 0x20AC, 0}}, "UTF-8 cut");
}

// The z added to each case marks where the dropped sequence must end: stopping too early would
// type part of its tail, stopping too late would swallow the z.
TEST(TerminalKeyDecoder, UnknownSequencesAreDroppedWhole) {
  const char *Cases[] = {
      "\x1b[?1;2c",                        // a device-attributes answer
      "\x1b[>0;95;0c",                     // a secondary one
      "\x1b]0;title\x07",                  // an operating-system command ended by BEL
      "\x1b]11;rgb:0000/0000/0000\x1b\\",  // ... and by ESC backslash
      "\x1bP1$r0m\x1b\\",                  // a device-control string
      "\x1b[200~",                         // a paste marker (bracketed paste is never turned on)
      "\x1b[1;2;3A",                       // too many parameters
      "\x1b[ q",                           // an intermediate byte
      "\x1b[99~",
      "\x1bO5x",
  };
  for (const char *Bytes : Cases) {
    TerminalKeyDecoder Decoder;
    Decoder.Feed(std::string(Bytes) + "z");
    Decoder.Flush();
    ExpectKeys(Decoder.Take(), {{0, u'z', 0}}, Bytes + 1);
    EXPECT_TRUE(Decoder.TakeMouse().empty()) << Bytes + 1;
  }
  TerminalKeyDecoder Decoder;
  Decoder.Feed("\x1b[200~ab\x1b[201~");  // what a terminal pastes arrives as typed
  ExpectKeys(Decoder.Take(), {{0, u'a', 0}, {0, u'b', 0}}, "paste");
}

// In the SGR form M is a press and m a release, and the button field adds 32 for motion, 64 for
// the wheel and 16 for Ctrl. The older form sends three bytes, each 32 too high: in #+*, 35, 43
// and 42 give button code 3, column 11 and row 10. Code 3 there is a release that does not tell
// which button, so Button stays 3.
TEST(TerminalKeyDecoder, MouseReportsAreTakenOutWhole) {
  using M = MouseReport;
  struct Case {
    const char *Bytes;
    MouseReport Report;
  } Cases[] = {
      {"\x1b[<0;10;5M", {M::Press, 0, 10, 5}},   {"\x1b[<0;12;5m", {M::Release, 0, 12, 5}},
      {"\x1b[<32;11;5M", {M::Motion, 0, 11, 5}}, {"\x1b[<2;1;1M", {M::Press, 2, 1, 1}},
      {"\x1b[<64;3;3M", {M::Wheel, 0, 3, 3}},    {"\x1b[<16;200;60M", {M::Press, 0, 200, 60}},  // with Ctrl
      {"\x1b[M !!", {M::Press, 0, 1, 1}},        {"\x1b[M#+*", {M::Release, 3, 11, 10}},
  };
  for (const Case &C : Cases) {
    TerminalKeyDecoder Decoder;
    Decoder.Feed(std::string(C.Bytes) + "z");
    ExpectKeys(Decoder.Take(), {{0, u'z', 0}}, C.Bytes + 1);
    std::vector<MouseReport> Reports = Decoder.TakeMouse();
    ASSERT_EQ(Reports.size(), 1u) << C.Bytes + 1;
    EXPECT_EQ(Reports[0], C.Report) << C.Bytes + 1;
  }
  // Cut between reads, and malformed ones (no cell, a cell 0): nothing typed, nothing reported.
  TerminalKeyDecoder Decoder;
  // The cut falls inside the column number: the 1 here and the 0 that starts the next piece must
  // join to column 10.
  Decoder.Feed("\x1b[<0;1");
  EXPECT_TRUE(Decoder.Pending());
  // After the valid report come one with two fields, one with column 0 and one with four fields;
  // the single report expected below shows that these three are discarded.
  Decoder.Feed("0;5M\x1b[<0;5M\x1b[<0;0;3M\x1b[<0;1;2;3M");
  Decoder.Flush();
  EXPECT_TRUE(Decoder.Take().empty());
  std::vector<MouseReport> Reports = Decoder.TakeMouse();
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0], (MouseReport{M::Press, 0, 10, 5}));
}

// With the flag set, ESC 1 is F1, where the default decoder gives Alt with 1. The last three cases
// show that ordinary sequences, Alt with a character outside the VT100+ set and control bytes keep
// their meaning.
TEST(TerminalKeyDecoder, Vt100PlusKeys) {
  struct Case {
    const char *Bytes;
    Expected Key;
  } Cases[] = {
      {"\x1b"
       "1",
       {SCAN_F1, 0, 0}},
      {"\x1b"
       "9",
       {SCAN_F9, 0, 0}},
      {"\x1b"
       "0",
       {SCAN_F10, 0, 0}},
      {"\x1b!", {SCAN_F11, 0, 0}},
      {"\x1b@", {SCAN_F12, 0, 0}},
      {"\x1bh", {SCAN_HOME, 0, 0}},
      {"\x1bk", {SCAN_END, 0, 0}},
      {"\x1b+", {SCAN_INSERT, 0, 0}},
      {"\x1b-", {SCAN_DELETE, 0, 0}},
      {"\x1b?", {SCAN_PAGE_UP, 0, 0}},
      {"\x1b/", {SCAN_PAGE_DOWN, 0, 0}},
      {"\x1b[A", {SCAN_UP, 0, 0}},
      {"\x1bx", {0, u'x', EFI_LEFT_ALT_PRESSED}},
      {"\x03", {0, u'c', kCtrl}},
  };
  for (const Case &C : Cases) {
    TerminalKeyDecoder Decoder(true);
    Decoder.Feed(C.Bytes);
    Decoder.Flush();
    ExpectKeys(Decoder.Take(), {C.Key}, C.Bytes + 1);
  }
}

// Names are matched in either case, hence the mixed spelling. The backslash before the first
// newline joins the lines, so q directly follows the brace key, and the newline after q is an
// Enter key.
TEST(KeyScript, ParsesKeysWaitsAndComments) {
  std::vector<KeyScriptItem> Items;
  std::string Error;
  ASSERT_TRUE(
      ParseKeyScript("ls{ENTER}{wait 250}{ESC}{F7}{CTRL-C}{ALT-x}{#note}{LBRACE}\\\nq\n{U+0013}{u+00e9}", Items, Error))
      << Error;
  std::vector<EFI_KEY_DATA> Keys;
  std::vector<uint64_t> Waits;
  for (const KeyScriptItem &Item : Items) {
    if (Item.Type == KeyScriptItem::Kind::Wait) {
      Waits.push_back(Item.WaitMs);
    } else {
      Keys.push_back(Item.Key);
    }
  }
  EXPECT_EQ(Waits, std::vector<uint64_t>{250});
  // Index 3 comes after l, s and Enter, so the pause has kept its place among the keys.
  EXPECT_EQ(Items[3].Type, KeyScriptItem::Kind::Wait);
  ExpectKeys(Keys,
             {{0, u'l', 0},
              {0, u's', 0},
              {0, CHAR_CARRIAGE_RETURN, 0},
              {SCAN_ESC, 0, 0},
              {SCAN_F7, 0, 0},
              {0, u'c', kCtrl},
              {0, u'x', EFI_LEFT_ALT_PRESSED},
              {0, u'{', 0},
              {0, u'q', 0},
              {0, CHAR_CARRIAGE_RETURN, 0},
              {0, 0x13, 0},
              {0, 0xE9, 0}},
             "script");
}

TEST(KeyScript, DumpsAndMouseSteps) {
  std::vector<KeyScriptItem> Items;
  std::string Error;
  ASSERT_TRUE(ParseKeyScript("{DUMP Out/A b.txt}{MOUSE 3,0}{MOUSE-DOWN -1, 2}{mouse-up 0,+4}x", Items, Error)) << Error;
  ASSERT_EQ(Items.size(), 5u);
  EXPECT_EQ(Items[0].Type, KeyScriptItem::Kind::Dump);
  EXPECT_EQ(Items[0].DumpPath, "Out/A b.txt");  // the host path as written, case and blanks kept
  struct {
    int Columns, Rows;
    MouseStep::ButtonKind Button;
  } Steps[] = {{3, 0, MouseStep::Keep}, {-1, 2, MouseStep::Down}, {0, 4, MouseStep::Up}};
  for (int I = 0; I < 3; I++) {
    const KeyScriptItem &Item = Items[size_t(I) + 1];
    EXPECT_EQ(Item.Type, KeyScriptItem::Kind::Mouse) << I;
    EXPECT_EQ(Item.Mouse.Columns, Steps[I].Columns) << I;
    EXPECT_EQ(Item.Mouse.Rows, Steps[I].Rows) << I;
    EXPECT_EQ(Item.Mouse.LeftButton, Steps[I].Button) << I;
  }
  EXPECT_EQ(Items[4].Type, KeyScriptItem::Kind::Key);
}

// The letter is folded to lower case and counted from a: c is 0x63, and 0x63 - 0x61 + 1 = 3, the
// same for C. The digit 1 falls outside a to z and passes unchanged.
TEST(Keys, PlainInputSeesControlCharacters) {
  struct Case {
    CHAR16 Char;
    UINT32 Shift;
    CHAR16 Plain;
  } Cases[] = {
      {u'c', kValid | kCtrl, 3},
      {u'C', kValid | kCtrl, 3},
      {u's', kValid | kCtrl, 19},
      {u'z', kValid | EFI_RIGHT_CONTROL_PRESSED, 26},
      {u'a', kValid | kCtrl | EFI_LEFT_ALT_PRESSED, 1},
      {u'1', kValid | kCtrl, u'1'},                 // not a letter
      {u'c', kValid | EFI_LEFT_ALT_PRESSED, u'c'},  // no Ctrl
      {u'c', kCtrl, u'c'},                          // shift state not valid
      {0x13, kValid, 0x13},
  };
  for (const Case &C : Cases) {
    EFI_KEY_DATA Key{};
    Key.Key.UnicodeChar = C.Char;
    Key.KeyState.KeyShiftState = C.Shift;
    EXPECT_EQ(PlainKey(Key).UnicodeChar, C.Plain) << int(C.Char) << " " << C.Shift;
  }
}

// Messages are compared in full, so a new wording in the parser has to be repeated here. U+10000
// fails by its five digits, D800 is a surrogate half, and CTRL-1 and MOUSE-LEFT match no form and
// end as unknown names.
TEST(KeyScript, ReportsFaultsWithTheLine) {
  struct Case {
    const char *Script;
    const char *Error;
  } Cases[] = {
      {"ab\n{NOPE}", "line 2: unknown key {NOPE}"},
      {"{WAIT x}", "line 1: {WAIT n} needs a number of milliseconds"},
      {"a\nb\n{ESC", "line 3: '{' without '}' (write {LBRACE} for a brace)"},
      {"{CTRL-1}", "line 1: unknown key {CTRL-1}"},
      {"{U+}", "line 1: {U+XXXX} needs a character from U+0001 to U+FFFF"},
      {"{U+D800}", "line 1: {U+XXXX} needs a character from U+0001 to U+FFFF"},
      {"{U+10000}", "line 1: {U+XXXX} needs a character from U+0001 to U+FFFF"},
      {"{U+0000}", "line 1: {U+XXXX} needs a character from U+0001 to U+FFFF"},
      {"{U+00G1}", "line 1: {U+XXXX} needs a character from U+0001 to U+FFFF"},
      {"{DUMP  }", "line 1: {DUMP FILE} needs a file name"},
      {"{MOUSE 1}", "line 1: {MOUSE dx,dy} needs two whole numbers of text cells"},
      {"{MOUSE-DOWN x,1}", "line 1: {MOUSE-DOWN dx,dy} needs two whole numbers of text cells"},
      {"{MOUSE-LEFT 1,1}", "line 1: unknown key {MOUSE-LEFT 1,1}"},
  };
  for (const Case &C : Cases) {
    std::vector<KeyScriptItem> Items;
    std::string Error;
    EXPECT_FALSE(ParseKeyScript(C.Script, Items, Error)) << C.Script;
    EXPECT_EQ(Error, C.Error);
  }
}

}  // namespace
}  // namespace kapuhost
