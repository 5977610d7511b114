// The frame of the built-in commands: the order of its refusals, what reaches the routine, and
// printing from the running command's group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/testing/TestSupport.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace {

// Each id is used twice: as a key in the fixture's string table and as a message number in the
// descriptions, so the printed text shows which branch of the frame ran.
enum : EFI_STRING_ID {
  kUnknownFlag = 1,
  kTooMany,
  kTooFew,
  kRan,
  kAlone
};

// The strings below keep the address of this variable, not its value. They can therefore be
// constants although SetUp fills the handle in for each test and TearDown clears it.
constinit EFI_HII_HANDLE mProbeHii = nullptr;
constinit EFI_HII_HANDLE mUnregisteredHii = nullptr;  // a group whose package was never added
constexpr SHELL_COMMAND_STRINGS mProbeStrings = {nullptr, &mProbeHii, kUnknownFlag, kTooMany, kTooFew};
// The same ids as mProbeStrings, so a print that fails here fails because of the handle and not
// because of the id.
constexpr SHELL_COMMAND_STRINGS mUnregisteredStrings = {nullptr, &mUnregisteredHii, kUnknownFlag, kTooMany, kTooFew};

// What the routines saw.
struct SEEN {
  int Runs = 0;
  bool Package = false;
  UINTN WordCount = 0;
  std::u16string First;  // the first positional word of the package, or the first word after the name
};
// Shared by all probes. One test runs many commands, so it has to be reset before each one whose
// record is checked.
SEEN mSeen;

SHELL_STATUS RunProbe(const SHELL_COMMAND_CALL *Call) {
  mSeen.Runs++;
  mSeen.Package = Call->Package != nullptr;
  mSeen.WordCount = Call->WordCount;
  // Word 0 is the name in both forms, so the first real word is number 1. Without a package it
  // comes from the line as given: "stubborn -q a" yields "-q", although that is no positional
  // word.
  const CHAR16 *First = Call->Package != nullptr ? ShellLibArgPositional(Call->Package, 1)
                        : Call->WordCount > 1    ? Call->Words[1]
                                                 : nullptr;
  // A u16string cannot be assigned a null pointer, so "no word" is recorded as empty text.
  mSeen.First = First != nullptr ? First : u"";
  // Call->Package is null for words as given and after an unknown flag; the expected lines "raw
  // ran" and "stubborn ran" rely on the flag query answering no then.
  CmdLibPrint(kRan, Call->Command->Name, ShellLibArgFlag(Call->Package, u"-x") ? u"-x" : u"");
  return SHELL_NOT_FOUND;  // a status of the routine's own, to tell it from the frame's
}

// "-n" takes the following word as its value, so "probe -n 5" leaves no positional word and is
// refused as too few. The null row ends the list.
constexpr SHELL_OPTION_ITEM mProbeOptions[] = {{u"-x", OptionFlag}, {u"-n", OptionValue}, {nullptr, OptionEnd}};

// One routine behind descriptions that differ in their limits and attributes.
constexpr SHELL_COMMAND_DESCRIPTION Probe(const CHAR16 *Name, UINT8 MinWords, UINT8 MaxWords,
                                          SHELL_COMMAND_ATTRIBUTES Attributes) {
  return {Name, mProbeOptions, MinWords, MaxWords, Attributes, &mProbeStrings, RunProbe};
}
// The one probe with a lower limit: 1 or 2 words pass, 0 is too few and 3 is too many.
constinit const SHELL_COMMAND_DESCRIPTION mProbe = Probe(u"probe", 1, 2, SHELL_COMMAND_ATTRIBUTES_NONE);
constinit const SHELL_COMMAND_DESCRIPTION mAny = Probe(u"any", 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE);
constinit const SHELL_COMMAND_DESCRIPTION mHelpful = Probe(u"helpful", 0, 1, SHELL_COMMAND_TAKES_HELP_FLAG);
// With numbers as words "-5" is a positional word, where mProbe reports the same text as an
// unknown flag. It also covers the path that skips selecting a collation.
constinit const SHELL_COMMAND_DESCRIPTION mNumbers =
    Probe(u"numbers", 0, 1, SHELL_COMMAND_NUMBERS_ARE_WORDS | SHELL_COMMAND_NO_COLLATION);
constinit const SHELL_COMMAND_DESCRIPTION mRaw = Probe(u"raw", 0, 3, SHELL_COMMAND_WORDS_AS_GIVEN);
constinit const SHELL_COMMAND_DESCRIPTION mStubborn = Probe(u"stubborn", 0, 1, SHELL_COMMAND_RUNS_AFTER_UNKNOWN_FLAG);

class CommandFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mSeen = {};
    mProbeHii = Bed.HiiHandle;
    CmdLibConstructor();
    // A member and not a local, because its address stays bound until TearDown takes it back.
    Sources = {&BoundShellParameters, &BoundShellProtocol, CmdLibCollationSlot()};
    ShellLibBindArgumentSources(&Sources);
  }
  void TearDown() override {
    ShellLibBindArgumentSources(nullptr);
    CmdLibDestructor();
    mProbeHii = nullptr;
    // Runs after every test, so a test that provokes an assertion on purpose must clear the
    // reports before it ends.
    kapuhost::testing::ExpectNoAssertions();
  }
  SHELL_STATUS Run(SHELL_COMMAND_HANDLER Handler, std::vector<std::u16string> Words) {
    SHELL_STATUS Status = Bed.RunCommand(Handler, std::move(Words));
    Output = Bed.StdOutText();
    return Status;
  }

  // In "%s ran%s" the second part follows without a blank, which is why a run with the flag is
  // expected as "probe ran-x".
  shelltest::ShellTestBed Bed{{.Strings = {{kUnknownFlag, u"%s: unknown flag %s\r\n"},
                                           {kTooMany, u"%s: too many\r\n"},
                                           {kTooFew, u"%s: too few\r\n"},
                                           {kRan, u"%s ran%s\r\n"},
                                           {kAlone, u"alone\r\n"}}}};
  SHELL_ARGUMENT_SOURCES Sources{};
  std::string Output;
};

// First is compared only when Runs is above 0; for a refused line it has no meaning.
struct FrameCase {
  SHELL_COMMAND_HANDLER Handler;
  std::vector<std::u16string> Words;
  SHELL_STATUS Status;
  std::string Output;
  int Runs;
  std::u16string First;
};

// The description is a template argument, so each handler has the plain command signature and
// still knows its description.
constexpr SHELL_COMMAND_HANDLER RunProbeEntry = CmdLibCommandEntry<mProbe>;
constexpr SHELL_COMMAND_HANDLER RunAnyEntry = CmdLibCommandEntry<mAny>;
constexpr SHELL_COMMAND_HANDLER RunHelpfulEntry = CmdLibCommandEntry<mHelpful>;
constexpr SHELL_COMMAND_HANDLER RunNumbersEntry = CmdLibCommandEntry<mNumbers>;
constexpr SHELL_COMMAND_HANDLER RunRawEntry = CmdLibCommandEntry<mRaw>;
constexpr SHELL_COMMAND_HANDLER RunStubbornEntry = CmdLibCommandEntry<mStubborn>;

TEST_F(CommandFrameTest, RefusesFlagsAndWordCountsBeforeTheRoutineRuns) {
  const size_t Blocks = testsupport::LivePoolBlocks();
  // The limits count words after the name, without options: "PROBE -X a b" has 2 and passes. "raw
  // -q -? x" has 3, just at its limit, because nothing is taken as an option there. An empty line
  // counts as 0 words and does not wrap below zero. The printed name comes from the description,
  // so "PROBE" prints "probe".
  const FrameCase Cases[] = {
      {RunProbeEntry, {u"probe", u"a"}, SHELL_NOT_FOUND, "probe ran\r\n", 1, u"a"},
      {RunProbeEntry, {u"PROBE", u"-X", u"a", u"b"}, SHELL_NOT_FOUND, "probe ran-x\r\n", 1, u"a"},
      {RunProbeEntry, {u"probe"}, SHELL_INVALID_PARAMETER, "probe: too few\r\n", 0, u""},
      {RunProbeEntry, {u"probe", u"-n", u"5"}, SHELL_INVALID_PARAMETER, "probe: too few\r\n", 0, u""},
      // More words is checked first.
      {RunProbeEntry, {u"probe", u"a", u"b", u"c"}, SHELL_INVALID_PARAMETER, "probe: too many\r\n", 0, u""},
      {RunProbeEntry, {u"probe", u"-q"}, SHELL_INVALID_PARAMETER, "probe: unknown flag -q\r\n", 0, u""},
      {RunProbeEntry, {u"probe", u"-5"}, SHELL_INVALID_PARAMETER, "probe: unknown flag -5\r\n", 0, u""},
      {RunNumbersEntry, {u"numbers", u"-5"}, SHELL_NOT_FOUND, "numbers ran\r\n", 1, u"-5"},
      {RunAnyEntry, {u"any", u"1", u"2", u"3", u"4", u"5"}, SHELL_NOT_FOUND, "any ran\r\n", 1, u"1"},
      {RunAnyEntry, {}, SHELL_NOT_FOUND, "any ran\r\n", 1, u""},
      {RunHelpfulEntry, {u"helpful", u"-?"}, SHELL_NOT_FOUND, "helpful ran\r\n", 1, u""},
      // Words as given: nothing is an option, only the limits apply.
      {RunRawEntry, {u"raw", u"-q", u"-?", u"x"}, SHELL_NOT_FOUND, "raw ran\r\n", 1, u"-q"},
      {RunRawEntry, {u"raw", u"a", u"b", u"c", u"d"}, SHELL_INVALID_PARAMETER, "raw: too many\r\n", 0, u""},
      // After the unknown flag the routine runs, without a package; the flag's status stays.
      {RunStubbornEntry,
       {u"stubborn", u"-q", u"a"},
       SHELL_INVALID_PARAMETER,
       "stubborn: unknown flag -q\r\nstubborn ran\r\n",
       1,
       u"-q"},
      {RunStubbornEntry, {u"stubborn", u"a", u"b"}, SHELL_INVALID_PARAMETER, "stubborn: too many\r\n", 0, u""},
  };
  for (const FrameCase &C : Cases) {
    // Names the failing case by its expected output.
    SCOPED_TRACE(C.Output);
    mSeen = {};
    EXPECT_EQ(Run(C.Handler, C.Words), C.Status);
    EXPECT_EQ(Output, C.Output);
    EXPECT_EQ(mSeen.Runs, C.Runs);
    if (C.Runs > 0) {
      EXPECT_EQ(mSeen.First, C.First);
      // WordCount is that of the line as given, with name and options: 4 for "PROBE -X a b",
      // although the package has 2 positional words.
      EXPECT_EQ(mSeen.WordCount, C.Words.size());
    }
  }
  EXPECT_FALSE(mSeen.Package) << "the stubborn run after the unknown flag gets no package";
  EXPECT_EQ(testsupport::LivePoolBlocks(), Blocks) << "the package and the problem word are freed on every path";
}

// "-?" never reaches a command that does not take it: the runner turns the line into a help
// request, so getting here is a fault; the command does not run and does not report success.
TEST_F(CommandFrameTest, HelpFlagThatReachesACommandIsAFailure) {
  // The single word "a" is within the limits of both commands, so only the check for "-?" can
  // refuse the line.
  for (SHELL_COMMAND_HANDLER Handler : {RunProbeEntry, CmdLibCommandEntry<mAny>}) {
    EXPECT_EQ(Run(Handler, {u"probe", u"-?", u"a"}), SHELL_INVALID_PARAMETER);
    EXPECT_EQ(Output, "");
    EXPECT_EQ(mSeen.Runs, 0);
    EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{"-? reached the command"});
    // Cleared in each pass, so the next handler is checked against its own single report and
    // TearDown finds none.
    testsupport::ClearAssertReports();
  }
}

TEST_F(CommandFrameTest, ALineThatCannotBeParsedIsAFailure) {
  // Large enough to last through the collation step and into the parsing. The collation step can
  // assert as well, so the test asks for some report and not for an exact list.
  testsupport::FailNextAllocations(1000);
  EXPECT_EQ(Run(RunProbeEntry, {u"probe", u"a"}), SHELL_OUT_OF_RESOURCES);
  testsupport::FailNextAllocations(0);
  EXPECT_EQ(mSeen.Runs, 0);
  EXPECT_FALSE(testsupport::AssertReports().empty());
  testsupport::ClearAssertReports();

  // No argument vector bound: nothing to parse.
  Bed.Parameters.Argv = nullptr;
  BoundShellParameters = nullptr;
  // Calls the frame directly with nothing bound: the words stay null with a count of 0, and the
  // parser's error comes back as the command's status.
  EXPECT_EQ(CmdLibRunCommand(&mProbe), SHELL_NOT_READY);
  BoundShellParameters = &Bed.Parameters;
  EXPECT_EQ(mSeen.Runs, 0);
  EXPECT_FALSE(testsupport::AssertReports().empty());
  testsupport::ClearAssertReports();
}

// A routine that runs another command prints from its own group again once that one returns.
SHELL_STATUS RunOuter(const SHELL_COMMAND_CALL *Call);
SHELL_STATUS RunInner(const SHELL_COMMAND_CALL *Call) {
  // While the inner command runs, the group is the inner one, although the outer command has not
  // returned.
  EXPECT_EQ(CmdLibGroupHiiHandle(), nullptr);
  EXPECT_EQ(CmdLibPrint(kAlone), EFI_DEVICE_ERROR) << "the inner group's package is not registered";
  EXPECT_EQ(CmdLibGroupString(kAlone), nullptr);
  return SHELL_SUCCESS;
}
constinit const SHELL_COMMAND_DESCRIPTION mInner = {
    u"inner", nullptr, 0, SHELL_ANY_WORDS, SHELL_COMMAND_WORDS_AS_GIVEN, &mUnregisteredStrings, RunInner};
SHELL_STATUS RunOuter(const SHELL_COMMAND_CALL *Call) {
  EXPECT_EQ(CmdLibRunCommand(&mInner), SHELL_SUCCESS);
  // CmdLibRunCommand has put the outer description back, so the handle is the outer group's again.
  EXPECT_EQ(CmdLibGroupHiiHandle(), mProbeHii);
  CmdLibPrintAt(-1, -1, kRan, u"outer", u" again");
  return SHELL_SUCCESS;
}
constinit const SHELL_COMMAND_DESCRIPTION mOuter = {
    u"outer", nullptr, 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &mProbeStrings, RunOuter};

TEST_F(CommandFrameTest, PrintsFromTheRunningCommandsGroupOnly) {
  EXPECT_EQ(Run(CmdLibCommandEntry<mOuter>, {u"outer"}), SHELL_SUCCESS);
  // Exactly one line: the inner command's failed print must leave nothing in the output.
  EXPECT_EQ(Output, "outer ran again\r\n");
  // Between commands there is no group to print from.
  Bed.Shell.Writes.clear();
  // The outermost command restored the null it found in mRunningCommand.
  EXPECT_EQ(CmdLibPrint(kAlone), EFI_DEVICE_ERROR);
  EXPECT_EQ(CmdLibGroupHiiHandle(), nullptr);
  EXPECT_EQ(Bed.StdOutText(), "");
}

}  // namespace
