// The console logger over kapu-host's console: history, scrolling, page break, Ctrl-S.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Protocol/SimpleTextIn.h"
#include "library/globals/UefiGlobals.h"
#include "library/testing/TestSupport.h"
#include "shell/core/console/ConsoleLogger.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace {

using shelltest::ShellTestBed;

class ConsoleLoggerTest : public ::testing::Test {
 protected:
  ConsoleLoggerTest()
      : Bed({.Columns = 20, .Rows = 10, .Strings = {{7, u"%NPress ENTER to continue or 'Q' break:%E"}}}) {}
  void SetUp() override {
    State.ImageHandle = Bed.ImageHandle;
    State.HiiHandle = Bed.HiiHandle;
    State.ExecutionBreak = Bed.Shell.ExecutionBreak;
    Original = gST->ConOut;
    ASSERT_EQ(LoggerInstall(SHELL_LOGGER_SCREEN_COUNT, &State, &Logger), EFI_SUCCESS);
  }
  void TearDown() override {
    if (Logger != nullptr) EXPECT_EQ(LoggerUninstall(Logger), EFI_SUCCESS);
    EXPECT_EQ(gST->ConOut, Original);
    EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
    EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{});
  }
  EFI_STATUS Out(const std::u16string &Text) {
    std::u16string Copy = Text;
    return gST->ConOut->OutputString(gST->ConOut, Copy.data());
  }
  void Lines(int From, int To) {
    for (int I = From; I <= To; I++)
      ASSERT_EQ(Out(u"line " + testsupport::Wide(std::to_string(I)) + u"\r\n"), EFI_SUCCESS);
  }
  BOOLEAN KeysLeft() {
    EFI_INPUT_KEY Key;
    return gST->ConIn->ReadKeyStroke(gST->ConIn, &Key) == EFI_SUCCESS;
  }

  ShellTestBed Bed;
  SHELL_CONSOLE_SHELL_STATE State{};
  SHELL_CONSOLE_LOGGER *Logger = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Original = nullptr;
};

TEST_F(ConsoleLoggerTest, InstallsInPlaceOfTheConsole) {
  EXPECT_EQ(gST->ConOut, &Logger->LoggerConOut);
  EXPECT_EQ(gST->ConsoleOutHandle, Bed.ImageHandle);
  EXPECT_EQ(Logger->LoggerConOut.Mode, Original->Mode);
  UINT32 Stored = gST->Hdr.CRC32, Crc = 0;
  gST->Hdr.CRC32 = 0;
  gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &Crc);
  gST->Hdr.CRC32 = Stored;
  EXPECT_EQ(Stored, Crc);
  EXPECT_EQ(Logger->ColumnsPerScreen, 20u);
  EXPECT_EQ(Logger->RowsPerScreen, 10u);
  EXPECT_EQ(Logger->BufferSize, 22u * 10 * 3 * 2);
  EXPECT_EQ(Logger->AttribSize, 20u * 10 * 3 * 4);
  ASSERT_EQ(Out(u"hello\r\nworld"), EFI_SUCCESS);
  EXPECT_EQ(Bed.Row(0), "hello");
  EXPECT_EQ(Bed.Row(1), "world");
  EXPECT_EQ(std::u16string(Logger->TextHistory, 5), u"hello");
  EXPECT_EQ(std::u16string(Logger->TextHistory + 22, 5), u"world");
}

TEST_F(ConsoleLoggerTest, ScrollsBackHalfAScreenAndReturns) {
  Lines(1, 14);  // rows 0..13 of the history; the live screen shows lines 6..14 and the cursor row
  EXPECT_EQ(Logger->OriginalStartRow, 5u);
  EXPECT_EQ(Bed.Row(0), "line 6");
  EXPECT_EQ(LoggerScrollHistory(TRUE, Logger), EFI_SUCCESS);  // at live view: nothing
  EXPECT_EQ(Logger->CurrentStartRow, 5u);
  EXPECT_EQ(LoggerScrollHistory(FALSE, Logger), EFI_SUCCESS);
  EXPECT_EQ(Logger->CurrentStartRow, 0u);
  EXPECT_EQ(Bed.Row(0), "line 1");
  EXPECT_EQ(Bed.Row(9), "line 10");
  EXPECT_EQ(LoggerScrollHistory(FALSE, Logger), EFI_SUCCESS);  // at the oldest row: nothing
  EXPECT_EQ(Logger->CurrentStartRow, 0u);
  EXPECT_EQ(LoggerScrollHistory(TRUE, Logger), EFI_SUCCESS);
  EXPECT_EQ(Bed.Row(0), "line 6");
  EXPECT_EQ(LoggerScrollHistory(FALSE, Logger), EFI_SUCCESS);
  EXPECT_EQ(LoggerStopHistory(Logger), EFI_SUCCESS);
  EXPECT_EQ(Logger->CurrentStartRow, Logger->OriginalStartRow);
  EXPECT_EQ(Bed.Row(0), "line 6");
  EXPECT_EQ(Bed.Row(8), "line 14");
  // The cursor is back where live output continues.
  EXPECT_EQ(gST->ConOut->Mode->CursorRow, 9);
  EXPECT_EQ(gST->ConOut->Mode->CursorColumn, 0);
  ASSERT_EQ(Out(u"next"), EFI_SUCCESS);
  EXPECT_EQ(Bed.Row(9), "next");
}

TEST_F(ConsoleLoggerTest, FullHistoryDropsTheOldestRow) {
  Lines(1, 40);  // 30 rows of history
  while (Logger->CurrentStartRow > 0) ASSERT_EQ(LoggerScrollHistory(FALSE, Logger), EFI_SUCCESS);
  EXPECT_EQ(Bed.Row(0), "line 12");  // 40 lines and the empty cursor row: the oldest 11 are gone
  EXPECT_EQ(LoggerStopHistory(Logger), EFI_SUCCESS);
  EXPECT_EQ(Bed.Row(8), "line 40");
}

TEST_F(ConsoleLoggerTest, LongLinesWrapIntoTheHistory) {
  ASSERT_EQ(Out(u"abcdefghijklmnopqrstuvwxyz\r\n"), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Logger->TextHistory, 20), u"abcdefghijklmnopqrst");
  EXPECT_EQ(std::u16string(Logger->TextHistory + 22, 6), u"uvwxyz");
  // A row filled exactly wraps at once, as on the screen, so the history and the screen agree.
  for (int I = 0; I < 12; I++) ASSERT_EQ(Out(std::u16string(20, (char16_t)(u'A' + I)) + u"\r\n"), EFI_SUCCESS);
  std::vector<std::string> Live = Bed.Screen();
  EXPECT_EQ(Logger->HistoryMode.CursorRow - (INT32)Logger->OriginalStartRow, gST->ConOut->Mode->CursorRow);
  ASSERT_EQ(LoggerScrollHistory(FALSE, Logger), EFI_SUCCESS);
  ASSERT_EQ(LoggerStopHistory(Logger), EFI_SUCCESS);
  std::vector<std::string> Redrawn = Bed.Screen();
  Live.back() = Redrawn.back() = "";  // the bottom-right cell is never redrawn
  EXPECT_EQ(Redrawn, Live);
}

TEST_F(ConsoleLoggerTest, PageBreakContinues) {
  State.PageBreakEnabled = TRUE;
  auto Prompts = [this] {
    std::string Text = Bed.StdOutText();
    size_t Count = 0;
    for (size_t At = Text.find("Press ENTER to continue or 'Q' break:"); At != std::string::npos;
         At = Text.find("Press ENTER", At + 1))
      Count++;
    return Count;
  };
  Bed.Keys(" x");
  Lines(1, 8);
  EXPECT_EQ(Prompts(), 0u);
  Lines(9, 9);  // nine rows on a ten-row screen: the prompt, and the key continues
  EXPECT_EQ(Prompts(), 1u);
  EXPECT_TRUE(State.PageBreakEnabled);
  Lines(10, 17);  // the prompt's own line does not count
  EXPECT_EQ(Prompts(), 1u);
  Lines(18, 18);
  EXPECT_EQ(Prompts(), 2u);
  EXPECT_FALSE(KeysLeft());
  EXPECT_EQ(gBS->CheckEvent(State.ExecutionBreak), EFI_NOT_READY);
  EXPECT_TRUE(Logger->OutputEnabled);
}

TEST_F(ConsoleLoggerTest, PageBreakCountsLongLinesByWidthMinusOne) {
  State.PageBreakEnabled = TRUE;
  // 9 x 19 characters are nine rows: the prompt comes at the end of this text.
  std::u16string Text(9 * 19, u'x');
  Bed.Keys("q");
  EXPECT_EQ(Out(Text + u"y"), EFI_DEVICE_ERROR);
  EXPECT_FALSE(KeysLeft());
}

TEST_F(ConsoleLoggerTest, PageBreakCountsOnItsOwnWhereverTheTextIsSplit) {
  State.PageBreakEnabled = TRUE;
  Bed.Keys(" ");
  auto Prompted = [this] { return Bed.StdOutText().find("Press ENTER") != std::string::npos; };
  // Each line is two rows for page break (19 characters, then "y" and the line end), whether it
  // comes in one write or in two that meet at the early wrap column.
  ASSERT_EQ(Out(std::u16string(19, u'x') + u"y\r\n"), EFI_SUCCESS);
  ASSERT_EQ(Out(std::u16string(19, u'x') + u"y\r\n"), EFI_SUCCESS);
  for (int Line = 0; Line < 2; Line++) {
    ASSERT_EQ(Out(std::u16string(19, u'x')), EFI_SUCCESS);
    ASSERT_EQ(Out(u"y\r\n"), EFI_SUCCESS);
  }
  EXPECT_FALSE(Prompted());  // eight rows on a ten-row screen
  // The console's mode record is the console's own: its cursor is where the console put it.
  EXPECT_EQ(gST->ConOut->Mode->CursorColumn, 0);
  EXPECT_EQ(gST->ConOut->Mode->CursorRow, 8);
  EXPECT_EQ(Bed.Row(6), std::string(19, 'x') + "y");
  ASSERT_EQ(Out(u"z\r\n"), EFI_SUCCESS);
  EXPECT_TRUE(Prompted());
  EXPECT_EQ(Logger->RowsSincePause, 0u);
  // The cursor moved by someone else: counting starts from the console's column again.
  ASSERT_EQ(gST->ConOut->SetCursorPosition(gST->ConOut, 15, gST->ConOut->Mode->CursorRow), EFI_SUCCESS);
  ASSERT_EQ(Out(u"abcd"), EFI_SUCCESS);
  EXPECT_EQ(Logger->RowsSincePause, 1u);
}

TEST_F(ConsoleLoggerTest, ForeignRecordsAreRefused) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  CHAR16 Text[] = u"x";
  UINTN Columns, Rows;
  const std::vector<std::pair<const char *, std::function<EFI_STATUS()>>> Calls = {
      {"Reset", [&] { return Out->Reset(Out, FALSE); }},
      {"OutputString", [&] { return Out->OutputString(Out, Text); }},
      {"TestString", [&] { return Out->TestString(Out, Text); }},
      {"QueryMode", [&] { return Out->QueryMode(Out, 0, &Columns, &Rows); }},
      {"SetMode", [&] { return Out->SetMode(Out, 0); }},
      {"SetAttribute", [&] { return Out->SetAttribute(Out, 0x0F); }},
      {"ClearScreen", [&] { return Out->ClearScreen(Out); }},
      {"SetCursorPosition", [&] { return Out->SetCursorPosition(Out, 0, 0); }},
      {"EnableCursor", [&] { return Out->EnableCursor(Out, TRUE); }},
      {"LoggerScrollHistory", [&] { return LoggerScrollHistory(FALSE, Logger); }},
      {"LoggerStopHistory", [&] { return LoggerStopHistory(Logger); }},
      {"LoggerRedrawFromHistory", [&] { return LoggerRedrawFromHistory(Logger); }},
      {"LoggerResizeHistory", [&] { return LoggerResizeHistory(Logger); }},
      {"LoggerWriteThrough", [&] { return LoggerWriteThrough(Text, Logger); }},
      {"LoggerAppendToHistory", [&] { return LoggerAppendToHistory(Text, Logger); }},
      {"LoggerUninstall", [&] { return LoggerUninstall(Logger); }},
  };
  Lines(1, 2);
  std::vector<std::string> Before = Bed.Screen();
  Logger->Signature = SIGNATURE_32('n', 'o', 'p', 'e');
  for (const auto &[Name, Call] : Calls) {
    EXPECT_EQ(Call(), EFI_INVALID_PARAMETER) << Name;
    EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{"CR has Bad Signature"}) << Name;
    testsupport::ClearAssertReports();
  }
  Logger->Signature = SHELL_CONSOLE_LOGGER_SIGNATURE;
  EXPECT_EQ(Bed.Screen(), Before);  // nothing reached the console
  EXPECT_EQ(gST->ConOut, &Logger->LoggerConOut);
  EXPECT_EQ(Original->OutputString(nullptr, Text), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Logger->LoggerConOut.OutputString(nullptr, Text), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LoggerScrollHistory(TRUE, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LoggerAppendToHistory(Text, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ConsoleLoggerTest, HistoryRefusesCellsOutsideItsArrays) {
  using testsupport::AssertDescriptions;
  const UINTN LastRow = 3 * 10 - 1;
  // A cursor below the last history row: nothing is stored, the write says so.
  Logger->HistoryMode.CursorRow = (INT32)LastRow + 1;
  EXPECT_EQ(LoggerAppendToHistory(u"x", Logger), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(AssertDescriptions(),
            (std::vector<std::string>{"PrintIndex + ConsoleInfo->HistoryMode.CursorRow < ConsoleInfo->BufferSize",
                                      "PrintIndex < ConsoleInfo->AttribSize"}));
  testsupport::ClearAssertReports();
  EXPECT_EQ(Out(u"shown"), EFI_BAD_BUFFER_SIZE);  // the console still got the text
  EXPECT_EQ(Bed.Row(0), "shown");
  testsupport::ClearAssertReports();
  EXPECT_EQ(Out(u"\n"), EFI_BAD_BUFFER_SIZE);
  testsupport::ClearAssertReports();

  // Sizes that do not hold the rows the history would move: the scroll is refused.
  Logger->HistoryMode.CursorRow = (INT32)LastRow;
  Logger->HistoryMode.CursorColumn = 0;
  Logger->TextHistory[0] = u'a';
  Logger->TextHistory[22] = u'k';  // row 1 would move to row 0
  UINTN RealSize = Logger->BufferSize;
  Logger->BufferSize -= 22 * sizeof(CHAR16);
  EXPECT_EQ(LoggerAppendToHistory(u"\n", Logger), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"CopySize < ConsoleInfo->BufferSize"});
  testsupport::ClearAssertReports();
  EXPECT_EQ(Logger->TextHistory[0], u'a');
  Logger->BufferSize = RealSize;
  EXPECT_EQ(LoggerAppendToHistory(u"\n", Logger), EFI_SUCCESS);
  EXPECT_EQ(Logger->TextHistory[0], u'k');

  // A cursor placed past the last column wraps to the next row first.
  Logger->HistoryMode.CursorRow = 4;
  Logger->HistoryMode.CursorColumn = 25;
  EXPECT_EQ(LoggerAppendToHistory(u"w", Logger), EFI_SUCCESS);
  EXPECT_EQ(Logger->TextHistory[5 * 22], u'w');
  EXPECT_EQ(Logger->HistoryMode.CursorColumn, 1);
}

TEST_F(ConsoleLoggerTest, QuitAtPageBreakStopsAllOutput) {
  State.PageBreakEnabled = TRUE;
  Bed.Keys("Q");
  Lines(1, 8);
  EXPECT_EQ(Out(u"line 9\r\nline 10\r\n"), EFI_DEVICE_ERROR);
  EXPECT_EQ(gBS->CheckEvent(State.ExecutionBreak), EFI_SUCCESS);  // the running command sees the break
  EXPECT_EQ(Out(u"more"), EFI_DEVICE_ERROR);
  State.PageBreakEnabled = FALSE;
  EXPECT_EQ(Out(u"more"), EFI_DEVICE_ERROR);
  EXPECT_FALSE(Logger->OutputEnabled);
}

TEST_F(ConsoleLoggerTest, ControlSHoldsOutputUntilAnotherKey) {
  State.OutputHalted = TRUE;
  Bed.Keys("{CTRL-S}{CTRL-S}x");
  ASSERT_EQ(Out(u"after"), EFI_SUCCESS);
  EXPECT_FALSE(State.OutputHalted);
  EXPECT_FALSE(KeysLeft());  // both Ctrl-S kept it paused; the x resumed and was consumed
  EXPECT_EQ(Bed.Row(0), "after");
}

TEST_F(ConsoleLoggerTest, NoConsoleOut) {
  State.NoConsoleOut = TRUE;
  EXPECT_EQ(Out(u"x"), EFI_UNSUPPORTED);
  EXPECT_EQ(gST->ConOut->ClearScreen(gST->ConOut), EFI_UNSUPPORTED);
  EXPECT_EQ(gST->ConOut->SetCursorPosition(gST->ConOut, 1, 1), EFI_UNSUPPORTED);
}

TEST_F(ConsoleLoggerTest, MembersKeepTheHistoryInStep) {
  ASSERT_EQ(gST->ConOut->SetAttribute(gST->ConOut, 0x1E), EFI_SUCCESS);
  ASSERT_EQ(gST->ConOut->SetCursorPosition(gST->ConOut, 3, 2), EFI_SUCCESS);
  ASSERT_EQ(Out(u"ab"), EFI_SUCCESS);
  EXPECT_EQ(Logger->TextHistory[2 * 22 + 3], u'a');
  EXPECT_EQ(Logger->AttributeHistory[2 * 20 + 4], 0x1E);
  ASSERT_EQ(gST->ConOut->ClearScreen(gST->ConOut), EFI_SUCCESS);
  EXPECT_EQ(Logger->TextHistory[2 * 22 + 3], u' ');
  EXPECT_EQ(Logger->HistoryMode.CursorRow, 0);
  ASSERT_EQ(gST->ConOut->EnableCursor(gST->ConOut, FALSE), EFI_SUCCESS);
  EXPECT_FALSE(Logger->HistoryMode.CursorVisible);
  UINTN Columns = 0, Rows = 0;
  EXPECT_EQ(gST->ConOut->QueryMode(gST->ConOut, 0, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Columns, 20u);
  ASSERT_EQ(gST->ConOut->SetMode(gST->ConOut, 1), EFI_SUCCESS);  // 80 x 50
  EXPECT_EQ(Logger->ColumnsPerScreen, 80u);
  EXPECT_EQ(Logger->RowsPerScreen, 50u);
  EXPECT_EQ(Logger->LoggerConOut.Mode, Original->Mode);
}

TEST_F(ConsoleLoggerTest, InstallFailureLeavesTheConsole) {
  ASSERT_EQ(LoggerUninstall(Logger), EFI_SUCCESS);
  Logger = nullptr;
  testsupport::FailNextAllocations(2);
  SHELL_CONSOLE_LOGGER *Again = reinterpret_cast<SHELL_CONSOLE_LOGGER *>(1);
  EXPECT_EQ(LoggerInstall(SHELL_LOGGER_SCREEN_COUNT, &State, &Again), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Again, nullptr);
  EXPECT_EQ(gST->ConOut, Original);
}

}  // namespace
