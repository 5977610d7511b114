// Printing through the shell's standard output: colour codes, "^%", positions, HII strings.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "library/globals/UefiGlobals.h"
#include "library/testing/TestSupport.h"
#include "shell/core/console/ConsoleLogger.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace {

using shelltest::ShellTestBed;

class ShellPrintTest : public ::testing::Test {
 protected:
  ShellPrintTest() : Bed({.Columns = 40, .Rows = 10, .Strings = {{1, u"Hello %s%N!"}}}) {}
  std::vector<std::pair<std::string, UINTN>> Pieces() {
    std::vector<std::pair<std::string, UINTN>> Out;
    for (auto &W : Bed.Shell.Writes) Out.push_back({testsupport::Narrow(W.Text), W.Attribute});
    return Out;
  }
  // What reached standard output as runs of one attribute each, however it was split into writes.
  std::vector<std::pair<std::string, UINTN>> Runs() {
    std::vector<std::pair<std::string, UINTN>> Out;
    for (auto &Piece : Pieces()) {
      if (!Out.empty() && Out.back().second == Piece.second) {
        Out.back().first += Piece.first;
      } else {
        Out.push_back(Piece);
      }
    }
    return Out;
  }
  ShellTestBed Bed;
};

using RUNS = std::vector<std::pair<std::string, UINTN>>;
constexpr UINTN kNormal = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLUE);
constexpr UINTN kWhite = EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE);
constexpr UINTN kYellow = EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE);
constexpr UINTN kGreen = EFI_TEXT_ATTR(EFI_LIGHTGREEN, EFI_BLUE);

TEST_F(ShellPrintTest, PlainTextAndPercentSigns) {
  // The formatted text is what the walk sees, so literal percent signs reach it from arguments
  // or from "%%" in the format.
  struct Case {
    const char16_t *Format, *Argument;
    const char *Shown;
  } Cases[] = {
      {u"%s", u"50^% done", "50% done"},  // a caret before a percent sign prints the percent sign
      {u"50^%% done", nullptr, "50% done"},
      {u"%s", u"%Q and %", "%Q and %"},  // no colour code: both characters stay
      {u"^%N|", nullptr, "%N|"},         // a caret makes a colour code literal
      {u"%s", u"a^b", "a^b"},            // a caret alone stays
  };
  for (const Case &C : Cases) {
    Bed.Shell.Writes.clear();
    EXPECT_EQ(ShellLibPrintAt(-1, -1, C.Format, C.Argument), EFI_SUCCESS);
    EXPECT_EQ(Bed.StdOutText(), C.Shown) << C.Shown;
  }
  EXPECT_EQ(Bed.Row(0), "50% done50% done%Q and %%N|a^b");
}

TEST_F(ShellPrintTest, ColourCodesUseTheRememberedBackground) {
  gST->ConOut->SetAttribute(gST->ConOut, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLUE));
  // Codes inside an argument's text act as well.
  EXPECT_EQ(ShellLibPrintAt(-1, -1, u"%H%s%N.%B1%V2", u"a%Eb"), EFI_SUCCESS);
  std::vector<std::pair<std::string, UINTN>> Expected = {
      {"a", 0x1F}, {"b", 0x1E}, {".", 0x17}, {"1", 0x19}, {"2", 0x1A}};
  EXPECT_EQ(Pieces(), Expected);
  EXPECT_EQ(gST->ConOut->Mode->Attribute, 0x17);  // restored at the end
  EXPECT_EQ(Bed.Row(0), "ab.12");
}

// The colour codes are read twice: in the format, where "%N" and its doubled "%%N" both stay for
// the second reading, and in the formatted text, where each one switches the attribute.
TEST_F(ShellPrintTest, ColourCodesInTheFormatAndInTheText) {
  struct Case {
    const char16_t *Format, *First, *Second;
    RUNS Shown;
  } Cases[] = {
      {u"a\nb\r\nc\rd\n", nullptr, nullptr, {{"a\r\nb\r\nc\rd\r\n", kNormal}}},  // line ends as the engine writes them
      {u"x%%Hy%%Nz", nullptr, nullptr, {{"x", kNormal}, {"y", kWhite}, {"z", kNormal}}},
      {u"%5N|%-3H|", nullptr, nullptr, {{"    N|H  |", kNormal}}},  // with a width it is a conversion of its own
      {u"%n%h%e%b%v", nullptr, nullptr, {{"nhebv", kNormal}}},      // lower case: not codes
      {u"%HH%E%N%Vx", nullptr, nullptr, {{"H", kWhite}, {"x", kGreen}}},
      {u"%s", u"a%%%Hb", nullptr, {{"a%%", kNormal}, {"b", kWhite}}},
      {u"%s", u"ab%", nullptr, {{"ab%", kNormal}}},  // a percent sign at the end stays
      {u"%s", u"ab^", nullptr, {{"ab^", kNormal}}},
      {u"%s", u"^^%N", nullptr, {{"^%N", kNormal}}},  // only the caret right before the percent sign goes
      {u"%s", u"%^%E", nullptr, {{"%%E", kNormal}}},
      {u"%s%s", u"%", u"H-", {{"-", kWhite}}},  // a code made of two arguments
      {u"^%%H%s", u"-", nullptr, {{"%H-", kNormal}}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testsupport::Narrow(C.Format));
    Bed.Shell.Writes.clear();
    gST->ConOut->SetAttribute(gST->ConOut, kNormal);
    EXPECT_EQ(ShellLibPrintAt(-1, -1, C.Format, C.First, C.Second), EFI_SUCCESS);
    EXPECT_EQ(Runs(), C.Shown);
    EXPECT_EQ(gST->ConOut->Mode->Attribute, (INT32)kNormal);
  }
}

// Codes, carets and percent signs at every place of a long text, so that none of them depends
// on where the text is split on its way out.
TEST_F(ShellPrintTest, CodesAnywhereInALongText) {
  const std::u16string Tail = u"^%a%Hb^c%%Ed%";
  for (size_t Length = 0; Length <= 600; Length++) {
    SCOPED_TRACE(Length);
    Bed.Shell.Writes.clear();
    gST->ConOut->SetAttribute(gST->ConOut, kNormal);
    std::u16string Text = std::u16string(Length, u'x') + Tail;
    ASSERT_EQ(ShellLibPrintAt(-1, -1, u"%s%V%s", Text.c_str(), u"!"), EFI_SUCCESS);
    RUNS Expected = {{std::string(Length, 'x') + "%a", kNormal}, {"b^c%", kWhite}, {"d%", kYellow}, {"!", kGreen}};
    ASSERT_EQ(Runs(), Expected);
  }
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

// A print shows at most 7,999 characters of formatted text, colour codes counted.
TEST_F(ShellPrintTest, FormattedTextIsCutAt7999Characters) {
  std::u16string Long(9000, u'x');
  EXPECT_EQ(ShellLibPrintAt(-1, -1, u"%s", Long.c_str()), EFI_SUCCESS);
  EXPECT_EQ(Bed.StdOutText(), std::string(7999, 'x'));
  Bed.Shell.Writes.clear();
  EXPECT_EQ(ShellLibPrintAt(-1, -1, u"%H%s", Long.c_str()), EFI_SUCCESS);
  EXPECT_EQ(Bed.StdOutText(), std::string(7997, 'x'));
  Bed.Shell.Writes.clear();
  std::u16string Exact(7998, u'y');
  EXPECT_EQ(ShellLibPrintAt(-1, -1, u"%s%%", Exact.c_str()), EFI_SUCCESS);
  EXPECT_EQ(Bed.StdOutText(), std::string(7998, 'y') + "%");
}

// The first write that fails ends the print: nothing after it is written, and the attribute is
// still restored.
TEST_F(ShellPrintTest, FailedWriteEndsThePrint) {
  static unsigned mWritesLeft;
  static std::vector<std::u16string> mTried;
  mWritesLeft = 1;
  mTried.clear();
  Bed.Shell.WriteFile = [](SHELL_FILE_HANDLE, UINTN *Size, VOID *Buffer) EFIAPI -> EFI_STATUS {
    mTried.push_back(std::u16string((const CHAR16 *)Buffer, *Size / sizeof(CHAR16)));
    if (mWritesLeft == 0) return EFI_DEVICE_ERROR;
    mWritesLeft--;
    return EFI_SUCCESS;
  };
  gST->ConOut->SetAttribute(gST->ConOut, kNormal);
  EXPECT_EQ(ShellLibPrintAt(-1, -1, u"a%Hb%Ec%Nd"), EFI_DEVICE_ERROR);
  EXPECT_EQ(mTried, (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(gST->ConOut->Mode->Attribute, (INT32)kNormal);
}

TEST_F(ShellPrintTest, PositionAndArguments) {
  EXPECT_EQ(ShellLibPrintAt(5, 2, u"%d-%s", 42, u"x"), EFI_SUCCESS);
  EXPECT_EQ(Bed.Row(2), "     42-x");
  EXPECT_EQ(ShellLibPrintAt(-1, 4, u"y"), EFI_SUCCESS);  // one coordinate -1: at the cursor
  EXPECT_EQ(Bed.Row(2), "     42-xy");
  EXPECT_EQ(ShellLibPrintAt(0, 0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

// The position is taken before any text, also for a print with nothing to show; one coordinate
// of -1 leaves the cursor where it is.
TEST_F(ShellPrintTest, PositionWithoutText) {
  EXPECT_EQ(ShellLibPrintAt(3, 1, u""), EFI_SUCCESS);
  EXPECT_EQ(gST->ConOut->Mode->CursorColumn, 3);
  EXPECT_EQ(gST->ConOut->Mode->CursorRow, 1);
  EXPECT_EQ(ShellLibPrintAt(7, -1, u"%H"), EFI_SUCCESS);
  EXPECT_EQ(gST->ConOut->Mode->CursorColumn, 3);
  EXPECT_EQ(ShellLibPrintAt(6, 2, u"%Nz"), EFI_SUCCESS);
  EXPECT_EQ(Bed.Row(2), "      z");
  EXPECT_EQ(Bed.StdOutText(), "z");
}

TEST_F(ShellPrintTest, HiiStrings) {
  EXPECT_EQ(ShellLibPrintHiiAt(-1, -1, nullptr, 1, Bed.HiiHandle, u"you"), EFI_SUCCESS);
  EXPECT_EQ(Bed.StdOutText(), "Hello you!");
  EXPECT_EQ(ShellLibPrintHiiAt(-1, -1, nullptr, 9, Bed.HiiHandle), EFI_DEVICE_ERROR);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST_F(ShellPrintTest, WithoutAShellThereIsNoStandardOutput) {
  BoundShellProtocol = nullptr;
  EXPECT_EQ(ShellLibPrintAt(-1, -1, u"x"), EFI_UNSUPPORTED);
  EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{"standard output without a bound shell"});
  EXPECT_EQ(ShellLibPrintAt(-1, -1, u""), EFI_SUCCESS);  // nothing to write
}

// Printing takes nothing from the pool: with every allocation failing the text, colours and
// all, still reaches the console.
TEST_F(ShellPrintTest, PrintsWhenEveryAllocationFails) {
  gST->ConOut->SetAttribute(gST->ConOut, kNormal);
  std::u16string Long(600, u'x');
  testsupport::FailNextAllocations(~0u);
  EXPECT_EQ(ShellLibPrintAt(2, 1, u"%H%s%N %d", u"ok", 5), EFI_SUCCESS);
  EXPECT_EQ(Bed.Row(1), "  ok 5");
  EXPECT_EQ(ShellLibPrintAt(-1, -1, u"%H%s%N %d", Long.c_str(), 6), EFI_SUCCESS);
  testsupport::FailNextAllocations(0);
  EXPECT_EQ(Runs(), (RUNS{{"ok", kWhite}, {" 5", kNormal}, {std::string(600, 'x'), kWhite}, {" 6", kNormal}}));
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());
}

// A print through the console logger: page break counts the rows of the text however the print
// splits it, and its prompt comes in the middle of a print. The console's OutputString is
// wrapped, so the test sees the text in the order it reached the screen.
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *mScreen = nullptr;
decltype(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL::OutputString) mScreenOutput = nullptr;
std::string mOnScreen;

EFIAPI EFI_STATUS RecordScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  for (const CHAR16 *Walk = String; *Walk != 0; Walk++) mOnScreen.push_back((char)*Walk);
  return mScreenOutput(This, String);
}

class ShellPrintThroughTheLoggerTest : public ::testing::Test {
 protected:
  ShellPrintThroughTheLoggerTest()
      : Bed({.Columns = 20, .Rows = 10, .Strings = {{SHELL_LOGGER_PAGE_BREAK_STRING, u"%N[more]%E"}}}) {}
  void SetUp() override {
    mScreen = gST->ConOut;
    mScreenOutput = mScreen->OutputString;
    mScreen->OutputString = RecordScreen;
    mOnScreen.clear();
    State.ImageHandle = Bed.ImageHandle;
    State.HiiHandle = Bed.HiiHandle;
    State.ExecutionBreak = Bed.Shell.ExecutionBreak;
    State.PageBreakEnabled = TRUE;
    ASSERT_EQ(LoggerInstall(SHELL_LOGGER_SCREEN_COUNT, &State, &Logger), EFI_SUCCESS);
  }
  void TearDown() override {
    EXPECT_EQ(LoggerUninstall(Logger), EFI_SUCCESS);
    mScreen->OutputString = mScreenOutput;
    EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
    EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{});
  }
  ShellTestBed Bed;
  SHELL_CONSOLE_SHELL_STATE State{};
  SHELL_CONSOLE_LOGGER *Logger = nullptr;
};

TEST_F(ShellPrintThroughTheLoggerTest, RowsAreCountedAcrossOnePrint) {
  Bed.Keys("    ");
  std::u16string Lines;
  for (char16_t Letter = u'b'; Letter <= u'm'; Letter++) Lines += u"%Hline " + std::u16string(1, Letter) + u"%N\n";
  std::u16string Long(300, u'x');
  EXPECT_EQ(ShellLibPrintAt(-1, -1, Lines.c_str()), EFI_SUCCESS);
  EXPECT_EQ(ShellLibPrintAt(-1, -1, u"%s\n%s", Long.c_str(), Long.c_str()), EFI_SUCCESS);
  // Nine rows to a page on a ten-row screen, a row being a line or 19 characters of a longer
  // one; the prompt and the key it echoes end their own line.
  auto X = [](size_t Count) { return std::string(Count, 'x'); };
  const std::string Prompt = "[more] \r\n";
  std::string Expected;
  for (char Letter = 'b'; Letter <= 'j'; Letter++) Expected += std::string("line ") + Letter + "\r\n";
  Expected += Prompt + "line k\r\nline l\r\nline m\r\n" + X(6 * 19) + Prompt + X(9 * 19) + Prompt;
  Expected += X(300 - 15 * 19) + "\r\n" + X(8 * 19) + Prompt + X(300 - 8 * 19);
  EXPECT_EQ(mOnScreen, Expected);
  EXPECT_EQ(Logger->RowsSincePause, 7u);
}

}  // namespace
