// The command library against kapu-host's services: sorted registration, case-insensitive
// lookups, dynamic commands, profiles, aliases, collation selection, exit toggling, buffer lists
// and the hex dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Uefi/GlobalVariable.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/BufferList.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace {

using testsupport::Narrow;

// Exercises the command library through its public calls, on a test bed that stands in for the
// firmware and the shell. The fixture sets "PlatformLang", counts the live pool blocks and runs
// the constructor before each test; afterwards it runs the destructor and expects the same count
// and no assertion reports. A test that restarts the library must therefore leave it constructed,
// and one that provokes an assertion must clear the report itself.
SHELL_STATUS EFIAPI DummyHandler(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return SHELL_SUCCESS; }

std::vector<std::string> CommandNames() {
  std::vector<std::string> Names;
  const LIST_NODE *List = CmdLibCommandList();
  // The node is cast straight to the entry below, which holds because Link is the first member of
  // SHELL_COMMAND_ENTRY.
  for (LIST_NODE *Node = GetFirstNode(List); !IsListEnd(List, Node); Node = GetNodeAfter(List, Node)) {
    Names.push_back(Narrow(((SHELL_COMMAND_ENTRY *)Node)->CommandString));
  }
  return Names;
}

VOID SetPlatformLang(const char *Language) {
  // kapu-host starts with a non-volatile "PlatformLang" of "en-US"; no attributes delete it.
  UINT32 Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  // The size counts the terminating NUL: "en-US" is written as 6 bytes. A null Language gives size
  // 0 and attributes 0, which deletes the variable, so it must exist at that point or the
  // assertion below fails.
  EFI_STATUS Status =
      gRT->SetVariable((CHAR16 *)u"PlatformLang", &gEfiGlobalVariableGuid, Language == nullptr ? 0 : Attributes,
                       Language == nullptr ? 0 : std::string(Language).size() + 1, (VOID *)Language);
  ASSERT_EQ(Status, EFI_SUCCESS);
}

class CommandRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPlatformLang("en-US");
    // Counted before the constructor runs, so that whatever the library allocates from here on has
    // to be gone again in TearDown.
    Blocks = testsupport::LivePoolBlocks();
    CmdLibConstructor();
  }
  void TearDown() override {
    // Must come before the count: until then the entries a test registered and the profile list
    // are still allocated.
    CmdLibDestructor();
    EXPECT_EQ(testsupport::LivePoolBlocks(), Blocks) << "the destructor frees every entry";
    kapuhost::testing::ExpectNoAssertions();
  }
  shelltest::ShellTestBed Bed;
  size_t Blocks = 0;
};

TEST_F(CommandRegistryTest, KeepsCommandsSortedAndRefusesCaseVariants) {
  ASSERT_NE(CmdLibCollation(), nullptr);
  for (const CHAR16 *Name : {u"ls", u"Cd", u"attrib", u"map", u"CP"}) {
    EXPECT_EQ(CmdLibRegisterCommand(Name, DummyHandler, nullptr, u"", TRUE, nullptr, 0), EFI_SUCCESS);
  }
  EXPECT_EQ(CmdLibRegisterCommand(u"Ls", DummyHandler, nullptr, u"", TRUE, nullptr, 0), EFI_ALREADY_STARTED);
  // The order ignores case: "Cd" stands before "CP" because d sorts before p, and "attrib" leads
  // although a compare of raw character codes would put both capitals first. The refused "Ls" left
  // no second entry.
  EXPECT_EQ(CommandNames(), (std::vector<std::string>{"attrib", "Cd", "CP", "ls", "map"}));

  const SHELL_COMMAND_ENTRY *Entry = CmdLibFindCommand(u"MAP");
  ASSERT_NE(Entry, nullptr);
  EXPECT_EQ(Narrow(Entry->CommandString), "map");
  EXPECT_TRUE(CmdLibIsCommandRegistered(u"cd"));
  // A lookup needs the whole name: "c" is only the start of "Cd", and "mapx" below only begins
  // with "map".
  EXPECT_FALSE(CmdLibIsCommandRegistered(u"c"));
  EXPECT_EQ(CmdLibFindCommand(u"mapx"), nullptr);
}

TEST_F(CommandRegistryTest, RefusesTheNameOfADynamicCommand) {
  EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL Dynamic = {u"hello", nullptr, nullptr};
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(
      gBS->InstallProtocolInterface(&Handle, &gEfiShellDynamicCommandProtocolGuid, EFI_NATIVE_INTERFACE, &Dynamic),
      EFI_SUCCESS);
  EXPECT_EQ(CmdLibFindDynamicCommand(u"HELLO"), &Dynamic);
  EXPECT_TRUE(CmdLibIsCommandRegistered(u"Hello"));
  EXPECT_EQ(CmdLibRegisterCommand(u"hello", DummyHandler, nullptr, u"", TRUE, nullptr, 0), EFI_ALREADY_STARTED);
  // The dynamic command is found through its protocol and never enters the sorted list, and the
  // refused registration added nothing either.
  EXPECT_TRUE(CommandNames().empty());
  // The protocol structure lives on this test's stack, so it has to be uninstalled before the
  // function returns.
  gBS->UninstallProtocolInterface(Handle, &gEfiShellDynamicCommandProtocolGuid, &Dynamic);
  EXPECT_EQ(CmdLibFindDynamicCommand(u"hello"), nullptr);
}

TEST_F(CommandRegistryTest, ProfilesAreRecordedOnceInRegistrationOrder) {
  struct Case {
    const CHAR16 *Name;
    const CHAR16 *Profile;
  } Cases[] = {{u"a1", u""},       {u"a2", nullptr},   {u"b1", u"Driver1"},  {u"b2", u"Driver1"},
               {u"c1", u"Debug1"}, {u"c2", u"Debug1"}, {u"d1", u"network1"}, {u"e1", u"Debug"}};
  for (const Case &C : Cases) {
    EXPECT_EQ(CmdLibRegisterCommand(C.Name, DummyHandler, nullptr, C.Profile, TRUE, nullptr, 0), EFI_SUCCESS);
  }
  // "Debug" is a name of its own, although it is part of "Debug1".
  EXPECT_EQ(Narrow(CmdLibProfileList()), ";Driver1;Debug1;network1;Debug;");
}

TEST_F(CommandRegistryTest, NoProfileListWithoutProfiles) {
  EXPECT_EQ(CmdLibRegisterCommand(u"echo", DummyHandler, nullptr, u"", FALSE, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(CmdLibProfileList(), nullptr);
}

TEST_F(CommandRegistryTest, AllocationFailuresLeaveTheListUnchanged) {
  // Registration with a profile has to fail cleanly for each of the three settings; a name left on
  // the list by one pass would turn the next result into EFI_ALREADY_STARTED.
  for (unsigned Failing = 1; Failing <= 3; Failing++) {
    testsupport::FailNextAllocations(Failing);
    EXPECT_EQ(CmdLibRegisterCommand(u"ls", DummyHandler, nullptr, u"Debug1", TRUE, nullptr, 0), EFI_OUT_OF_RESOURCES)
        << Failing;
    // Turns the failures off before the checks, because they and the next pass need a working
    // allocator.
    testsupport::FailNextAllocations(0);
    EXPECT_TRUE(CommandNames().empty());
    // The profile must not survive its command: a failed registration leaves no "Debug1" behind.
    EXPECT_EQ(CmdLibProfileList(), nullptr);
  }
  testsupport::FailNextAllocations(2);
  EXPECT_EQ(CmdLibRegisterAlias(u"ls", u"dir"), EFI_OUT_OF_RESOURCES);
  testsupport::FailNextAllocations(0);
  EXPECT_FALSE(CmdLibIsAliasWord(u"dir"));
}

TEST_F(CommandRegistryTest, AliasesSortByAliasAndMatchEitherWord) {
  EXPECT_EQ(CmdLibRegisterAlias(u"rm", u"del"), EFI_SUCCESS);
  EXPECT_EQ(CmdLibRegisterAlias(u"ls", u"dir"), EFI_SUCCESS);
  EXPECT_EQ(CmdLibRegisterAlias(u"cd ..", u"cd.."), EFI_SUCCESS);
  std::vector<std::string> Aliases;
  const LIST_NODE *List = CmdLibAliasList();
  for (LIST_NODE *Node = GetFirstNode(List); !IsListEnd(List, Node); Node = GetNodeAfter(List, Node)) {
    Aliases.push_back(Narrow(((SHELL_ALIAS_ENTRY *)Node)->Alias));
  }
  // Sorted by alias, not by the text it stands for: by text, "ls" would come before "rm" and so
  // "dir" before "del".
  EXPECT_EQ(Aliases, (std::vector<std::string>{"cd..", "del", "dir"}));
  EXPECT_TRUE(CmdLibIsAliasWord(u"DIR"));
  EXPECT_TRUE(CmdLibIsAliasWord(u"Rm"));
  // "cd" is only the beginning of the text "cd .." and equals neither word of that entry.
  EXPECT_FALSE(CmdLibIsAliasWord(u"cd"));
}

TEST_F(CommandRegistryTest, CollationFollowsPlatformLang) {
  // SetUp has already selected a collation for "en-US". The destructor forgets it, and the
  // variable must be gone before the constructor runs again, or it would select the same one.
  CmdLibDestructor();
  SetPlatformLang(nullptr);
  CmdLibConstructor();
  EXPECT_EQ(CmdLibCollation(), nullptr);
  EXPECT_EQ(CmdLibSelectCollation(), EFI_UNSUPPORTED);
  // Without a collation the names still compare ignoring case.
  EXPECT_EQ(CmdLibCompareNames(u"HELP", u"help"), 0);
  EXPECT_LT(CmdLibCompareNames(u"Alias", u"cls"), 0);
  EXPECT_TRUE(CmdLibMatchName(u"Echo", u"e*"));
  // The '?' takes the "e" and the '*' takes the "t" between "m" and "c", so the built-in matching
  // handles both wildcards without a collation.
  EXPECT_TRUE(CmdLibMatchName(u"getmtc", u"g?tm*c"));
  EXPECT_FALSE(CmdLibMatchName(u"cls", u"e*"));

  SetPlatformLang("fr-FR");
  // The variable now exists, but no collation instance here supports French, which gives the same
  // status as having no variable at all.
  EXPECT_EQ(CmdLibSelectCollation(), EFI_UNSUPPORTED);
  EXPECT_EQ(CmdLibCollation(), nullptr);

  SetPlatformLang("en-GB");  // matches the collation's "en"
  EXPECT_EQ(CmdLibSelectCollation(), EFI_SUCCESS);
  EXPECT_NE(CmdLibCollation(), nullptr);
  // The slot is read after the selection, so a binder that holds its address sees the new
  // collation without binding again.
  EXPECT_EQ(*CmdLibCollationSlot(), CmdLibCollation());
  EXPECT_TRUE(CmdLibMatchName(u"Echo", u"E*"));
  // Without this, the check for assertions in TearDown would fail the test.
  testsupport::ClearAssertReports();  // the constructor's report of the missing collation
}

TEST_F(CommandRegistryTest, SecondExitToggleCancelsTheFirst) {
  EXPECT_FALSE(CmdLibExitRequested());
  CmdLibToggleExit(TRUE, 7);
  EXPECT_TRUE(CmdLibExitRequested());
  EXPECT_TRUE(ShellCommandGetScriptExit());
  EXPECT_EQ(CmdLibExitCode(), 7u);
  // The second call only cancels, but its code still replaces the first: 7 becomes 9 although no
  // exit is pending any more.
  CmdLibToggleExit(FALSE, 9);
  EXPECT_FALSE(CmdLibExitRequested());
  EXPECT_FALSE(ShellCommandGetScriptExit());
  EXPECT_EQ(CmdLibExitCode(), 9u);
}

TEST_F(CommandRegistryTest, EchoStartsOnAndTheConstructorResetsIt) {
  EXPECT_TRUE(CmdLibEchoOn());
  CmdLibSetEcho(FALSE);
  EXPECT_FALSE(CmdLibEchoOn());
  // The destructor goes first so that the second constructor starts from empty lists; TearDown
  // then pairs with that second constructor.
  CmdLibDestructor();
  CmdLibConstructor();
  EXPECT_TRUE(CmdLibEchoOn());
}

TEST_F(CommandRegistryTest, FreeBufferListReleasesEveryBuffer) {
  LIST_NODE List;
  InitListHead(&List);
  size_t Before = testsupport::LivePoolBlocks();
  for (int Index = 0; Index < 3; Index++) {
    // Entry and buffer are separate pool blocks, because the release frees both; the list head
    // stays on the stack and is only emptied.
    auto *Entry = (BUFFER_LIST_ENTRY *)PoolAllocateZeroed(sizeof(BUFFER_LIST_ENTRY));
    Entry->Buffer = PoolAllocate(16);
    AppendListEntry(&List, &Entry->Link);
  }
  CmdLibFreeBufferList(&List);
  EXPECT_TRUE(IsListEmpty(&List));
  EXPECT_EQ(testsupport::LivePoolBlocks(), Before);
}

TEST_F(CommandRegistryTest, HexDumpPrintsSixteenBytesALine) {
  UINT8 Data[20];
  for (int Index = 0; Index < 20; Index++) Data[Index] = (UINT8)(0x3C + Index);
  // 0x07 takes the place of 0x3D, the '=' character, to show that an unprintable byte appears as
  // '.' in the text column.
  Data[1] = 0x07;
  PrintHexDump(2, 0x100, sizeof(Data), Data);
  // 20 bytes give one full line and one of 4, whose offset is 0x100 + 16 = 0x110. The short line
  // is padded so that its text column lines up with the one above.
  EXPECT_EQ(Bed.StdOutText(),
            "  00000100: 3C 07 3E 3F 40 41 42 43-44 45 46 47 48 49 4A 4B  *<.>?@ABCDEFGHIJK*\r\n"
            "  00000110: 4C 4D 4E 4F                                      *LMNO*\r\n");
}

TEST_F(CommandRegistryTest, FileAtEndKeepsThePosition) {
  // The plain file operations, over a memory file.
  EFI_SHELL_PROTOCOL *Shell = BoundShellProtocol;
  BoundShellProtocol = nullptr;
  // The library has to bind again after the pointer changes, so that its file operations are
  // chosen for the case without a shell protocol.
  ShellLibBindProtocols(nullptr);
  SHELL_FILE_HANDLE File = CreateMemoryFile(FALSE);
  ASSERT_NE(File, nullptr);
  CHAR16 Text[] = u"abc";  // stored as three ASCII bytes
  // Six bytes are three CHAR16 characters without the terminating NUL; stored as ASCII they move
  // the position to 3, not 6.
  UINTN Size = 6;
  ASSERT_EQ(File->Write(File, &Size, Text), EFI_SUCCESS);
  UINT64 Position = 0;
  File->GetPosition(File, &Position);
  ASSERT_EQ(Position, 3u);
  EXPECT_TRUE(CmdLibIsFileAtEnd(File));
  File->SetPosition(File, 1);
  // Position 1 of 3 is before the end. The position read next must still be 1, even if the check
  // had to move it to find the end.
  EXPECT_FALSE(CmdLibIsFileAtEnd(File));
  File->GetPosition(File, &Position);
  EXPECT_EQ(Position, 1u);
  EXPECT_FALSE(CmdLibIsFileAtEnd(nullptr));
  File->Close(File);
  // Puts the saved protocol back and binds once more, so that TearDown and the test bed find the
  // shell as they set it up.
  BoundShellProtocol = Shell;
  ShellLibBindProtocols(nullptr);
}

}  // namespace
