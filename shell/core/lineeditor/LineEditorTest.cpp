// The line editor over kapu-host's console, driven by key scripts.
#include <gtest/gtest.h>

#include <string>

#include "library/globals/UefiGlobals.h"
#include "library/testing/TestSupport.h"
#include "shell/core/console/ConsoleLogger.h"
#include "shell/core/lineeditor/LineEditor.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace {

using shelltest::ShellTestBed;

class LineEditorTest : public ::testing::Test {
 protected:
  explicit LineEditorTest(unsigned Columns = 20, unsigned Rows = 10)
      : Bed({.Columns = Columns, .Rows = Rows, .Strings = {{6, u"%NPress ENTER to continue:%E"}}}) {
    LineEditorInit(&Editor, nullptr, Bed.HiiHandle);
  }
  void TearDown() override {
    LineEditorFreeHistory(&Editor);
    EXPECT_EQ(shelltest::LiveFileLists(), 0u);
    EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
    EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{});
  }
  std::u16string Read(const std::string &Keys, UINTN Bytes = 256) {
    Bed.Keys(Keys);
    CHAR16 Buffer[128] = {};
    UINTN Size = Bytes;
    EFI_STATUS Status = LineEditorRead(&Editor, &Size, Buffer);
    EXPECT_EQ(Status, EFI_SUCCESS);
    EXPECT_EQ(Buffer[Size / 2], 0);  // terminated after the counted characters
    return std::u16string(Buffer, Size / 2);
  }
  void Prompt(const char16_t *Text) { gST->ConOut->OutputString(gST->ConOut, (CHAR16 *)Text); }

  ShellTestBed Bed;
  SHELL_LINE_EDITOR_STATE Editor{};
};

TEST_F(LineEditorTest, EditingKeys) {
  struct Case {
    const char *Keys;
    const char16_t *Line;
  } Cases[] = {
      {"abc{LEFT}{LEFT}X", u"aXbc"},
      {"abc{HOME}X", u"Xabc"},
      {"abc{HOME}{END}X", u"abcX"},
      {"abc{LEFT}{BS}", u"ac"},
      {"abc{HOME}{DEL}", u"bc"},
      {"abc{END}{DEL}{HOME}{BS}{LEFT}", u"abc"},  // nothing to delete or move over
      {"a{RIGHT}{RIGHT}b", u"ab"},
      {"abc{INS}{HOME}XY", u"XYc"},     // overwrite
      {"abc{INS}{HOME}XYZW", u"XYZW"},  // overwriting past the end appends
      {"abc{ESC}d", u"d"},
      {"a{CTRL-A}b", u"ab"},  // control characters are ignored
  };
  for (const Case &C : Cases) {
    Editor.InsertMode = TRUE;
    gST->ConOut->ClearScreen(gST->ConOut);
    Prompt(u">");
    EXPECT_EQ(Read(std::string(C.Keys) + "{ENTER}"), C.Line) << C.Keys;
    EXPECT_EQ(Bed.Row(0), ">" + std::string(C.Line, C.Line + std::char_traits<char16_t>::length(C.Line))) << C.Keys;
    EXPECT_EQ(gST->ConOut->Mode->CursorRow, 1) << C.Keys;  // Enter ends the line
  }
}

TEST_F(LineEditorTest, InsertModeSurvivesBetweenReads) {
  Read("{INS}x{ENTER}");
  EXPECT_FALSE(Editor.InsertMode);
  EXPECT_EQ(Read("ab{HOME}c{ENTER}"), u"cb");
}

TEST_F(LineEditorTest, WrapsAtTheLastColumn) {
  Prompt(u"0123456789");
  EXPECT_EQ(Read("abcdefghijklmno{HOME}X{ENTER}"), u"Xabcdefghijklmno");
  EXPECT_EQ(Bed.Row(0), "0123456789Xabcdefghi");
  EXPECT_EQ(Bed.Row(1), "jklmno");
  gST->ConOut->ClearScreen(gST->ConOut);
  Prompt(u"0123456789");
  Bed.Keys("abcdefghij{LEFT}{RIGHT}{ENTER}");  // the cursor crosses the row boundary both ways
  CHAR16 Buffer[64];
  UINTN Size = sizeof Buffer;
  ASSERT_EQ(LineEditorRead(&Editor, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Bed.Row(0), "0123456789abcdefghij");
  EXPECT_EQ(gST->ConOut->Mode->CursorRow, 2);
}

TEST_F(LineEditorTest, ScreenScrollsUnderALongLine) {
  for (int I = 0; I < 9; I++) Prompt(u"\r\n");
  Prompt(u"> ");  // last row
  EXPECT_EQ(Read("abcdefghijklmnopqrstuvwxyz{HOME}X{ENTER}"), u"Xabcdefghijklmnopqrstuvwxyz");
  // The typed text scrolled the screen once; Home still reaches the line's start.
  EXPECT_EQ(Bed.Row(7), "> Xabcdefghijklmnopq");
  EXPECT_EQ(Bed.Row(8), "rstuvwxyz");
}

TEST_F(LineEditorTest, LineEndingExactlyAtTheBottomRight) {
  for (int I = 0; I < 9; I++) Prompt(u"\r\n");
  Prompt(u"> ");
  EXPECT_EQ(Read("abcdefghijklmnopqr{HOME}{DEL}{ENTER}"), u"bcdefghijklmnopqr");  // 2 + 18 cells: a full row
  std::vector<std::string> Screen = Bed.Screen();
  std::string Joined;
  for (const std::string &Row : Screen) Joined += Row + "|";
  EXPECT_NE(Joined.find("> bcdefghijklmnopqr|"), std::string::npos) << Joined;
  EXPECT_EQ(Joined.find("> abc"), std::string::npos) << Joined;
}

TEST_F(LineEditorTest, FullLine) {
  // 10 bytes: at most 4 characters.
  EXPECT_EQ(Read("abcdef{ENTER}", 10), u"abcd");
  Editor.InsertMode = FALSE;
  EXPECT_EQ(Read("abcdX{ENTER}", 10), u"abcd");        // overwriting at the end is ignored
  EXPECT_EQ(Read("abcd{LEFT}X{ENTER}", 10), u"abcX");  // inside the line it overwrites
  Editor.InsertMode = TRUE;
  EXPECT_EQ(Read("abcd{HOME}X{ENTER}", 10), u"abcd");  // inserting into a full line is ignored
  CHAR16 Small[2];
  UINTN Size = 3;
  EXPECT_EQ(LineEditorRead(&Editor, &Size, Small), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 4u);
}

TEST_F(LineEditorTest, History) {
  EXPECT_EQ(Read("ab{UP}{DOWN}{ENTER}"), u"ab");  // with an empty history nothing changes
  struct Case {
    const char *Keys;
    const char16_t *Line;
  } Cases[] = {
      {"{UP}", u"three"},  // the newest
      {"{DOWN}", u"one"},  // the oldest
      {"xyz{UP}{UP}{DOWN}", u"three"},
      {"{UP}{UP}{UP}{UP}", u"three"},  // past the oldest: the newest again
      {"{DOWN}{DOWN}{DOWN}{DOWN}", u"one"},
  };
  for (const Case &C : Cases) {
    LineEditorFreeHistory(&Editor);
    Read("one{ENTER}");
    Read("two{ENTER}");
    Read("three{ENTER}");
    EXPECT_EQ(Read(std::string(C.Keys) + "{ENTER}"), C.Line) << C.Keys;
    EXPECT_EQ(Editor.HistoryCount, 4u);
  }
  EXPECT_EQ(Read("{ENTER}"), u"");
  EXPECT_EQ(Editor.HistoryCount, 4u);  // empty lines are not remembered
}

TEST_F(LineEditorTest, HistoryKeepsThirtyTwoLines) {
  for (int I = 1; I <= 33; I++) Read("l" + std::to_string(I) + "{ENTER}");
  EXPECT_EQ(Editor.HistoryCount, 32u);
  EXPECT_EQ(Read("{DOWN}{ENTER}"), u"l2");
}

TEST_F(LineEditorTest, RecalledLineIsCutToFit) {
  Read("abcdefgh{ENTER}");
  EXPECT_EQ(Read("{UP}{ENTER}", 10), u"abcd");
}

TEST_F(LineEditorTest, F7ListsTheHistory) {
  Read("ls{ENTER}");
  Read("cd fs0:\\efi{ENTER}");
  Read("echo x{ENTER}");
  Bed.Shell.Writes.clear();
  EXPECT_EQ(Read("ab{F7}"), u"");
  EXPECT_EQ(Bed.StdOutText(), "\r\n 1. ls\r\n 2. cd fs0:\\efi\r\n 3. echo x\r\n");
}

TEST_F(LineEditorTest, F7PausesWhenTheScreenIsFull) {
  for (int I = 1; I <= 12; I++) Read("c" + std::to_string(I) + "{ENTER}");
  Bed.Shell.Writes.clear();
  EXPECT_EQ(Read("{F7}{ENTER}"), u"");
  std::string Text = Bed.StdOutText();
  size_t Pause = Text.find("Press ENTER to continue:");
  ASSERT_NE(Pause, std::string::npos);
  EXPECT_EQ(Text.find("Press ENTER", Pause + 1), std::string::npos);
  EXPECT_NE(Text.find(" 9. c9"), std::string::npos);
  EXPECT_LT(Text.find(" 9. c9"), Pause);  // nine one-row entries fill a ten-row screen
  EXPECT_GT(Text.find("10. c10"), Pause);
}

// Console input standing in for a file (redirected input, "-noconsolein"): the lines of the
// file are read, and once it has no more keys every read ends at once with the error and an
// empty line, instead of waiting for a key that cannot come.
TEST_F(LineEditorTest, InputFromAFileThatRunsOut) {
  struct Case {
    const char *Name;
    std::u16string Content;  // after the byte-order mark
    std::vector<std::u16string> Lines;
  } Cases[] = {
      {"empty", u"", {}},
      {"two lines", u"ls\rcd x\r", {u"ls", u"cd x"}},
      {"no final Enter", u"ls\rabc", {u"ls"}},  // a line the input ends inside is no line
  };
  for (const Case &C : Cases) {
    LineEditorFreeHistory(&Editor);
    shelltest::ConsoleInputFromText Input(C.Content);
    ASSERT_TRUE(Input.Ready());
    UINTN Size = 0;
    for (const std::u16string &Line : C.Lines) {
      CHAR16 Buffer[64] = {};
      Size = sizeof Buffer;
      EXPECT_EQ(LineEditorRead(&Editor, &Size, Buffer), EFI_SUCCESS) << C.Name;
      EXPECT_EQ(std::u16string(Buffer, Size / 2), Line) << C.Name;
    }
    for (int Again = 0; Again < 2; Again++) {
      CHAR16 Buffer[64];
      for (CHAR16 &Unit : Buffer) Unit = u'#';
      Size = sizeof Buffer;
      EXPECT_EQ(LineEditorRead(&Editor, &Size, Buffer), EFI_DEVICE_ERROR) << C.Name;
      EXPECT_EQ(Size, 0u) << C.Name;
      EXPECT_EQ(Buffer[0], 0) << C.Name;
    }
    EXPECT_EQ(Editor.HistoryCount, C.Lines.size()) << C.Name;  // the unfinished line is not kept
  }
}

class LineEditorTabTest : public LineEditorTest {
 protected:
  LineEditorTabTest() : LineEditorTest(60, 10) {
    Bed.Shell.FindFilesHook = [](const CHAR16 *, EFI_SHELL_FILE_INFO **List) {
      *List = shelltest::MakeFileList({u".", u"..", u"efi\\", u"ebook.txt", u"my file\\"});
      return EFI_SUCCESS;
    };
  }
};

TEST_F(LineEditorTabTest, CdOffersDirectoriesOnly) {
  EXPECT_EQ(Read("cd fs0:\\e{TAB}{ENTER}"), u"cd fs0:\\efi");
  EXPECT_EQ(Bed.Shell.Patterns.back(), u"fs0:\\e*");  // a word with a map name is searched as it is
  EXPECT_EQ(Read("CD fs0:\\e{TAB}{TAB}{ENTER}"), u"CD fs0:\\\"my file\"");  // quoted: it holds a blank
  EXPECT_EQ(Read("cd fs0:\\e{TAB}{TAB}{TAB}{ENTER}"), u"cd fs0:\\efi");     // cycles back to the first
  EXPECT_EQ(Bed.Row(2), "cd fs0:\\efi");                                    // the longer old text was blanked
}

TEST_F(LineEditorTabTest, OtherCommandsOfferFilesToo) {
  EXPECT_EQ(Read("type e{TAB}{TAB}{ENTER}"), u"type ebook.txt");
  EXPECT_EQ(Bed.Shell.Patterns.back(), u"FS0:\\e*");  // the current directory, then the word
  Read("type \\x{TAB}{ENTER}");
  EXPECT_EQ(Bed.Shell.Patterns.back(), u"FS0:\\x*");  // a word from the root keeps only the map name
  Bed.Shell.CurDir = u"FS1:\\tools";
  Read("type x{TAB}{ENTER}");
  EXPECT_EQ(Bed.Shell.Patterns.back(), u"FS1:\\tools\\x*");
}

TEST_F(LineEditorTabTest, AnotherKeyEndsTheCycle) {
  EXPECT_EQ(Read("type e{TAB}{LEFT}{TAB}{ENTER}"), u"type efi");  // Tab after the left key starts anew
  EXPECT_EQ(Bed.Shell.Patterns.size(), 2u);
  EXPECT_EQ(Bed.Shell.Patterns.back(), u"FS0:\\efi*");  // the word runs to the end of the line
}

TEST_F(LineEditorTabTest, NothingToOffer) {
  Bed.Shell.FindFilesHook = [](const CHAR16 *, EFI_SHELL_FILE_INFO **List) {
    *List = shelltest::MakeFileList({u".", u"..", u"file.txt"});
    return EFI_SUCCESS;
  };
  EXPECT_EQ(Read("cd f{TAB}{ENTER}"), u"cd f");  // no directory: the list is freed, nothing happens
  Bed.Shell.FindFilesHook = nullptr;
  EXPECT_EQ(Read("type f{TAB}{ENTER}"), u"type f");
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(Read("type f{TAB}{ENTER}"), u"type f");
}

TEST_F(LineEditorTest, PageKeysScrollTheLoggerAndAnyKeyReturns) {
  SHELL_CONSOLE_SHELL_STATE Console{};
  Console.ImageHandle = Bed.ImageHandle;
  SHELL_CONSOLE_LOGGER *Logger = nullptr;
  ASSERT_EQ(LoggerInstall(SHELL_LOGGER_SCREEN_COUNT, &Console, &Logger), EFI_SUCCESS);
  Editor.ConsoleInfo = Logger;
  for (int I = 1; I <= 20; I++) {
    std::u16string Line = u"out " + std::u16string(1, (char16_t)(u'a' + I - 1)) + u"\r\n";
    Prompt(Line.c_str());
  }
  Prompt(u">");
  EXPECT_EQ(Read("{PGUP}{PGUP}{PGDN}x{ENTER}"), u"x");
  EXPECT_EQ(Logger->CurrentStartRow, Logger->OriginalStartRow);
  EXPECT_EQ(Bed.Row(7), "out t");
  EXPECT_EQ(Bed.Row(8), ">x");
  Editor.ConsoleInfo = nullptr;
  EXPECT_EQ(LoggerUninstall(Logger), EFI_SUCCESS);
}

}  // namespace
