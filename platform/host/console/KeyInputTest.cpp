// Terminal escape-sequence decoding and key-script parsing.
#include <gtest/gtest.h>

#include "platform/host/console/KeyInput.h"

namespace kapuhost {
namespace {

constexpr UINT32 kValid = EFI_SHIFT_STATE_VALID;
constexpr UINT32 kCtrl = EFI_LEFT_CONTROL_PRESSED;

struct Expected {
  UINT16 Scan;
  CHAR16 Char;
  UINT32 Shift;
};

void ExpectKeys(const std::vector<EFI_KEY_DATA> &Keys, std::initializer_list<Expected> Want, const std::string &What) {
  ASSERT_EQ(Keys.size(), Want.size()) << What;
  size_t I = 0;
  for (const Expected &E : Want) {
    EXPECT_EQ(Keys[I].Key.ScanCode, E.Scan) << What << " key " << I;
    EXPECT_EQ(Keys[I].Key.UnicodeChar, E.Char) << What << " key " << I;
    EXPECT_EQ(Keys[I].KeyState.KeyShiftState, kValid | E.Shift) << What << " key " << I;
    I++;
  }
}

TEST(TerminalKeyDecoder, SequencesTable) {
  struct Case {
    const char *Bytes;
    Expected Key;
  } Cases[] = {
      {"\x1b[A", {SCAN_UP, 0, 0}},          {"\x1b[B", {SCAN_DOWN, 0, 0}},
      {"\x1b[C", {SCAN_RIGHT, 0, 0}},       {"\x1b[D", {SCAN_LEFT, 0, 0}},
      {"\x1bOA", {SCAN_UP, 0, 0}},          {"\x1b[H", {SCAN_HOME, 0, 0}},
      {"\x1b[F", {SCAN_END, 0, 0}},         {"\x1bOH", {SCAN_HOME, 0, 0}},
      {"\x1b[1~", {SCAN_HOME, 0, 0}},       {"\x1b[4~", {SCAN_END, 0, 0}},
      {"\x1b[2~", {SCAN_INSERT, 0, 0}},     {"\x1b[3~", {SCAN_DELETE, 0, 0}},
      {"\x1b[5~", {SCAN_PAGE_UP, 0, 0}},    {"\x1b[6~", {SCAN_PAGE_DOWN, 0, 0}},
      {"\x1bOP", {SCAN_F1, 0, 0}},          {"\x1bOS", {SCAN_F4, 0, 0}},
      {"\x1b[15~", {SCAN_F5, 0, 0}},        {"\x1b[18~", {SCAN_F7, 0, 0}},
      {"\x1b[21~", {SCAN_F10, 0, 0}},       {"\x1b[24~", {SCAN_F12, 0, 0}},
      {"\x1b[1;5A", {SCAN_UP, 0, kCtrl}},   {"\x1b[1;2D", {SCAN_LEFT, 0, EFI_LEFT_SHIFT_PRESSED}},
      {"\x1b[3;3~", {SCAN_DELETE, 0, EFI_LEFT_ALT_PRESSED}},
      {"\x7f", {0, CHAR_BACKSPACE, 0}},     {"\x08", {0, CHAR_BACKSPACE, 0}},
      {"\t", {0, CHAR_TAB, 0}},             {"\r", {0, CHAR_CARRIAGE_RETURN, 0}},
      {"\n", {0, CHAR_CARRIAGE_RETURN, 0}}, {"\x03", {0, 3, kCtrl}},
      {"\x13", {0, 19, kCtrl}},             {"\x1bx", {0, u'x', EFI_LEFT_ALT_PRESSED}},
      {"\xC3\xA9", {0, 0xE9, 0}},           {"q", {0, u'q', 0}},
  };
  for (const Case &C : Cases) {
    TerminalKeyDecoder Decoder;
    Decoder.Feed(C.Bytes);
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
  Decoder.Feed("8~b");
  ExpectKeys(Decoder.Take(), {{SCAN_F7, 0, 0}, {0, u'b', 0}}, "after the cut");

  Decoder.Feed("\x1b");
  EXPECT_TRUE(Decoder.Take().empty());
  Decoder.Flush();  // the terminal stayed quiet: a lone ESC is the Esc key
  ExpectKeys(Decoder.Take(), {{SCAN_ESC, 0, 0}}, "lone escape");

  Decoder.Feed("\x1b\x1b[A\x1b[99~z");  // Esc, then Up; an unknown sequence is dropped whole
  ExpectKeys(Decoder.Take(), {{SCAN_ESC, 0, 0}, {SCAN_UP, 0, 0}, {0, u'z', 0}}, "escape then up");
  Decoder.Feed("\xE2\x82");
  EXPECT_TRUE(Decoder.Pending());
  Decoder.Feed("\xAC");
  ExpectKeys(Decoder.Take(), {{0, 0x20AC, 0}}, "UTF-8 cut");
}

TEST(KeyScript, ParsesKeysWaitsAndComments) {
  std::vector<KeyScriptItem> Items;
  std::string Error;
  ASSERT_TRUE(ParseKeyScript("ls{ENTER}{wait 250}{ESC}{F7}{CTRL-C}{ALT-x}{#note}{LBRACE}\\\nq\n", Items, Error))
      << Error;
  std::vector<EFI_KEY_DATA> Keys;
  std::vector<uint64_t> Waits;
  for (const KeyScriptItem &Item : Items) {
    if (Item.IsWait) {
      Waits.push_back(Item.WaitMs);
    } else {
      Keys.push_back(Item.Key);
    }
  }
  EXPECT_EQ(Waits, std::vector<uint64_t>{250});
  EXPECT_TRUE(Items[3].IsWait);
  ExpectKeys(Keys,
             {{0, u'l', 0},
              {0, u's', 0},
              {0, CHAR_CARRIAGE_RETURN, 0},
              {SCAN_ESC, 0, 0},
              {SCAN_F7, 0, 0},
              {0, 3, kCtrl},
              {0, u'x', EFI_LEFT_ALT_PRESSED},
              {0, u'{', 0},
              {0, u'q', 0},
              {0, CHAR_CARRIAGE_RETURN, 0}},
             "script");
}

TEST(KeyScript, ReportsFaultsWithTheLine) {
  struct Case {
    const char *Script;
    const char *Error;
  } Cases[] = {
      {"ab\n{NOPE}", "line 2: unknown key {NOPE}"},
      {"{WAIT x}", "line 1: {WAIT n} needs a number of milliseconds"},
      {"a\nb\n{ESC", "line 3: '{' without '}' (write {LBRACE} for a brace)"},
      {"{CTRL-1}", "line 1: unknown key {CTRL-1}"},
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
