// The built-in command groups: every command of the shell with its help id, lasterror flag,
// manual file and profile; the built-in aliases; commands that are not built yet.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Uefi/GlobalVariable.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "shell/commands/script-files-config-network/level3/Level3Commands.h"
#include "shell/core/registry/CommandGroups.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace {

using testsupport::Narrow;

struct Expected {
  UINT16 HelpId;
  bool AffectsLastError;
  const char *ManFile;
  const char *Group;
};

// The shell's commands, by group; kept independent of the registration table on purpose.
const std::map<std::string, Expected> &ExpectedCommands() {
  static const std::map<std::string, Expected> Table = [] {
    std::map<std::string, Expected> T;
    auto Add = [&T](const char *Group, const char *Man, std::initializer_list<std::tuple<const char *, UINT16, bool>> Rows) {
      for (auto &[Name, Id, Le] : Rows) T[Name] = {Id, Le, Man, Group};
    };
    Add("Level2", "ShellCommands",
        {{"attrib", 0x87, true}, {"cd", 0x88, true},    {"cp", 0x89, true},    {"load", 0x95, true},
         {"map", 0x8A, true},    {"mkdir", 0x8B, true}, {"mv", 0x8C, true},    {"parse", 0x8D, true},
         {"reset", 0x8E, true},  {"set", 0x90, false},  {"ls", 0x94, true},    {"rm", 0x8F, true},
         {"vol", 0x96, true},    {"date", 0x91, true},  {"time", 0x92, true},  {"timezone", 0x93, true}});
    Add("Level1", "ShellCommands",
        {{"stall", 0x18, false}, {"for", 0x11, false}, {"goto", 0x13, false}, {"if", 0x15, false},
         {"shift", 0x16, false}, {"exit", 0x10, true}, {"else", 0x17, false}, {"endif", 0x14, false},
         {"endfor", 0x12, false}});
    Add("Level3", "ShellCommands",
        {{"type", 0x27, true}, {"touch", 0x26, true}, {"ver", 0x28, true}, {"alias", 0x21, true}, {"cls", 0x22, true},
         {"echo", 0x23, false}, {"pause", 0x25, true}, {"getmtc", 0x24, true}, {"help", 0x20, true}});
    Add("Driver1", "Driver1Commands",
        {{"connect", 0x5D, true}, {"devices", 0x5C, true}, {"openinfo", 0x5E, true}, {"disconnect", 0x59, true},
         {"reconnect", 0x60, true}, {"unload", 0x61, true}, {"drvdiag", 0x5F, true}, {"dh", 0x5A, true},
         {"drivers", 0x58, true}, {"devtree", 0x5B, true}, {"drvcfg", 0x57, true}});
    Add("Debug1", "Debug1Commands",
        {{"setsize", 0x30E, true}, {"comp", 0x30D, true}, {"mode", 0x30F, true}, {"memmap", 0x310, true},
         {"eficompress", 0x311, true}, {"efidecompress", 0x312, true}, {"dmem", 0x313, true},
         {"loadpcirom", 0x315, true}, {"mm", 0x314, true}, {"setvar", 0x316, true}, {"sermode", 0x317, true},
         {"pci", 0x318, true}, {"smbiosview", 0x319, true}, {"dmpstore", 0x31A, true}, {"dblk", 0x31B, true},
         {"edit", 0x31C, true}, {"hexedit", 0x31D, true}});
    Add("bcfg", "ShellCommands", {{"bcfg", 0x1B, false}});
    Add("Network1", "ShellCommands", {{"ping", 0x33, true}, {"ifconfig", 0x34, true}});
    return T;
  }();
  return Table;
}

class CommandGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Blocks = testsupport::LivePoolBlocks();
    CmdLibConstructor();
    ASSERT_EQ(CmdLibRegisterCommandGroups(Bed.ImageHandle), EFI_SUCCESS);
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
                              std::string(Want.Group) == "Level2";
    EXPECT_EQ(Entry->HelpStringId, PackageBuilt ? Want.HelpId : 0)
        << "only groups whose string package is built carry help ids";
    EXPECT_EQ(Entry->AffectsLastError != FALSE, Want.AffectsLastError);
    ASSERT_NE(Entry->ManFileNameGetter, nullptr);
    EXPECT_EQ(Narrow(Entry->ManFileNameGetter()), Want.ManFile);
    EXPECT_EQ(Entry->HelpHiiHandle != nullptr, PackageBuilt);
  }
  // The registration table keeps the ids of the groups whose packages are not built yet.
  UINTN Count = 0;
  const COMMAND_GROUP *Groups = CmdLibCommandGroups(&Count);
  for (UINTN G = 0; G < Count; G++) {
    for (UINTN R = 0; R < Groups[G].RowCount; R++) {
      const COMMAND_ROW &Row = Groups[G].Rows[R];
      if (Row.Handler == nullptr) continue;
      SCOPED_TRACE(Narrow(Row.Name));
      EXPECT_EQ(Row.HelpStringId, ExpectedCommands().at(Narrow(Row.Name)).HelpId);
      EXPECT_EQ(Narrow(Groups[G].Name), ExpectedCommands().at(Narrow(Row.Name)).Group);
    }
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
  UINTN Count = 0;
  const COMMAND_GROUP *Groups = CmdLibCommandGroups(&Count);
  EFI_HII_HANDLE Handle = nullptr;
  EXPECT_EQ(CmdLibRegisterGroup(Bed.ImageHandle, &Groups[1], &Handle), EFI_ALREADY_STARTED);
  EXPECT_EQ(Handle, nullptr);
}

TEST_F(CommandGroupsTest, CommandsNotBuiltSayPlainlyThatTheyAreUnavailable) {
  for (const char *Name : {"cp", "bcfg", "ping", "dh"}) {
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
  EXPECT_EQ(CmdLibCommandHelpText(u"bcfg"), nullptr) << "bcfg's group has no string package yet";
  EXPECT_EQ(CmdLibCommandHelpText(u"nosuch"), nullptr);
}

}  // namespace
