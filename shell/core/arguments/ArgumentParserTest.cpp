#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/sort/SortLib.h"
#include "library/testing/TestSupport.h"
#include "library/uefi/fakes/UefiFakes.h"
#include "shell/core/arguments/ShellArguments.h"

namespace {

using testsupport::AssertDescriptions;
using testsupport::LivePoolBlocks;
using testsupport::Narrow;

constinit SHELL_OPTION_ITEM mTable[] = {
    {u"-a", OptionStart}, {u"-n", OptionValue},       {u"-s", OptionMaxValue},  {u"-sfo", OptionFlag},
    {u"-r", OptionFlag},  {u"-d", OptionDoubleValue}, {u"-t", OptionTimeValue}, {u"/q", OptionFlag},
    {nullptr, OptionEnd}, {u"-hidden", OptionFlag},  // after the end row: never matched
};

// The package in list order (last command-line word first): "name=value" for options
// ("name" alone for no value), "#position=word" for positional words.
std::string Dump(const SHELL_ARG_PACKAGE *Package) {
  if (Package == nullptr) {
    return "(none)";
  }
  std::string Out;
  for (LIST_NODE *Node = GetFirstNode(Package); !IsListEnd(Package, Node); Node = GetNodeAfter(Package, Node)) {
    const SHELL_ARG_ENTRY *Entry = BASE_CR(Node, SHELL_ARG_ENTRY, Link);
    Out += Out.empty() ? "" : " ";
    if (Entry->Name == nullptr) {
      Out += "#" + std::to_string(Entry->Position) + "=" + Narrow(Entry->Value);
      EXPECT_EQ(Entry->Type, OptionPosition);
    } else {
      Out += Narrow(Entry->Name) + (Entry->Value != nullptr ? "=" + Narrow(Entry->Value) : "");
      EXPECT_EQ(Entry->Position, -1);
    }
  }
  return Out;
}

class ArgumentParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SortLibForgetProtocols();
    Firmware.InstallProtocol(gEfiUnicodeCollation2ProtocolGuid, uefifake::Collation());
    ShellLibBindArgumentSources(nullptr);
  }
  void TearDown() override {
    ShellLibBindArgumentSources(nullptr);
    SortLibForgetProtocols();
    EXPECT_EQ(LivePoolBlocks(), 0u);
  }

  EFI_STATUS Parse(const std::vector<const CHAR16 *> &Words, BOOLEAN AllowNumbers = FALSE,
                   const SHELL_OPTION_ITEM *Table = mTable) {
    Args.clear();
    for (const CHAR16 *Word : Words) {
      Args.push_back((CHAR16 *)Word);
    }
    Problem = (CHAR16 *)1;  // must be cleared by the parser
    return ShellLibParseArgList(Table, &Package, &Problem, TRUE, Args.data(), Args.size(), AllowNumbers);
  }

  void Release() {
    ShellLibFreeArgs(Package);
    Package = nullptr;
    if (Problem != nullptr) {
      PoolFree(Problem);
      Problem = nullptr;
    }
  }

  uefifake::FakeFirmware Firmware;
  std::vector<CHAR16 *> Args;
  SHELL_ARG_PACKAGE *Package = nullptr;
  CHAR16 *Problem = nullptr;
};

TEST_F(ArgumentParserTest, ParsesCommandLinesIntoPackages) {
  struct Case {
    const char *What;
    std::vector<const CHAR16 *> Words;
    BOOLEAN AllowNumbers;
    std::string Package;  // Dump of the package
  } Cases[] = {
      {"glued value", {u"ls", u"-aHS"}, FALSE, "-aHS #0=ls"},
      {"positional words count from the command", {u"cmd", u"a", u"b"}, FALSE, "#2=b #1=a #0=cmd"},
      {"last occurrence first", {u"cmd", u"-n", u"5", u"-n", u"7"}, FALSE, "-n=7 -n=5 #0=cmd"},
      {"max value joins words", {u"ifconfig", u"-s", u"eth0", u"dhcp"}, FALSE, "-s=eth0 dhcp #0=ifconfig"},
      {"max value ends at a known option", {u"c", u"-s", u"a", u"b", u"-r", u"x"}, FALSE, "#1=x -r -s=a b #0=c"},
      {"max value takes allowed numbers", {u"c", u"-s", u"a", u"-5"}, TRUE, "-s=a -5 #0=c"},
      {"double value takes two", {u"c", u"-d", u"1", u"2", u"3"}, FALSE, "#1=3 -d=1 2 #0=c"},
      {"value missing at the end", {u"c", u"-n"}, FALSE, "-n #0=c"},
      {"value missing before an option", {u"c", u"-n", u"-r"}, FALSE, "-r -n #0=c"},
      {"number as value", {u"c", u"-n", u"-5"}, TRUE, "-n=-5 #0=c"},
      {"time as value", {u"c", u"-t", u"-05:30"}, TRUE, "-t=-05:30 #0=c"},
      {"number as positional", {u"echo", u"-5"}, TRUE, "#1=-5 #0=echo"},
      {"caret drops before an option character", {u"c", u"^-x", u"^/y", u"^z"}, FALSE, "#3=^z #2=/y #1=-x #0=c"},
      {"caret kept in a value", {u"c", u"-n", u"^-5"}, FALSE, "-n=^-5 #0=c"},
      {"options ignore case", {u"c", u"-R", u"-SFO", u"-N", u"1"}, FALSE, "-N=1 -SFO -R #0=c"},
      {"always accepted words", {u"c", u"-?", u"-b"}, FALSE, "-b -? #0=c"},
      {"slash option", {u"c", u"/Q"}, FALSE, "/Q #0=c"},
      {"missing words are skipped", {u"c", nullptr, u"a"}, FALSE, "#1=a #0=c"},
      {"pending value waits over positional", {u"c", u"-d", u"1", u"-r", u"2"}, FALSE, "#1=2 -r -d=1 #0=c"},
  };
  for (const Case &One : Cases) {
    ASSERT_EQ(Parse(One.Words, One.AllowNumbers), EFI_SUCCESS) << One.What;
    EXPECT_EQ(Problem, nullptr) << One.What;
    EXPECT_EQ(Dump(Package), One.Package) << One.What;
    Release();
  }
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST_F(ArgumentParserTest, UnknownOptionsGiveTheProblemWordAndNoPackage) {
  struct Case {
    std::vector<const CHAR16 *> Words;
    BOOLEAN AllowNumbers;
    const CHAR16 *Problem;
  } Cases[] = {
      {{u"c", u"-x"}, FALSE, u"-x"},
      {{u"c", u"-n", u"-5"}, FALSE, u"-5"},         // numbers are options unless allowed
      {{u"c", u"-n", u"-05:30"}, TRUE, u"-05:30"},  // a time only after a time option
      {{u"c", u"/5"}, TRUE, u"/5"},                 // '/' words are always options
      {{u"c", u"-B"}, FALSE, u"-B"},                // "-b" and "-?" compare exactly
      {{u"c", u"-hidden"}, FALSE, u"-hidden"},      // rows after the end row do not count
      {{u"c", u"-r", u"a", u"-sf"}, FALSE, u"-sf"},
  };
  for (const Case &One : Cases) {
    EXPECT_EQ(Parse(One.Words, One.AllowNumbers), EFI_VOLUME_CORRUPTED) << Narrow(One.Problem);
    EXPECT_EQ(Package, nullptr);
    EXPECT_EQ(Narrow(Problem), Narrow(One.Problem));
    Release();
  }
  // The problem word is optional.
  Args = {(CHAR16 *)u"c", (CHAR16 *)u"-x"};
  EXPECT_EQ(ShellLibParseArgList(mTable, &Package, nullptr, FALSE, Args.data(), Args.size(), FALSE),
            EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(Package, nullptr);
}

TEST_F(ArgumentParserTest, QueriesAnswerFromTheLastOccurrence) {
  ASSERT_EQ(Parse({u"cmd", u"-AHS", u"one", u"-n", u"5", u"-n", u"7", u"-s", u"x", u"y", u"two", u"-r"}), EFI_SUCCESS);
  struct Case {
    const CHAR16 *Key;
    BOOLEAN Flag;
    std::optional<std::string> Value;
  } Cases[] = {
      {u"-a", TRUE, "HS"},       // glued value after the key, whatever the case of the word
      {u"-A", TRUE, "HS"},       //
      {u"-aH", TRUE, "S"},       // a longer key still matches the glued word
      {u"-n", TRUE, "7"},        // last occurrence wins
      {u"-N", TRUE, "7"},        //
      {u"-s", TRUE, "x y two"},  //
      {u"-r", TRUE, std::nullopt},
      {u"-d", FALSE, std::nullopt},
      {u"cmd", FALSE, std::nullopt},  // positional words are not options
      {u"-", TRUE, "AHS"},            // any beginning of a glued word matches
  };
  for (const Case &One : Cases) {
    EXPECT_EQ(ShellLibArgFlag(Package, One.Key), One.Flag) << Narrow(One.Key);
    const CHAR16 *Value = ShellLibArgValue(Package, One.Key);
    EXPECT_EQ(Value == nullptr ? std::nullopt : std::optional<std::string>(Narrow(Value)), One.Value)
        << Narrow(One.Key);
  }
  EXPECT_EQ(ShellLibArgCount(Package), 2u);
  EXPECT_EQ(Narrow(ShellLibArgPositional(Package, 0)), "cmd");
  EXPECT_EQ(Narrow(ShellLibArgPositional(Package, 1)), "one");
  EXPECT_EQ(ShellLibArgPositional(Package, 2), nullptr);
  EXPECT_EQ(ShellLibArgPositional(Package, (UINTN)-1), nullptr);  // options sit at -1
  Release();

  ASSERT_EQ(Parse({u"ls", u"-a"}), EFI_SUCCESS);
  ASSERT_NE(ShellLibArgValue(Package, u"-a"), nullptr);
  EXPECT_EQ(*ShellLibArgValue(Package, u"-a"), 0);  // empty, not NULL
  EXPECT_EQ(ShellLibArgValue(Package, nullptr), nullptr);
  EXPECT_FALSE(ShellLibArgFlag(Package, nullptr));
  Release();

  EXPECT_FALSE(ShellLibArgFlag(nullptr, u"-a"));
  EXPECT_EQ(ShellLibArgValue(nullptr, u"-a"), nullptr);
  EXPECT_EQ(ShellLibArgCount(nullptr), 0u);
  EXPECT_EQ(ShellLibArgPositional(nullptr, 0), nullptr);
  ShellLibFreeArgs(nullptr);
  EXPECT_TRUE(AssertDescriptions().empty());
}

// A collation that folds nothing: with it bound, "-R" no longer names "-r".
INTN EFIAPI ExactStriColl(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *Left, CHAR16 *Right) {
  while (*Left != 0 && *Left == *Right) {
    Left++, Right++;
  }
  return (INTN)*Left - (INTN)*Right;
}

// Folds ASCII case like the platform's collation, and on call number mArmAt makes the next
// pool allocation fail.
unsigned mCollationCalls = 0;
unsigned mArmAt = 0;
INTN EFIAPI ArmingStriColl(EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *Left, CHAR16 *Right) {
  if (++mCollationCalls == mArmAt) {
    testsupport::FailNextAllocations(1);
  }
  auto Fold = [](CHAR16 C) { return (C >= u'A' && C <= u'Z') ? (CHAR16)(C - u'A' + u'a') : C; };
  while (*Left != 0 && Fold(*Left) == Fold(*Right)) {
    Left++, Right++;
  }
  return (INTN)Fold(*Left) - (INTN)Fold(*Right);
}

struct FakeShell {
  static inline unsigned PageBreakCalls = 0;
  static VOID EFIAPI EnablePageBreak() { PageBreakCalls++; }
};

TEST_F(ArgumentParserTest, BoundSourcesGiveArgumentsPageBreakAndCollation) {
  CHAR16 *Words[] = {(CHAR16 *)u"cmd", (CHAR16 *)u"-R", (CHAR16 *)u"-b"};
  EFI_SHELL_PARAMETERS_PROTOCOL Parameters = {Words, 3, nullptr, nullptr, nullptr};
  EFI_SHELL_PARAMETERS_PROTOCOL *BoundParameters = nullptr;
  EFI_SHELL_PROTOCOL Shell = {};
  Shell.EnablePageBreak = FakeShell::EnablePageBreak;
  EFI_SHELL_PROTOCOL *BoundShell = &Shell;
  EFI_UNICODE_COLLATION_PROTOCOL Exact = {};
  Exact.StriColl = ExactStriColl;
  EFI_UNICODE_COLLATION_PROTOCOL *BoundCollation = nullptr;
  SHELL_ARGUMENT_SOURCES Sources = {&BoundParameters, &BoundShell, &BoundCollation};
  ShellLibBindArgumentSources(&Sources);

  // Nothing bound yet: no argument vector to read.
  EXPECT_EQ(ShellLibParseCommandArgs(mTable, &Package, &Problem, FALSE), EFI_NOT_READY);
  EXPECT_EQ(Package, nullptr);
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"BoundShellParameters != ((void *) 0)"});
  testsupport::ClearAssertReports();

  // The binder's variables are read at each parse.
  BoundParameters = &Parameters;
  FakeShell::PageBreakCalls = 0;
  ASSERT_EQ(ShellLibParseCommandArgs(mTable, &Package, &Problem, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Dump(Package), "-b -R #0=cmd");
  EXPECT_EQ(FakeShell::PageBreakCalls, 1u);  // "-b" although the table has no such row
  Release();

  BoundCollation = &Exact;
  EXPECT_EQ(ShellLibParseCommandArgs(mTable, &Package, &Problem, FALSE), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(Narrow(Problem), "-R");
  Release();
  EXPECT_EQ(FakeShell::PageBreakCalls, 1u);

  // Without automatic page break the flag is only recorded.
  BoundCollation = nullptr;
  ASSERT_EQ(ShellLibParseArgList(mTable, &Package, &Problem, FALSE, Words, 3, FALSE), EFI_SUCCESS);
  EXPECT_EQ(FakeShell::PageBreakCalls, 1u);
  EXPECT_TRUE(ShellLibArgFlag(Package, u"-b"));
  Release();

  Parameters.Argc = 0;
  Package = (SHELL_ARG_PACKAGE *)1;
  EXPECT_EQ(ShellLibParseCommandArgs(mTable, &Package, &Problem, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Package, nullptr);
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST_F(ArgumentParserTest, FailuresLeaveNothingBehind) {
  Args = {(CHAR16 *)u"c"};
  EXPECT_EQ(ShellLibParseArgList(mTable, &Package, &Problem, FALSE, nullptr, 1, FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Package, nullptr);
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"Argv != ((void *) 0)"});
  testsupport::ClearAssertReports();

  // Out of pool at the head, then at every later allocation: the collation arms the failure of
  // the next allocation from inside the parse, one comparison later each round.
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(Parse({u"c", u"-n", u"5"}), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Package, nullptr);
  EFI_UNICODE_COLLATION_PROTOCOL Arming = {};
  Arming.StriColl = ArmingStriColl;
  EFI_UNICODE_COLLATION_PROTOCOL *BoundCollation = &Arming;
  SHELL_ARGUMENT_SOURCES Sources = {nullptr, nullptr, &BoundCollation};
  ShellLibBindArgumentSources(&Sources);
  unsigned Failures = 0;
  for (unsigned ArmAt = 1;; ArmAt++) {
    mCollationCalls = 0;
    mArmAt = ArmAt;
    EFI_STATUS Status = Parse({u"c", u"-n", u"5", u"-s", u"a", u"b", u"-x"});
    testsupport::FailNextAllocations(0);
    if (mCollationCalls < ArmAt) {
      EXPECT_EQ(Status, EFI_VOLUME_CORRUPTED);
      Release();
      break;  // the parse ended before this round armed anything
    }
    EXPECT_EQ(Package, nullptr) << ArmAt;
    if (Status == EFI_OUT_OF_RESOURCES) {
      Failures++;
      EXPECT_EQ(Problem, nullptr) << ArmAt;
    } else {
      EXPECT_EQ(Status, EFI_VOLUME_CORRUPTED) << ArmAt;
    }
    Release();
    EXPECT_EQ(LivePoolBlocks(), 0u) << ArmAt;
  }
  EXPECT_GE(Failures, 5u);  // entries, names, value buffers and the problem word all failed once
  // No table at all: every option-shaped word is unknown, the rest are positional.
  EXPECT_EQ(Parse({u"c", u"a", u"-?"}, FALSE, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Dump(Package), "-? #1=a #0=c");
  Release();
}

}  // namespace
