// help, echo, cls, pause, ver and getmtc against kapu-host's console, with the Level3 group
// registered and a stand-in shell protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "shell/commands/script-files-config-network/level3/Level3Commands.h"
#include "shell/core/arguments/ShellArguments.h"
#include "shell/core/manpages/ManPages.h"
#include "shell/core/registry/CommandGroups.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace {

// The help text of a registered command through the man-page reader, as the shell protocol's
// GetHelpText gives it; unknown names have none.
EFI_STATUS EFIAPI FakeGetHelpText(const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText) {
  const CHAR16 *ManFile = CmdLibManFileNameOfCommand(Command);
  if (ManFile == nullptr) {
    return EFI_NOT_FOUND;
  }
  return LoadManPageText(ManFile, Command, Sections, HelpText);
}

class Level3Test : public shelltest::CommandGroupTest {
 protected:
  void SetUp() override {
    CommandGroupTest::SetUp();
    Bed.Shell.UseScriptState();
    Bed.Shell.GetHelpText = FakeGetHelpText;
    Bed.Shell.UseAliases();
    // help must resolve cat to type, yet neither alias may appear in the plain command list, which
    // the sorted-list test checks name by name.
    Bed.Shell.Aliases = {{u"cat", u"type"}, {u"cd..", u"cd .."}};
    // The man-page reader reads its text through the shell's file members.
    Bed.Shell.UseFileReading();
    // These two numbers are where the expected "v2.2" and "2.2" of the ver cases come from.
    Bed.Shell.MajorVersion = 2;
    Bed.Shell.MinorVersion = 2;
    RegisterGroup(Level3Strings);
    ASSERT_NE(gShellLevel3HiiHandle, nullptr);
    // The man-page reader gets a command's help text through CmdLibCommandHelpText, so help can
    // show text from the registered string package; the other two members stay null.
    SHELL_MAN_PAGE_BINDING Binding = {CmdLibCommandHelpText, nullptr, nullptr};
    ManPagesBind(&Binding);
  }
  void TearDown() override {
    ManPagesBind(nullptr);
    // A handle left over from one test would let the next SetUp pass its null check even if
    // registration had failed.
    gShellLevel3HiiHandle = nullptr;
    CommandGroupTest::TearDown();
  }
};

// One command run: the words with the command name first, the status it must return and its
// complete output, compared for equality rather than searched.
struct LineCase {
  std::vector<std::u16string> Words;
  SHELL_STATUS Status;
  std::string Output;
};

TEST_F(Level3Test, EchoPrintsItsArgumentsOrTheEchoState) {
  // The order matters because the echo state carries over from case to case. "-off" silences it,
  // the next bare echo reports that, and "-on -off" together turn it on again, so -on wins. "-5"
  // is printed as text, whereas "-x" is refused as a flag.
  std::vector<LineCase> Cases = {
      {{u"echo"}, SHELL_SUCCESS, "Echo is on.\r\n"},
      {{u"echo", u"a", u"b"}, SHELL_SUCCESS, "a b\r\n"},
      {{u"echo", u"-5"}, SHELL_SUCCESS, "-5\r\n"},
      {{u"echo", u"-x"}, SHELL_INVALID_PARAMETER, "echo: Unknown flag - '-x'\r\n"},
      {{u"echo", u"-off"}, SHELL_SUCCESS, ""},
      {{u"echo"}, SHELL_SUCCESS, "Echo is off.\r\n"},
      {{u"echo", u"-on", u"-off"}, SHELL_SUCCESS, ""},
      {{u"ECHO"}, SHELL_SUCCESS, "Echo is on.\r\n"},
  };
  for (const LineCase &C : Cases) {
    EXPECT_EQ(Run(RunEchoCommand, C.Words), C.Status) << C.Output;
    EXPECT_EQ(Output, C.Output);
  }
}

TEST_F(Level3Test, VerPrintsVersionsAndRejectsConflicts) {
  gST->FirmwareRevision = 0x10002;
  // The table revision holds the major number in its high 16 bits and the minor in the low 16.
  // Adding 100 and dropping the first digit pads the minor to two digits: 5 gives "105", then
  // "05", and 70 gives "170", then "70".
  std::string Full = "UEFI Interactive Shell v2.2\r\nBRAVA\r\nUEFI v" + std::to_string(gST->Hdr.Revision >> 16) + "." +
                     (std::to_string(100 + (gST->Hdr.Revision & 0xFFFF)).substr(1)) + " (" +
                     testsupport::Narrow(gST->FirmwareVendor) + ", 0x00010002)\r\n";
  // "-_pa" still adds its line after a flag conflict, but not after too many arguments, where the
  // command stops before it prints anything else.
  std::vector<LineCase> Cases = {
      {{u"ver"}, SHELL_SUCCESS, Full},
      {{u"ver", u"-terse"}, SHELL_SUCCESS, "UEFI Interactive Shell v2.2\r\n"},
      {{u"ver", u"-s"}, SHELL_SUCCESS, "2.2\r\n"},
      {{u"ver", u"-s", u"-t"}, SHELL_INVALID_PARAMETER, "ver: Flags conflict with - '-t or -terse' and '-s'\r\n"},
      {{u"ver", u"-s", u"-_pa"}, SHELL_SUCCESS, "2.2\r\n64\r\n"},
      {{u"ver", u"-s", u"-t", u"-_pa"},
       SHELL_INVALID_PARAMETER,
       "ver: Flags conflict with - '-t or -terse' and '-s'\r\n64\r\n"},
      {{u"ver", u"x", u"-_pa"}, SHELL_INVALID_PARAMETER, "ver: Too many arguments\r\n"},
  };
  for (const LineCase &C : Cases) {
    EXPECT_EQ(Run(RunVerCommand, C.Words), C.Status) << C.Output;
    EXPECT_EQ(Output, C.Output);
  }
  Bed.Keys("");
  Run(RunVerCommand, {u"ver", u"-s"});
  // The output ends in a line break, so the cursor is one row below the text. Comparing the whole
  // row catches an indent that the captured output could miss.
  EXPECT_EQ(Bed.Row(gST->ConOut->Mode->CursorRow - 1), "2.2") << "printed from column 0";
}

TEST_F(Level3Test, ClsSetsColoursAndChecksThem) {
  gST->ConOut->SetAttribute(gST->ConOut, 0x07);
  EXPECT_EQ(Run(RunClsCommand, {u"cls", u"1", u"14"}), SHELL_SUCCESS);
  // The background goes in the high four bits and the foreground in the low four: 1 and 14 make
  // 0x1E.
  EXPECT_EQ(gST->ConOut->Mode->Attribute, 0x1E);
  EXPECT_EQ(gST->ConOut->Mode->CursorRow, 0);
  EXPECT_EQ(Run(RunClsCommand, {u"cls", u"2"}), SHELL_SUCCESS);
  EXPECT_EQ(gST->ConOut->Mode->Attribute, 0x2E) << "the foreground stays";

  // The background runs from 0 to 7 and the foreground from 0 to 15, so 8 and 16 are the first
  // values refused. "015" is refused for its leading zero although 15 is in range.
  std::vector<LineCase> Bad = {
      {{u"cls", u"8"}, SHELL_INVALID_PARAMETER, "cls: Invalid argument - '8'\r\n"},
      {{u"cls", u"12"}, SHELL_INVALID_PARAMETER, "cls: Invalid argument - '12'\r\n"},
      {{u"cls", u"1", u"16"}, SHELL_INVALID_PARAMETER, "cls: Invalid argument - '16'\r\n"},
      {{u"cls", u"1", u"1x"}, SHELL_INVALID_PARAMETER, "cls: Invalid argument - '1x'\r\n"},
      {{u"cls", u"1", u"015"}, SHELL_INVALID_PARAMETER, "cls: Invalid argument - '015'\r\n"},
      {{u"cls", u"1", u"2", u"3"}, SHELL_INVALID_PARAMETER, "cls: Too many arguments\r\n"},
      {{u"cls", u"-sfo", u"1"}, SHELL_INVALID_PARAMETER, "cls: Too many arguments\r\n"},
      {{u"cls", u"-q"}, SHELL_INVALID_PARAMETER, "cls: Unknown flag - '-q'\r\n"},
  };
  for (const LineCase &C : Bad) {
    EXPECT_EQ(Run(RunClsCommand, C.Words), C.Status) << C.Output;
    EXPECT_EQ(Output, C.Output);
    // In "1 16" the background is valid and only the foreground is wrong, so this also shows that
    // both are checked before either is applied.
    EXPECT_EQ(gST->ConOut->Mode->Attribute, 0x2E) << "a refused line changes nothing";
  }
  EXPECT_EQ(Run(RunClsCommand, {u"cls", u"-sfo"}), SHELL_SUCCESS);
  // 46 is the whole attribute 0x2E in decimal, followed by its foreground 14 and its background 2.
  EXPECT_EQ(Output, "ShellCommand,\"cls\"\r\nConOutAttribInfo,\"46\",\"14\",\"2\"\r\n");
}

TEST_F(Level3Test, GetMtcCountsUp) {
  EXPECT_EQ(Run(RunGetMtcCommand, {u"getmtc"}), SHELL_SUCCESS);
  // Sixteen hex digits plus CR LF make 18 characters; the substr and stoull calls below depend on
  // that layout.
  ASSERT_EQ(Output.size(), 18u);
  EXPECT_EQ(Output.substr(16), "\r\n");
  EXPECT_EQ(Output.find_first_not_of("0123456789abcdef"), 16u);
  UINT64 First = std::stoull(Output.substr(0, 16), nullptr, 16);
  Run(RunGetMtcCommand, {u"getmtc"});
  UINT64 Second = std::stoull(Output.substr(0, 16), nullptr, 16);
  // Each call raises the counter's low 32 bits by one. Comparing only those as unsigned values
  // still holds at the wrap, where 0xFFFFFFFF plus 1 is 0.
  EXPECT_EQ((UINT32)Second, (UINT32)First + 1);
  EXPECT_EQ(Run(RunGetMtcCommand, {u"getmtc", u"1"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Output, "getmtc: Too many arguments\r\n");
}

TEST_F(Level3Test, PauseOnlyInsideAScript) {
  EXPECT_EQ(Run(RunPauseCommand, {u"pause"}), SHELL_UNSUPPORTED);
  EXPECT_EQ(Output, "The command 'pause' is not allowed outside of a script\r\n");

  Bed.Shell.InScript = true;
  // The extra word is refused before the prompt, so no key has to be queued for this run.
  EXPECT_EQ(Run(RunPauseCommand, {u"pause", u"now"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Output, "pause: Too many arguments\r\n");

  Bed.Keys("x");
  EXPECT_EQ(Run(RunPauseCommand, {u"pause"}), SHELL_SUCCESS);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test that
  // leaves room for the echoed key.
  EXPECT_EQ(Output.rfind("Enter 'q' to quit, any other key to continue:", 0), 0u) << Output;
  EXPECT_FALSE(CmdLibExitRequested());

  Bed.Keys("q");
  EXPECT_EQ(Run(RunPauseCommand, {u"pause", u"-q"}), SHELL_ABORTED);
  EXPECT_EQ(Output.find("Enter"), std::string::npos) << "-q shows no prompt";
  EXPECT_TRUE(CmdLibExitRequested());
  EXPECT_TRUE(ShellCommandGetScriptExit());
  // pause raises the exit request with code 0, so quitting a script this way does not count as an
  // error code.
  EXPECT_EQ(CmdLibExitCode(), 0u);
}

// pause with its input redirected from a file ("<", or "-noconsolein" for the whole shell): the
// file's first character answers; a file with no key left ends the script instead of waiting.
TEST_F(Level3Test, PauseReadsRedirectedInputAndEndsWhenItRunsOut) {
  const std::string Prompt = "Enter 'q' to quit, any other key to continue:\r\n";
  struct Case {
    std::vector<std::u16string> Words;
    std::u16string Input;  // the file after its byte-order mark
    SHELL_STATUS Status;
    std::string Output;
  } Cases[] = {
      {{u"pause"}, u"x", SHELL_SUCCESS, Prompt + "x\r\n"},
      {{u"pause"}, u"q", SHELL_ABORTED, Prompt + "q\r\n"},
      {{u"pause"}, u"", SHELL_ABORTED, Prompt + "\r\n"},
      {{u"pause", u"-q"}, u"", SHELL_ABORTED, "\r\n"},
  };
  // Without an active script every case would end in SHELL_UNSUPPORTED before any input was read.
  Bed.Shell.InScript = true;
  for (const Case &C : Cases) {
    shelltest::ConsoleInputFromText Input(C.Input);
    ASSERT_TRUE(Input.Ready());
    EXPECT_EQ(Run(RunPauseCommand, C.Words), C.Status) << Output;
    EXPECT_EQ(Output, C.Output);
    EXPECT_EQ(CmdLibExitRequested(), C.Status == SHELL_ABORTED) << Output;
    // The call is a toggle, so it may only run while a request is pending; otherwise it would
    // raise one instead of cancelling it.
    if (CmdLibExitRequested()) {
      EXPECT_TRUE(ShellCommandGetScriptExit());  // only the script ends
      CmdLibToggleExit(TRUE, 0);                 // cancel it for the next case
    }
  }
}

TEST_F(Level3Test, HelpListsTheCommandsSorted) {
  EXPECT_EQ(Run(RunHelpCommand, {u"help"}), SHELL_SUCCESS);
  std::vector<std::string> Lines;
  // Splits the output at CR LF, which is expected to end every line; an empty line becomes an
  // empty string, as the check for the blank separator needs.
  for (size_t Start = 0; Start < Output.size();) {
    size_t End = Output.find("\r\n", Start);
    Lines.push_back(Output.substr(Start, End - Start));
    Start = End + 2;
  }
  // Registration starts with type, touch and ver, so this order can only come from sorting. The
  // group's alias cat is not listed.
  std::vector<std::string> Names = {"alias", "cls", "echo", "getmtc", "help", "pause", "touch", "type", "ver"};
  // The two extra lines are the blank separator and the usage line. This must stop the test on a
  // mismatch, since the lines are indexed below.
  ASSERT_EQ(Lines.size(), Names.size() + 2) << Output;
  for (size_t Index = 0; Index < Names.size(); Index++) {
    // Names are padded to 14 columns before the dash, so "echo" is followed by ten spaces.
    std::string Padded = Names[Index] + std::string(14 - Names[Index].size(), ' ') + "- ";
    EXPECT_EQ(Lines[Index].rfind(Padded, 0), 0u) << Lines[Index];
  }
  EXPECT_EQ(Lines[2], "echo          - Shows or sets script echoing, or displays a message.");
  EXPECT_EQ(Lines[Names.size()], "");
  EXPECT_EQ(Lines[Names.size() + 1].rfind("Help usage:help [cmd|pattern|special]", 0), 0u);
}

TEST_F(Level3Test, HelpShowsSectionsOfMatchingCommands) {
  EXPECT_EQ(Run(RunHelpCommand, {u"help", u"ver", u"-usage"}), SHELL_SUCCESS);
  EXPECT_NE(Output.find("Displays the version information"), std::string::npos) << Output;
  EXPECT_NE(Output.find("VER [-s|-terse]"), std::string::npos) << Output;
  EXPECT_EQ(Output.find("-s          -"), std::string::npos) << "no OPTIONS with -usage";

  // The upper-case pattern has to match getmtc, so matching ignores case.
  EXPECT_EQ(Run(RunHelpCommand, {u"help", u"G*"}), SHELL_SUCCESS);
  EXPECT_NE(Output.find("Gets the monotonic counter value."), std::string::npos) << Output;
  EXPECT_EQ(Output.find("Clears"), std::string::npos);

  EXPECT_EQ(Run(RunHelpCommand, {u"help", u"cat", u"-section", u"NAME"}), SHELL_SUCCESS);
  EXPECT_EQ(Output, "Sends the contents of a file to the standard output device.\r\n") << "the alias shows type";

  EXPECT_EQ(Run(RunHelpCommand, {u"help", u"-?"}), SHELL_SUCCESS);
  EXPECT_NE(Output.find("Displays the UEFI Shell command list"), std::string::npos) << Output;
}

TEST_F(Level3Test, HelpFailuresAndSpecialCharacters) {
  // ls is not registered here, so getting "Parameters conflict" rather than a not-found message
  // shows that the flags are checked before any command is looked up.
  std::vector<LineCase> Cases = {
      {{u"help", u"nosuch"}, SHELL_NOT_FOUND, "No help could be found for command 'nosuch'.\r\n"},
      {{u"help", u"ls", u"-usage", u"-section", u"OPTIONS", u"-v"},
       SHELL_INVALID_PARAMETER,
       "help: Parameters conflict\r\n"},
      {{u"help", u"a", u"b"}, SHELL_INVALID_PARAMETER, "help: Too many arguments\r\n"},
      {{u"help", u"-x"}, SHELL_INVALID_PARAMETER, "help: Unknown flag - '-x'\r\n"},
  };
  for (const LineCase &C : Cases) {
    EXPECT_EQ(Run(RunHelpCommand, C.Words), C.Status) << C.Output;
    EXPECT_EQ(Output, C.Output);
  }
  EXPECT_EQ(Run(RunHelpCommand, {u"help", u"SPECIAL"}), SHELL_SUCCESS);
  EXPECT_EQ(Output.rfind("Character    Description\r\n---------    ", 0), 0u) << Output;
  // Descriptions start in column 13: "%" takes 12 spaces and the ten characters of "*, ?, [, ]"
  // take three.
  EXPECT_NE(Output.find("\r\n%            Used to delimit a variable or an argument.\r\n"), std::string::npos);
  EXPECT_NE(Output.find("\r\n*, ?, [, ]   Wildcards to specify multiple similar file names.\r\n"), std::string::npos);
}

// This test does without the fixture, so it brings up the test bed and the command library itself
// and must call the destructor at the end.
TEST(Level3Names, InsertSortedNameKeepsDuplicatesAndSkipsEmptyNames) {
  shelltest::ShellTestBed Bed;
  CmdLibConstructor();
  CHAR16 *List = nullptr;
  UINTN Size = 0;
  // Names sort without regard to case, and an equal name goes after the one already there, so
  // "cls" follows "Cls". The empty name succeeds without adding anything.
  for (const CHAR16 *Name : {u"ver", u"Cls", u"", u"alias", u"cls", u"ECHO"}) {
    ASSERT_EQ(InsertSortedName(&List, &Size, Name), EFI_SUCCESS);
  }
  std::vector<std::u16string> Names;
  // The list is one block of null-terminated names laid end to end, and Size counts its bytes, so
  // each step skips a name and its terminator.
  for (UINTN Offset = 0; Offset < Size / sizeof(CHAR16);) {
    Names.emplace_back(List + Offset);
    Offset += Names.back().size() + 1;
  }
  EXPECT_EQ(Names, (std::vector<std::u16string>{u"alias", u"Cls", u"cls", u"ECHO", u"ver"}));
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(InsertSortedName(&List, &Size, u"zz"), EFI_OUT_OF_RESOURCES);
  testsupport::FailNextAllocations(0);
  // With terminators the five names take 6 + 4 + 4 + 5 + 4 = 23 characters; a stored empty name
  // would have made it 24.
  EXPECT_EQ(Size, 23u * sizeof(CHAR16)) << "a failed insert keeps the list";
  // The caller owns the block, and it must still be released after the failed insert.
  PoolFree(List);
  CmdLibDestructor();
}

}  // namespace
