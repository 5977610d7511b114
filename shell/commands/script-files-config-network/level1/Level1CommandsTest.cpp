// exit and stall against kapu-host's console, with the Level1 group registered and a stand-in
// shell protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/globals/UefiGlobals.h"
#include "library/hii-strings/HiiStringLib.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "shell/commands/script-files-config-network/level1/Level1Commands.h"
#include "shell/core/arguments/ShellArguments.h"
#include "shell/core/registry/CommandGroups.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/shelllib/testbed/ShellTestBed.h"

namespace {

BOOLEAN mBatchActive = FALSE;
BOOLEAN EFIAPI FakeBatchIsActive() { return mBatchActive; }

// Stands in for the boot services' Stall: records the request and answers mStallStatus.
std::vector<UINTN> mStalls;
EFI_STATUS mStallStatus = EFI_SUCCESS;
EFI_STATUS EFIAPI RecordingStall(UINTN Microseconds) {
  mStalls.push_back(Microseconds);
  return mStallStatus;
}

class Level1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    mBatchActive = FALSE;
    mStalls.clear();
    mStallStatus = EFI_SUCCESS;
    Bed.Shell.BatchIsActive = FakeBatchIsActive;
    CmdLibConstructor();
    UINTN Count = 0;
    const COMMAND_GROUP *Groups = CmdLibCommandGroups(&Count);
    for (UINTN Index = 0; Index < Count; Index++) {
      if (Groups[Index].Package == Level1Strings) {
        ASSERT_EQ(CmdLibRegisterGroup(Bed.ImageHandle, &Groups[Index], &Level1Hii), EFI_SUCCESS);
      }
    }
    ASSERT_NE(gShellLevel1HiiHandle, nullptr);
    Sources = {&BoundShellParameters, &BoundShellProtocol, CmdLibCollationSlot()};
    ShellLibBindArgumentSources(&Sources);
    SavedStall = gBS->Stall;
  }
  void TearDown() override {
    gBS->Stall = SavedStall;
    if (CmdLibExitRequested()) CmdLibToggleExit(FALSE, 0);  // a second toggle cancels the request
    ShellLibBindArgumentSources(nullptr);
    HiiPackagesRemove(Level1Hii);
    gShellLevel1HiiHandle = nullptr;
    CmdLibDestructor();
    EXPECT_TRUE(testsupport::AssertDescriptions().empty());
  }

  // Runs Handler with the words as its command line; Output receives what reached standard output.
  SHELL_STATUS Run(SHELL_COMMAND_HANDLER Handler, std::vector<std::u16string> Words) {
    SHELL_STATUS Status = Bed.RunCommand(Handler, std::move(Words));
    Output = Bed.StdOutText();
    return Status;
  }

  shelltest::ShellTestBed Bed;
  EFI_HII_HANDLE Level1Hii = nullptr;
  SHELL_ARGUMENT_SOURCES Sources{};
  decltype(EFI_BOOT_SERVICES::Stall) SavedStall = nullptr;
  std::string Output;
};

struct ExitCase {
  std::vector<std::u16string> Words;
  BOOLEAN InScript;
  SHELL_STATUS Status;
  std::string Output;
  bool ExitRequested;
  bool ScriptOnly;
  UINT64 ExitCode;
};

TEST_F(Level1Test, ExitRecordsTheRequestWithItsCode) {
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
      {{u"exit", u"99999999999999999999"}, FALSE, SHELL_INVALID_PARAMETER,
       "exit: Invalid argument - '99999999999999999999'\r\n", false, false, 0},
      {{u"exit", u"-x"}, FALSE, SHELL_INVALID_PARAMETER, "exit: Unknown flag - '-x'\r\n", false, false, 0},
  };
  for (const ExitCase &C : Cases) {
    SCOPED_TRACE(C.Output + " case " + std::to_string(&C - Cases.data()));
    mBatchActive = C.InScript;
    EXPECT_EQ(Run(RunExitCommand, C.Words), C.Status);
    EXPECT_EQ(Output, C.Output);
    EXPECT_EQ(CmdLibExitRequested() != FALSE, C.ExitRequested);
    if (C.ExitRequested) {
      EXPECT_EQ(ShellCommandGetScriptExit() != FALSE, C.ScriptOnly);
      EXPECT_EQ(CmdLibExitCode(), C.ExitCode);
      CmdLibToggleExit(FALSE, 0);
    }
  }
  EXPECT_EQ(testsupport::LivePoolBlocks(), LiveBefore) << "the argument package is freed on every path";
}

struct StallCase {
  std::vector<std::u16string> Words;
  SHELL_STATUS Status;
  std::string Output;
  std::vector<UINTN> Stalls;
};

TEST_F(Level1Test, StallWaitsTheGivenMicroseconds) {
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
    mStalls.clear();
    EXPECT_EQ(Run(RunStallCommand, C.Words), C.Status);
    EXPECT_EQ(Output, C.Output);
    EXPECT_EQ(mStalls, C.Stalls);
  }
  EXPECT_FALSE(CmdLibExitRequested());
  EXPECT_EQ(testsupport::LivePoolBlocks(), LiveBefore);
}

TEST_F(Level1Test, StallReportsAFailingBootService) {
  gBS->Stall = RecordingStall;
  mStallStatus = EFI_DEVICE_ERROR;
  EXPECT_EQ(Run(RunStallCommand, {u"stall", u"5"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Output, "stall: BootService Stall() failed\r\n");
}

TEST_F(Level1Test, AnArgumentParseFailureIsNotReportedAsSuccess) {
  gBS->Stall = RecordingStall;
  for (SHELL_COMMAND_HANDLER Handler : {RunExitCommand, RunStallCommand}) {
    testsupport::FailNextAllocations(1000);
    EXPECT_EQ(Run(Handler, {u"cmd", u"5"}), SHELL_OUT_OF_RESOURCES);
    testsupport::FailNextAllocations(0);
    EXPECT_FALSE(CmdLibExitRequested());
    EXPECT_FALSE(testsupport::AssertReports().empty());
    testsupport::ClearAssertReports();
  }
  EXPECT_TRUE(mStalls.empty());
}

TEST_F(Level1Test, StallRunsOnTheRealClock) {
  EXPECT_EQ(Run(RunStallCommand, {u"stall", u"100"}), SHELL_SUCCESS);
  EXPECT_EQ(Output, "");
}

TEST_F(Level1Test, GroupRegistersExitAndStallWithTheirHelpPages) {
  for (const char16_t *Name : {u"exit", u"stall"}) {
    const SHELL_COMMAND_ENTRY *Entry = CmdLibFindCommand(Name);
    ASSERT_NE(Entry, nullptr);
    EXPECT_EQ(Entry->HelpHiiHandle, gShellLevel1HiiHandle);
    CHAR16 *Text = CmdLibCommandHelpText(Name);
    ASSERT_NE(Text, nullptr);
    std::string Page;
    for (const CHAR16 *C = Text; *C != 0; C++) Page += (char)*C;
    PoolFree(Text);
    EXPECT_EQ(Page.rfind(std::string(".TH ") + (Name[0] == u'e' ? "exit" : "stall") + " 0", 0), 0u) << Page;
  }
  EXPECT_EQ(CmdLibFindCommand(u"exit")->Handler, RunExitCommand);
  EXPECT_EQ(CmdLibFindCommand(u"stall")->Handler, RunStallCommand);
  // The script commands are still answered as not available.
  EXPECT_EQ(Run(CmdLibFindCommand(u"goto")->Handler, {u"goto", u"x"}), SHELL_UNSUPPORTED);
}

}  // namespace
