// The built-in command groups: every command of the shell with its help page, lasterror flag,
// manual file and profile; the built-in aliases; commands that are not built yet.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Uefi/GlobalVariable.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/arguments/ShellArguments.h"
#include "shell/core/registry/CommandGroups.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/testbed/ShellTestBed.h"
#include "shell/image/ShellCommandSet.h"

namespace {

using testsupport::Narrow;

struct Expected {
  bool AffectsLastError;
  const char *ManFile;
  const char *Group;
};

// The shell's commands, by group; kept independent of the registration tables on purpose. The
// help ids are not restated: a built command's id must lead to its own manual page.
const std::map<std::string, Expected> &ExpectedCommands() {
  static const std::map<std::string, Expected> Table = [] {
    std::map<std::string, Expected> T;
    auto Add = [&T](const char *Group, const char *Man, std::initializer_list<std::tuple<const char *, bool>> Rows) {
      for (auto &[Name, Le] : Rows) T[Name] = {Le, Man, Group};
    };
    Add("Level2", "ShellCommands",
        {{"attrib", true},
         {"cd", true},
         {"cp", true},
         {"load", true},
         {"map", true},
         {"mkdir", true},
         {"mv", true},
         {"parse", true},
         {"reset", true},
         {"set", false},
         {"ls", true},
         {"rm", true},
         {"vol", true},
         {"date", true},
         {"time", true},
         {"timezone", true}});
    Add("Level1", "ShellCommands",
        {{"stall", false},
         {"for", false},
         {"goto", false},
         {"if", false},
         {"shift", false},
         {"exit", true},
         {"else", false},
         {"endif", false},
         {"endfor", false}});
    Add("Level3", "ShellCommands",
        {{"type", true},
         {"touch", true},
         {"ver", true},
         {"alias", true},
         {"cls", true},
         {"echo", false},
         {"pause", true},
         {"getmtc", true},
         {"help", true}});
    Add("Driver1", "Driver1Commands",
        {{"connect", true},
         {"devices", true},
         {"openinfo", true},
         {"disconnect", true},
         {"reconnect", true},
         {"unload", true},
         {"drvdiag", true},
         {"dh", true},
         {"drivers", true},
         {"devtree", true},
         {"drvcfg", true}});
    Add("Debug1", "Debug1Commands",
        {{"setsize", true},
         {"comp", true},
         {"mode", true},
         {"memmap", true},
         {"eficompress", true},
         {"efidecompress", true},
         {"dmem", true},
         {"loadpcirom", true},
         {"mm", true},
         {"setvar", true},
         {"sermode", true},
         {"pci", true},
         {"smbiosview", true},
         {"dmpstore", true},
         {"dblk", true},
         {"edit", true},
         {"hexedit", true}});
    Add("bcfg", "ShellCommands", {{"bcfg", false}});
    Add("Network1", "ShellCommands", {{"ping", true}, {"ifconfig", true}});
    return T;
  }();
  return Table;
}

class CommandGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Blocks = testsupport::LivePoolBlocks();
    CmdLibConstructor();
    ASSERT_EQ(CmdLibRegisterCommandGroups(Bed.ImageHandle, gShellCommandSet, gShellCommandSetCount), EFI_SUCCESS);
  }
  void TearDown() override {
    CmdLibUnregisterCommandGroups();
    CmdLibDestructor();
    EXPECT_EQ(testsupport::LivePoolBlocks(), Blocks);
    kapuhost::testing::ExpectNoAssertions();
  }
  shelltest::ShellTestBed Bed;
  size_t Blocks = 0;
};

TEST_F(CommandGroupsTest, RegistersEveryCommandWithItsHelpFlagsAndManualFile) {
  std::map<std::string, const SHELL_COMMAND_ENTRY *> Registered;
  const LIST_NODE *List = CmdLibCommandList();
  for (LIST_NODE *Node = GetFirstNode(List); !IsListEnd(List, Node); Node = GetNodeAfter(List, Node)) {
    auto *Entry = (const SHELL_COMMAND_ENTRY *)Node;
    Registered[Narrow(Entry->CommandString)] = Entry;
  }
  EXPECT_EQ(Registered.size(), 65u);
  for (const auto &[Name, Want] : ExpectedCommands()) {
    SCOPED_TRACE(Name);
    ASSERT_TRUE(Registered.count(Name));
    const SHELL_COMMAND_ENTRY *Entry = Registered[Name];
    const bool PackageBuilt = std::string(Want.Group) == "Level3" || std::string(Want.Group) == "Level1" ||
                              std::string(Want.Group) == "Level2" || std::string(Want.Group) == "Debug1" ||
                              std::string(Want.Group) == "Driver1" || std::string(Want.Group) == "bcfg";
    EXPECT_EQ(Entry->HelpStringId != 0, PackageBuilt) << "only groups whose string package is built carry help ids";
    EXPECT_EQ(Entry->AffectsLastError != FALSE, Want.AffectsLastError);
    ASSERT_NE(Entry->ManFileNameGetter, nullptr);
    EXPECT_EQ(Narrow(Entry->ManFileNameGetter()), Want.ManFile);
    EXPECT_EQ(Entry->HelpHiiHandle != nullptr, PackageBuilt);
    // A built command's help id is its own page; a command not built yet has none in the package.
    CHAR16 *Page = CmdLibCommandHelpText(Entry->CommandString);
    if (Entry->Handler != NotAvailableCommand) {
      ASSERT_NE(Page, nullptr);
      EXPECT_EQ(Narrow(Page).rfind(".TH " + Name + " 0", 0), 0u) << Narrow(Page).substr(0, 40);
    } else {
      EXPECT_EQ(Page, nullptr);
    }
    if (Page != nullptr) PoolFree(Page);
  }
  // Every row of the image's groups registers under the group the command belongs to.
  for (UINTN G = 0; G < gShellCommandSetCount; G++) {
    const SHELL_COMMAND_GROUP *Group = gShellCommandSet[G];
    for (UINTN R = 0; R < Group->RowCount; R++) {
      const SHELL_COMMAND_ROW &Row = Group->Rows[R];
      if (Row.Handler == nullptr) continue;
      SCOPED_TRACE(Narrow(CmdLibRowName(&Row)));
      EXPECT_EQ(Narrow(Group->Name), ExpectedCommands().at(Narrow(CmdLibRowName(&Row))).Group);
    }
  }
}

// The lines of a built command's help page, as the package holds it.
std::vector<std::string> PageLines(const char *Name) {
  std::u16string Wide(Name, Name + strlen(Name));
  CHAR16 *Page = CmdLibCommandHelpText(Wide.c_str());
  std::vector<std::string> Lines;
  if (Page == nullptr) return Lines;
  std::string Text = Narrow(Page);
  PoolFree(Page);
  for (size_t Start = 0; Start <= Text.size();) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    std::string Line = Text.substr(Start, End - Start);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Lines.push_back(Line);
    Start = End + 1;
  }
  return Lines;
}

// The lines of a page's section that start in the first column (a synopsis continues indented).
std::vector<std::string> SectionHeads(const std::vector<std::string> &Lines, const std::string &Section) {
  std::vector<std::string> Heads;
  bool Inside = false;
  for (const std::string &Line : Lines) {
    if (Line.rfind(".SH ", 0) == 0) {
      Inside = Line == ".SH " + Section;
    } else if (Inside && !Line.empty() && Line[0] != ' ') {
      Heads.push_back(Line);
    }
  }
  return Heads;
}

TEST_F(CommandGroupsTest, EveryHelpPageFitsTheConsole) {
  // The console is 80 columns wide: a longer line breaks in the middle of a word. help lists
  // each command as its name in 14 columns, "- " and the page's NAME line, so that line has 16
  // columns less.
  for (const auto &[Name, Want] : ExpectedCommands()) {
    std::vector<std::string> Lines = PageLines(Name.c_str());
    for (size_t Index = 0; Index < Lines.size(); Index++) {
      EXPECT_LE(Lines[Index].size(), 79u) << Name << " page, line " << Index + 1 << ": " << Lines[Index];
      if (Lines[Index] == ".SH NAME" && Index + 1 < Lines.size()) {
        EXPECT_LE(Lines[Index + 1].size(), 79u - 16) << Name << " NAME line in the help list: " << Lines[Index + 1];
      }
    }
  }
}

TEST_F(CommandGroupsTest, HelpSynopsesAreTheCommandsUsage) {
  const std::map<std::string, std::vector<std::string>> Synopses = {
      {"help", {"HELP [cmd | pattern | special] [-usage] [-verbose] [-section sectionname][-b]"}},
      {"echo", {"ECHO [-on|-off]", "ECHO [message]"}},
      {"cls", {"CLS [background] [foreground] | [-sfo]"}},
      {"pause", {"PAUSE [-q]"}},
      {"ver", {"VER [-s|-terse]"}},
      {"getmtc", {"GETMTC"}},
      {"alias", {"ALIAS [-d|-v] [alias-name] [command-name]"}},
      {"touch", {"TOUCH [-r] file [file ...]"}},
      {"type", {"TYPE [-a|-u] file [file...]"}},
      {"stall", {"STALL time"}},
      {"exit", {"EXIT [/b] [exit-code]"}},
      {"goto", {"GOTO label"}},
      {"shift", {"SHIFT"}},
      {"endfor", {"ENDFOR"}},
      {"cd", {"CD [path]"}},
      {"mkdir", {"MKDIR dir [dir...]"}},
      {"attrib", {"ATTRIB [+a|-a] [+s|-s] [+h|-h] [+r|-r] [file...] [directory...]"}},
      {"ls", {"LS [-r] [-a[attrib]][-sfo][file]"}},
      {"set", {"SET [-v] [sname [value]]", "SET [-d <sname>]"}},
      {"parse", {"PARSE filename tablename column [-i <Instance>] [-s <Instance>]"}},
      {"reset", {"RESET [-w [string]]", "RESET [-s [string]]", "RESET [-c [string]]"}},
      {"load", {"LOAD [-nc] file [file...]"}},
      {"map",
       {"MAP [-d <sname>]", "MAP [[-r][-v][-c][-f][-u][-t <type[,type...]>][sname]]", "MAP [sname handle | mapping]"}},
      {"vol", {"VOL [fs] [-n <VolumeLabel>]", "VOL [fs] [-d]"}},
      {"date", {"DATE [mm/dd/[yy]yy][-sfo]"}},
      {"time", {"TIME [hh:mm[:ss]] [-tz tz] [-d dl]"}},
      {"timezone", {"TIMEZONE [-s hh:mm | -l] [-b] [-f]"}},
  };
  for (const auto &[Name, Usage] : Synopses) {
    EXPECT_EQ(SectionHeads(PageLines(Name.c_str()), "SYNOPSIS"), Usage) << Name;
  }
}

TEST_F(CommandGroupsTest, ProfilesAndBuiltInAliases) {
  EXPECT_EQ(Narrow(CmdLibProfileList()), ";Driver1;Debug1;network1;")
      << "bcfg goes under Debug1; the Install1 step finds it registered";
  std::map<std::string, std::string> Aliases;
  const LIST_NODE *List = CmdLibAliasList();
  for (LIST_NODE *Node = GetFirstNode(List); !IsListEnd(List, Node); Node = GetNodeAfter(List, Node)) {
    auto *Entry = (const SHELL_ALIAS_ENTRY *)Node;
    Aliases[Narrow(Entry->Alias)] = Narrow(Entry->CommandString);
  }
  EXPECT_EQ(Aliases, (std::map<std::string, std::string>{{"del", "rm"},
                                                         {"dir", "ls"},
                                                         {"copy", "cp"},
                                                         {"md", "mkdir"},
                                                         {"cd..", "cd .."},
                                                         {"cd\\", "cd \\"},
                                                         {"ren", "mv"},
                                                         {"move", "mv"},
                                                         {"mount", "map"},
                                                         {"cat", "type"},
                                                         {"mem", "dmem"}}));
}

TEST_F(CommandGroupsTest, LookupsIgnoreCase) {
  ASSERT_NE(CmdLibCollation(), nullptr);
  for (const CHAR16 *Name : {u"HELP", u"Echo", u"sMbIoSvIeW", u"IfConfig", u"BCFG"}) {
    EXPECT_NE(CmdLibFindCommand(Name), nullptr) << Narrow(Name);
  }
  EXPECT_EQ(Narrow(CmdLibManFileNameOfCommand(u"DH")), "Driver1Commands");
  EXPECT_EQ(CmdLibManFileNameOfCommand(u"nosuch"), nullptr);
}

TEST_F(CommandGroupsTest, RegisteringAgainChangesNothing) {
  const SHELL_COMMAND_GROUP *Level1 = gShellCommandSet[1];
  const EFI_HII_HANDLE Registered = *Level1->Strings->HiiHandle;
  ASSERT_NE(Registered, nullptr);
  EXPECT_EQ(CmdLibRegisterGroup(Bed.ImageHandle, Level1), EFI_ALREADY_STARTED);
  EXPECT_EQ(*Level1->Strings->HiiHandle, Registered) << "the group keeps the package it registered";
}

TEST_F(CommandGroupsTest, CommandsNotBuiltSayPlainlyThatTheyAreUnavailable) {
  for (const char *Name : {"ifconfig", "ping"}) {
    std::u16string Word(Name, Name + std::string(Name).size());
    CHAR16 *Argv[] = {Word.data()};
    Bed.Parameters.Argv = Argv;
    Bed.Parameters.Argc = 1;
    Bed.Shell.Writes.clear();
    const SHELL_COMMAND_ENTRY *Entry = CmdLibFindCommand(Word.c_str());
    ASSERT_NE(Entry, nullptr);
    EXPECT_EQ(Entry->Handler(nullptr, gST), SHELL_UNSUPPORTED) << Name;
    EXPECT_EQ(Bed.StdOutText(), std::string(Name) + ": the command is not available in this build of the shell.\r\n");
  }
  Bed.Parameters.Argv = nullptr;
  Bed.Parameters.Argc = 0;
}

TEST_F(CommandGroupsTest, HelpTextOfABuiltCommandIsItsManualPage) {
  CHAR16 *Text = CmdLibCommandHelpText(u"ECHO");
  ASSERT_NE(Text, nullptr);
  EXPECT_EQ(Narrow(Text).rfind(".TH echo 0", 0), 0u);
  PoolFree(Text);
  CHAR16 *Ls = CmdLibCommandHelpText(u"LS");
  ASSERT_NE(Ls, nullptr);
  EXPECT_EQ(Narrow(Ls).rfind(".TH ls 0", 0), 0u);
  PoolFree(Ls);
  CHAR16 *Bcfg = CmdLibCommandHelpText(u"bcfg");
  ASSERT_NE(Bcfg, nullptr) << "bcfg's own package holds its page";
  EXPECT_EQ(Narrow(Bcfg).rfind(".TH bcfg 0", 0), 0u);
  PoolFree(Bcfg);
  EXPECT_EQ(CmdLibCommandHelpText(u"nosuch"), nullptr);
}

// The command lines of the built commands that parse their line, as they reach the frame.
class CommandFrameOfEveryGroupTest : public CommandGroupsTest {
 protected:
  void SetUp() override {
    CommandGroupsTest::SetUp();
    Sources = {&BoundShellParameters, &BoundShellProtocol, CmdLibCollationSlot()};
    ShellLibBindArgumentSources(&Sources);
  }
  void TearDown() override {
    ShellLibBindArgumentSources(nullptr);
    CommandGroupsTest::TearDown();
  }
  SHELL_STATUS Run(const std::vector<std::u16string> &Words) {
    const SHELL_COMMAND_ENTRY *Entry = CmdLibFindCommand(Words[0].c_str());
    EXPECT_NE(Entry, nullptr);
    return Entry != nullptr ? Bed.RunCommand(Entry->Handler, Words) : SHELL_NOT_FOUND;
  }
  // Every built command that parses its line (the flow commands read theirs as given; help takes
  // "-?"), with words that would make it act.
  const std::vector<std::vector<std::u16string>> mParsedLines = {
      {u"attrib", u"+r", u"a"},
      {u"cd", u"x"},
      {u"load", u"a.efi"},
      {u"map", u"-r"},
      {u"mkdir", u"d"},
      {u"parse", u"a", u"t", u"1"},
      {u"reset"},
      {u"set", u"v", u"1"},
      {u"ls"},
      {u"vol"},
      {u"stall", u"1"},
      {u"goto", u"x"},
      {u"exit", u"3"},
      {u"type", u"a"},
      {u"touch", u"a"},
      {u"ver"},
      {u"alias", u"x", u"ls"},
      {u"cls"},
      {u"echo", u"-off"},
      {u"pause"},
      {u"getmtc"},
  };
  SHELL_ARGUMENT_SOURCES Sources{};
};

// The runner makes "command -?" a help request, so a "-?" that reaches a command is a fault:
// asserted, and the command neither runs nor reports success. (ls and vol used to run anyway,
// cd, mkdir, attrib, exit, stall and goto did not look, the others returned success.)
TEST_F(CommandFrameOfEveryGroupTest, AHelpFlagThatReachesACommandIsRefused) {
  for (std::vector<std::u16string> Words : mParsedLines) {
    SCOPED_TRACE(Narrow(Words[0].c_str()));
    Words.insert(Words.begin() + 1, u"-?");
    EXPECT_EQ(Run(Words), SHELL_INVALID_PARAMETER);
    EXPECT_EQ(Bed.StdOutText(), "");
    EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{"-? reached the command"});
    testsupport::ClearAssertReports();
  }
  EXPECT_FALSE(CmdLibExitRequested()) << "exit -? 3 did not exit";
  EXPECT_TRUE(CmdLibEchoOn()) << "echo -? -off left echo on";
}

// A line that cannot be parsed hands its status on (load used to report SHELL_DEVICE_ERROR, and
// goto outside a script refused before it parsed).
TEST_F(CommandFrameOfEveryGroupTest, ALineThatCannotBeParsedIsAFailure) {
  for (const std::vector<std::u16string> &Words : mParsedLines) {
    SCOPED_TRACE(Narrow(Words[0].c_str()));
    testsupport::FailNextAllocations(1000);
    EXPECT_EQ(Run(Words), SHELL_OUT_OF_RESOURCES);
    testsupport::FailNextAllocations(0);
    EXPECT_FALSE(testsupport::AssertReports().empty());
    testsupport::ClearAssertReports();
  }
  EXPECT_FALSE(CmdLibExitRequested());
}

// goto parses its line before it looks for a script: outside one an unknown flag is reported as
// such (it used to be refused as a script-only command).
TEST_F(CommandFrameOfEveryGroupTest, GotoOutsideAScriptReportsAnUnknownFlag) {
  EXPECT_EQ(Run({u"goto", u"-x"}), SHELL_INVALID_PARAMETER);
  EXPECT_EQ(Bed.StdOutText(), "goto: Unknown flag - '-x'\r\n");
  EXPECT_EQ(Run({u"goto", u"x"}), SHELL_UNSUPPORTED);
  EXPECT_EQ(Bed.StdOutText(), "The command 'Goto' is incorrect outside of a script\r\n");
}

}  // namespace
