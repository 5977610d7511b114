// exit and stall against kapu-host's console, with the Level1 group registered and a stand-in
// shell protocol; the registration of the whole group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/commands/script-files-config-network/level1/Level1TestSupport.h"

namespace {

// Stands in for the boot services' Stall: records the request and answers mStallStatus.
std::vector<UINTN> mStalls;
// The answer RecordingStall gives. A test sets it to an error to make the boot service fail.
EFI_STATUS mStallStatus = EFI_SUCCESS;
// Returns at once without waiting, so a row may ask for a whole second and cost no time.
EFI_STATUS EFIAPI RecordingStall(UINTN Microseconds) {
  mStalls.push_back(Microseconds);
  return mStallStatus;
}

class Level1CommandTest : public level1test::Level1Test {
 protected:
  // The recorder's state is global and outlives a fixture, so it is reset before each test.
  // Otherwise the EFI_DEVICE_ERROR set by one test would fail the stalls of the next.
  void SetUp() override {
    mStalls.clear();
    mStallStatus = EFI_SUCCESS;
    level1test::Level1Test::SetUp();
  }
};

// One exit command line and what it must leave behind. ScriptOnly and ExitCode are compared only
// when ExitRequested is true, so the refused rows just fill them in.
struct ExitCase {
  std::vector<std::u16string> Words;
  BOOLEAN InScript;
  SHELL_STATUS Status;
  std::string Output;
  bool ExitRequested;
  bool ScriptOnly;
  UINT64 ExitCode;
};

// The rows cover the number forms as well as the scope of the exit. "0x10" is read as 16 while a
// bare "1F" is refused, and twenty nines exceed 64 bits. /b yields a script-only exit just in the
// row where a script runs.
TEST_F(Level1CommandTest, ExitRecordsTheRequestWithItsCode) {
  const size_t LiveBefore = testsupport::LivePoolBlocks();
  std::vector<ExitCase> Cases = {
      {{u"exit"}, FALSE, SHELL_SUCCESS, "", true, false, 0},
      {{u"exit", u"3"}, FALSE, SHELL_SUCCESS, "", true, false, 3},
      {{u"EXIT", u"0x10"}, FALSE, SHELL_SUCCESS, "", true, false, 16},
      // At the prompt /b has no script to end: the shell ends.
      {{u"exit", u"/b", u"5"}, FALSE, SHELL_SUCCESS, "", true, false, 5},
      {{u"exit", u"/B", u"3"}, TRUE, SHELL_SUCCESS, "", true, true, 3},
      {{u"exit", u"4"}, TRUE, SHELL_SUCCESS, "", true, false, 4},
      {{u"exit", u"1F"}, FALSE, SHELL_INVALID_PARAMETER, "exit: Invalid argument - '1F'\r\n", false, false, 0},
      {{u"exit", u"/b", u"x"}, TRUE, SHELL_INVALID_PARAMETER, "exit: Invalid argument - 'x'\r\n", false, false, 0},
      {{u"exit", u"99999999999999999999"},
       FALSE,
       SHELL_INVALID_PARAMETER,
       "exit: Invalid argument - '99999999999999999999'\r\n",
       false,
       false,
       0},
      {{u"exit", u"-x"}, FALSE, SHELL_INVALID_PARAMETER, "exit: Unknown flag - '-x'\r\n", false, false, 0},
  };
  for (const ExitCase &C : Cases) {
    // C refers into the vector, so the pointer difference is the row's index. It tells apart the
    // rows whose expected output is empty.
    SCOPED_TRACE(C.Output + " case " + std::to_string(&C - Cases.data()));
    // Set for every row because the bed is shared by the whole loop, and a TRUE would carry over
    // to the next prompt case.
    Bed.Shell.InScript = C.InScript;
    EXPECT_EQ(Run(RunExitCommand, C.Words), C.Status);
    EXPECT_EQ(Output, C.Output);
    EXPECT_EQ(CmdLibExitRequested() != FALSE, C.ExitRequested);
    if (C.ExitRequested) {
      EXPECT_EQ(ShellCommandGetScriptExit() != FALSE, C.ScriptOnly);
      EXPECT_EQ(CmdLibExitCode(), C.ExitCode);
      // The request outlives the command, so it is withdrawn before the next row. Without this,
      // the request of "exit 4" would still stand when "exit 1F" is checked for leaving none.
      CmdLibToggleExit(FALSE, 0);
    }
  }
  EXPECT_EQ(testsupport::LivePoolBlocks(), LiveBefore) << "the argument package is freed on every path";
}

// Stalls lists the exact calls the boot service must see: {0} means one call with zero, while {}
// means the command was refused before it waited.
struct StallCase {
  std::vector<std::u16string> Words;
  SHELL_STATUS Status;
  std::string Output;
  std::vector<UINTN> Stalls;
};

TEST_F(Level1CommandTest, StallWaitsTheGivenMicroseconds) {
  gBS->Stall = RecordingStall;
  const size_t LiveBefore = testsupport::LivePoolBlocks();
  std::vector<StallCase> Cases = {
      {{u"stall", u"1000000"}, SHELL_SUCCESS, "", {1000000}},
      {{u"stall", u"0x10"}, SHELL_SUCCESS, "", {16}},
      {{u"stall", u"0"}, SHELL_SUCCESS, "", {0}},
      {{u"stall"}, SHELL_INVALID_PARAMETER, "stall: Too few arguments\r\n", {}},
      {{u"stall", u"1", u"2"}, SHELL_INVALID_PARAMETER, "stall: Too many arguments\r\n", {}},
      {{u"stall", u"abc"}, SHELL_INVALID_PARAMETER, "stall: Invalid argument - 'abc'\r\n", {}},
      {{u"stall", u"-5"}, SHELL_INVALID_PARAMETER, "stall: Unknown flag - '-5'\r\n", {}},
      {{u"stall", u"1 2"}, SHELL_INVALID_PARAMETER, "stall: Invalid argument - '1 2'\r\n", {}},
      {{u"stall", u"-q", u"5"}, SHELL_INVALID_PARAMETER, "stall: Unknown flag - '-q'\r\n", {}},
  };
  for (const StallCase &C : Cases) {
    SCOPED_TRACE(C.Output + " case " + std::to_string(&C - Cases.data()));
    // Each row compares the full list of calls, so those of the row before must go first.
    mStalls.clear();
    EXPECT_EQ(Run(RunStallCommand, C.Words), C.Status);
    EXPECT_EQ(Output, C.Output);
    EXPECT_EQ(mStalls, C.Stalls);
  }
  EXPECT_FALSE(CmdLibExitRequested());
  EXPECT_EQ(testsupport::LivePoolBlocks(), LiveBefore);
}

// The argument "5" is valid, so the error can come only from the boot service. It must reach the
// caller as SHELL_DEVICE_ERROR together with a message.
TEST_F(Level1CommandTest, StallReportsAFailingBootService) {
  gBS->Stall = RecordingStall;
  mStallStatus = EFI_DEVICE_ERROR;
  EXPECT_EQ(Run(RunStallCommand, {u"stall", u"5"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Output, "stall: BootService Stall() failed\r\n");
}

TEST_F(Level1CommandTest, AnArgumentParseFailureIsNotReportedAsSuccess) {
  gBS->Stall = RecordingStall;
  // "5" is a good argument for both commands, so only the failed allocation can explain the
  // result.
  for (SHELL_COMMAND_HANDLER Handler : {RunExitCommand, RunStallCommand}) {
    testsupport::FailNextAllocations(1000);
    EXPECT_EQ(Run(Handler, {u"cmd", u"5"}), SHELL_OUT_OF_RESOURCES);
    testsupport::FailNextAllocations(0);
    EXPECT_FALSE(CmdLibExitRequested());
    // The failed parse is expected to leave an assert report. Clearing the reports afterwards lets
    // the next handler's check see only its own.
    EXPECT_FALSE(testsupport::AssertReports().empty());
    testsupport::ClearAssertReports();
  }
  EXPECT_TRUE(mStalls.empty());
  // goto in a script does not jump.
  SHELL_SCRIPT_STATE *Script = PushScript({"goto here", ":here"});
  // Allocations start to fail only after PushScript has built the script, so the failure falls on
  // goto alone.
  testsupport::FailNextAllocations(1000);
  EXPECT_EQ(Run(RunGotoCommand, {u"goto", u"here"}), SHELL_OUT_OF_RESOURCES);
  testsupport::FailNextAllocations(0);
  EXPECT_EQ(CurrentNumber(Script), 1u);
  EXPECT_FALSE(testsupport::AssertReports().empty());
  testsupport::ClearAssertReports();
}

// RecordingStall is not installed here, so the command runs through the Stall the fixture
// provides. 100 microseconds keep the test short.
TEST_F(Level1CommandTest, StallRunsOnTheRealClock) {
  EXPECT_EQ(Run(RunStallCommand, {u"stall", u"100"}), SHELL_SUCCESS);
  EXPECT_EQ(Output, "");
}

struct RegisteredCommand {
  const char16_t *Name;
  SHELL_COMMAND_HANDLER Handler;
};

TEST_F(Level1CommandTest, GroupRegistersEveryCommandWithItsHelpPage) {
  const std::vector<RegisteredCommand> Commands = {
      {u"if", RunIfCommand},       {u"else", RunElseCommand},     {u"endif", RunEndIfCommand},
      {u"for", RunForCommand},     {u"endfor", RunEndForCommand}, {u"goto", RunGotoCommand},
      {u"shift", RunShiftCommand}, {u"exit", RunExitCommand},     {u"stall", RunStallCommand},
  };
  for (const RegisteredCommand &Command : Commands) {
    std::string Name = level1test::Narrow(Command.Name);
    SCOPED_TRACE(Name);
    const SHELL_COMMAND_ENTRY *Entry = CmdLibFindCommand(Command.Name);
    ASSERT_NE(Entry, nullptr);
    EXPECT_EQ(Entry->Handler, Command.Handler);
    // The entry must carry the same handle that gShellLevel1Strings points to, since the help text
    // is looked up through it.
    EXPECT_EQ(Entry->HelpHiiHandle, gShellLevel1HiiHandle);
    // Wrapping one side in a string compares the characters rather than the two pointers.
    EXPECT_EQ(Entry->ManFileNameGetter(), std::u16string(GetLevel1ManFileName()));
    EXPECT_EQ(std::u16string(GetLevel1ManFileName()), u"ShellCommands");
    // Only exit sets lasterror.
    EXPECT_EQ(Entry->AffectsLastError != FALSE, Name == "exit");
    // The text is a pool block that the caller frees, so it is copied into Page before PoolFree.
    CHAR16 *Text = CmdLibCommandHelpText(Command.Name);
    ASSERT_NE(Text, nullptr);
    std::string Page = level1test::Narrow(Text);
    PoolFree(Text);
    // A backward search starting at position 0 can match only there, so this checks that the page
    // begins with its own title line.
    EXPECT_EQ(Page.rfind(".TH " + Name + " 0", 0), 0u) << Page;
  }
}

// Typed at the prompt, the script-only commands refuse to run.
TEST_F(Level1CommandTest, FlowCommandsOutsideAScriptAreRefused) {
  // The second member is the name as the message spells it, which differs from the typed word for
  // some commands, such as "Else" for else.
  const std::vector<std::pair<std::vector<std::u16string>, std::string>> Cases = {
      {{u"if", u"1", u"==", u"1", u"then"}, "if"},
      {{u"else"}, "Else"},
      {{u"endif"}, "EndIf"},
      {{u"for", u"%a", u"in", u"x"}, "for"},
      {{u"endfor"}, "endfor"},
      {{u"goto", u"x"}, "Goto"},
      {{u"shift"}, "shift"},
  };
  for (const auto &[Words, Name] : Cases) {
    // The handler comes from the registration, so the refusal is checked on what the typed word
    // would really run.
    const SHELL_COMMAND_ENTRY *Entry = CmdLibFindCommand(Words[0].c_str());
    ASSERT_NE(Entry, nullptr);
    EXPECT_EQ(Run(Entry->Handler, Words), SHELL_UNSUPPORTED) << Name;
    EXPECT_EQ(Output, "The command '" + Name + "' is incorrect outside of a script\r\n");
  }
}

}  // namespace
