// Wildcard search, directory listings and file lists over a kapu-host folder volume.
#include <set>

#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/files/ShellFilesTestSupport.h"
#include "shell/core/filesearch/ShellFileSearch.h"
#include "shell/core/testbed/ShellTestBed.h"

using namespace shellfilestest;

namespace {

std::vector<EFI_SHELL_FILE_INFO *> Entries(EFI_SHELL_FILE_INFO *List) {
  std::vector<EFI_SHELL_FILE_INFO *> Result;
  if (List == nullptr) return Result;
  for (LIST_NODE *Node = GetFirstNode(&List->Link); !IsListEnd(&List->Link, Node);
       Node = GetNodeAfter(&List->Link, Node)) {
    Result.push_back(BASE_CR(Node, EFI_SHELL_FILE_INFO, Link));
  }
  return Result;
}

std::set<std::u16string> FullNames(EFI_SHELL_FILE_INFO *List) {
  std::set<std::u16string> Names;
  // Needs a full name in the records, as a string cannot be built from a null pointer.
  for (EFI_SHELL_FILE_INFO *Entry : Entries(List)) Names.insert(Entry->FullName);
  return Names;
}

class FileSearchTest : public HostShellTest {
 protected:
  void SetUp() override {
    HostShellTest::SetUp();
    Shell.UseVolumes();
    Shell.UseVariables();
    for (const char *Dir : {"efi/boot", "efi/tools", "a", "b", "case"}) Folder.MakeFolders(Dir);
    // The two names in case differ just in case, so the host folder must tell them apart.
    for (const char *File : {"Boot.efi", "shell.EFI", "readme.txt", "efi/boot/x.efi", "a/y.efi", "b/z.txt",
                             "case/run.efi", "case/RUN.EFI"}) {
      // Four bytes, the file size the directory listing test expects.
      Folder.Write(File, "data");
    }
    Volume = Folder.AddVolume();
    ASSERT_NE(Volume, nullptr);
    Shell.AddMap(u"FS0:", Volume);
    Bind(TRUE);
  }
  void TearDown() override {
    // Unbound first, so that nothing searches through Shell while it is being taken down.
    ShellFileSearchBind(nullptr);
    EXPECT_EQ(Shell.OpenHandles, 0u);
    HostShellTest::TearDown();
  }
  // With recorded paths, full names start with the map's own name (FS0:); without them the search
  // puts the pattern's map name in front.
  void Bind(BOOLEAN WithRecordedPaths) {
    SHELL_FILE_SEARCH_BINDINGS Bindings{
        &Shell,  nullptr, WithRecordedPaths ? shelltest::StandInShell::PathOfFileHandle : nullptr,
        nullptr, nullptr, nullptr};
    ShellFileSearchBind(&Bindings);
  }
  // FindFiles into a new list; the names found, or the status as text.
  std::set<std::u16string> Find(const CHAR16 *Pattern, EFI_STATUS Expected = EFI_SUCCESS) {
    EFI_SHELL_FILE_INFO *List = nullptr;
    EXPECT_EQ(FindFiles(Pattern, &List), Expected);
    std::set<std::u16string> Names = FullNames(List);
    // Checked on its own rather than by status, because a search that fails part way can leave
    // matches in the list.
    if (List != nullptr) FreeFileList(&List);
    return Names;
  }

  kapuhost::testing::HostFolder Folder{"filesearch"};
  EFI_HANDLE Volume = nullptr;
  shelltest::StandInShell Shell;  // its volumes and variables
};

TEST_F(FileSearchTest, TheRootAloneIsOneRecord) {
  EFI_SHELL_FILE_INFO *List = nullptr;
  // After the map name and the backslash nothing is left to match, so the search adds the
  // directory itself instead of listing it.
  ASSERT_EQ(FindFiles(u"fs0:\\", &List), EFI_SUCCESS);
  auto Found = Entries(List);
  ASSERT_EQ(Found.size(), 1u);
  EXPECT_EQ(std::u16string(Found[0]->FileName), u"\\");
  // Joined from the pattern's map name and the backslash, hence the lower case here although paths
  // are recorded.
  EXPECT_EQ(std::u16string(Found[0]->FullName), u"fs0:\\");
  // The search clears the handle in the record because it closes the root itself.
  EXPECT_EQ(Found[0]->Handle, nullptr);
  ASSERT_NE(Found[0]->Info, nullptr);
  EXPECT_NE(Found[0]->Info->Attribute & EFI_FILE_DIRECTORY, 0u);
  FreeFileList(&List);
  EXPECT_EQ(List, nullptr);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST_F(FileSearchTest, PatternsMatchItemByItemIgnoringCase) {
  struct Case {
    const CHAR16 *Pattern;
    std::set<std::u16string> Expected;
  } Cases[] = {
      {u"fs0:\\*.efi", {u"FS0:\\Boot.efi", u"FS0:\\shell.EFI"}},
      {u"FS0:\\BOOT.EFI", {u"FS0:\\Boot.efi"}},
      {u"fs0:\\efi\\boot\\*.efi", {u"FS0:\\efi\\boot\\x.efi"}},
      {u"fs0:\\e?i\\b*\\x.[ae]fi", {u"FS0:\\efi\\boot\\x.efi"}},
      // A directory without matches (b) does not end the search of the others.
      {u"fs0:\\*\\*.efi", {u"FS0:\\a\\y.efi", u"FS0:\\case\\run.efi", u"FS0:\\case\\RUN.EFI"}},
      // Names that differ only in case are both listed.
      {u"fs0:\\case\\run.*", {u"FS0:\\case\\run.efi", u"FS0:\\case\\RUN.EFI"}},
      {u"fs0:\\*\\*\\*.efi", {u"FS0:\\efi\\boot\\x.efi"}},
      {u"fs0:/efi/tools/../boot/x.efi", {u"FS0:\\efi\\boot\\x.efi"}},
      {u"fs0:\\efi\\", {u"FS0:\\efi"}},
      // The last item matches the dot entries of a subdirectory (their full names normalised to the
      // directory and its parent); inner items never descend into them.
      {u"fs0:\\a\\.*", {u"FS0:\\a\\", u"FS0:\\"}},
      {u"fs0:\\a\\*\\*", {}},
  };
  for (const Case &C : Cases) {
    // An empty set stands for EFI_NOT_FOUND. In a\*\* the inner item meets dot entries, which are
    // not entered, and y.efi, which is no directory, so nothing is left to match.
    EXPECT_EQ(Find(C.Pattern, C.Expected.empty() ? EFI_NOT_FOUND : EFI_SUCCESS), C.Expected)
        << std::string(C.Pattern, C.Pattern + std::char_traits<char16_t>::length(C.Pattern));
  }
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST_F(FileSearchTest, WithoutRecordedPathsNamesTakeThePatternsMapName) {
  Bind(FALSE);
  // The listed names have no colon here, so QualifyEntry adds fs0: as the pattern spells it. The
  // dot entries match * too and appear as the directory and its parent.
  EXPECT_EQ(Find(u"fs0:\\efi\\boot\\*"),
            (std::set<std::u16string>{u"fs0:\\efi\\boot\\", u"fs0:\\efi\\", u"fs0:\\efi\\boot\\x.efi"}));
}

TEST_F(FileSearchTest, BadPatternsAreRefused) {
  EFI_SHELL_FILE_INFO *List = nullptr;
  EXPECT_EQ(FindFiles(nullptr, &List), EFI_INVALID_PARAMETER);
  EXPECT_EQ(FindFiles(u"fs0:\\*", nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(FindFiles(u"\\efi\\*", &List), EFI_INVALID_PARAMETER);  // no map name
  EXPECT_EQ(FindFiles(u"fs9:\\*", &List), EFI_INVALID_PARAMETER);   // not mapped
  EXPECT_EQ(FindFiles(u"fs0:\\none*", &List), EFI_NOT_FOUND);
  // None of the refused or fruitless searches above made a list, so there is nothing to free.
  EXPECT_EQ(List, nullptr);
  ShellFileSearchBind(nullptr);
  // The same pattern would work while bound; without a shell it is refused before anything is
  // opened.
  EXPECT_EQ(FindFiles(u"fs0:\\*", &List), EFI_INVALID_PARAMETER);
}

TEST_F(FileSearchTest, DirectoryListingGivesFullPaths) {
  SHELL_FILE_HANDLE Directory = nullptr;
  ASSERT_EQ(Shell.OpenFileByName(u"fs0:\\efi\\boot", &Directory, EFI_FILE_MODE_READ), EFI_SUCCESS);
  EFI_SHELL_FILE_INFO *List = nullptr;
  ASSERT_EQ(FindFilesInDir(Directory, &List), EFI_SUCCESS);
  auto Found = Entries(List);
  // Two dot entries and x.efi; the indexes below count on the dot entries coming first.
  ASSERT_EQ(Found.size(), 3u);
  EXPECT_EQ(std::u16string(Found[2]->FileName), u"x.efi");
  EXPECT_EQ(std::u16string(Found[2]->FullName), u"FS0:\\efi\\boot\\x.efi");
  EXPECT_EQ(Found[2]->Info->FileSize, 4u);
  EXPECT_EQ(std::u16string(Found[1]->FileName), u"..");
  EXPECT_EQ(std::u16string(Found[1]->FullName), u"FS0:\\efi\\");  // ".." collapsed
  FreeFileList(&List);

  // The root has no dot entries; a NULL handle is refused.
  SHELL_FILE_HANDLE Root = nullptr;
  ASSERT_EQ(Shell.OpenFileByName(u"fs0:\\", &Root, EFI_FILE_MODE_READ), EFI_SUCCESS);
  // List can be used again because FreeFileList set it to null.
  ASSERT_EQ(FindFilesInDir(Root, &List), EFI_SUCCESS);
  EXPECT_EQ(FullNames(List), (std::set<std::u16string>{u"FS0:\\a", u"FS0:\\b", u"FS0:\\case", u"FS0:\\efi",
                                                       u"FS0:\\Boot.efi", u"FS0:\\readme.txt", u"FS0:\\shell.EFI"}));
  FreeFileList(&List);
  EXPECT_EQ(FindFilesInDir(nullptr, &List), EFI_INVALID_PARAMETER);
  // The listing leaves the directory handle open for its caller, so the test closes both before it
  // counts blocks.
  Shell.CloseFile(Root);
  Shell.CloseFile(Directory);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST_F(FileSearchTest, MemoryRunningOutDuringADescentLeavesNothingBehind) {
  // Different numbers of failures stop the descent at different depths of cleaning up, and the
  // outcome must be the same.
  for (unsigned Failures : {1u, 2u, 3u, 8u}) {
    EFI_SHELL_FILE_INFO *List = nullptr;
    Shell.FailAllocationsAfterOpen = Failures;
    EXPECT_EQ(FindFiles(u"fs0:\\*\\*.efi", &List), EFI_OUT_OF_RESOURCES) << Failures;
    Shell.FailAllocationsAfterOpen = 0;
    testsupport::FailNextAllocations(0);
    // Matches added before the memory ran out stay in the list and belong to the caller.
    if (List != nullptr) FreeFileList(&List);
    EXPECT_EQ(testsupport::LivePoolBlocks(), 0u) << Failures;
    // The search closes a directory it entered before it passes the error upwards.
    EXPECT_EQ(Shell.OpenHandles, 0u) << Failures;
  }
  testsupport::FailNextAllocations(1);
  EFI_SHELL_FILE_INFO *List = nullptr;
  // The first allocation is the search's own copy of the pattern, so it ends before a volume is
  // opened.
  EXPECT_EQ(FindFiles(u"fs0:\\*", &List), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(List, nullptr);
}

TEST_F(FileSearchTest, DuplicatesDifferingInCaseAreRemoved) {
  EFI_SHELL_FILE_INFO *List = nullptr;
  ASSERT_EQ(FindFiles(u"fs0:\\Boot.efi", &List), EFI_SUCCESS);
  ASSERT_EQ(FindFiles(u"fs0:\\*.efi", &List), EFI_SUCCESS);
  ASSERT_EQ(FindFiles(u"fs0:\\boot.EFI", &List), EFI_SUCCESS);
  // Each search appends to the same list: 1 + 2 + 1 records. Boot.efi is there three times, in the
  // directory's spelling whatever the pattern's.
  EXPECT_EQ(Entries(List).size(), 4u);
  EXPECT_EQ(RemoveDupInFileList(&List), EFI_SUCCESS);
  auto Kept = Entries(List);
  // The first record of a name is kept and the two later ones go. Removal only unlinks, so the
  // order of the rest stays.
  ASSERT_EQ(Kept.size(), 2u);
  EXPECT_EQ(std::u16string(Kept[0]->FullName), u"FS0:\\Boot.efi");
  EXPECT_EQ(std::u16string(Kept[1]->FullName), u"FS0:\\shell.EFI");
  FreeFileList(&List);
  // List is null after the free, which both functions refuse just like a null address.
  EXPECT_EQ(RemoveDupInFileList(&List), EFI_INVALID_PARAMETER);
  EXPECT_EQ(FreeFileList(&List), EFI_INVALID_PARAMETER);
  EXPECT_EQ(FreeFileList(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(FileSearchTest, OpenFileListResolvesAgainstTheCurrentDirectory) {
  // Relative paths start in this directory: ..\a\* becomes FS0:\a\*. A leading backslash goes to
  // the root of the same volume, and a path with its own map name stands as it is.
  Shell.Variables[u"cwd"] = u"FS0:\\efi";
  struct Case {
    std::u16string Path;
    EFI_STATUS Expected;
    std::set<std::u16string> Names;
  } Cases[] = {
      {u"boot\\*.efi", EFI_SUCCESS, {u"FS0:\\efi\\boot\\x.efi"}},
      {u".\\boot\\x.efi", EFI_SUCCESS, {u"FS0:\\efi\\boot\\x.efi"}},
      {u"\\readme.txt", EFI_SUCCESS, {u"FS0:\\readme.txt"}},
      {u"..\\a\\*", EFI_SUCCESS, {u"FS0:\\a\\", u"FS0:\\", u"FS0:\\a\\y.efi"}},
      {u"fs0:\\b\\z.txt", EFI_SUCCESS, {u"FS0:\\b\\z.txt"}},
      {u"nothing.*", EFI_NOT_FOUND, {}},
  };
  for (const Case &C : Cases) {
    // OpenFileList adds to a list that must exist already, so the test makes an empty head; a null
    // head is refused further down.
    EFI_SHELL_FILE_INFO *Head = (EFI_SHELL_FILE_INFO *)PoolAllocateZeroed(sizeof(EFI_SHELL_FILE_INFO));
    InitListHead(&Head->Link);
    std::u16string Path = C.Path;  // the caller's text stays as it was
    EXPECT_EQ(OpenFileList(Path.data(), EFI_FILE_MODE_READ, &Head), C.Expected);
    EXPECT_EQ(Path, C.Path);
    EXPECT_EQ(FullNames(Head), C.Names);
    for (EFI_SHELL_FILE_INFO *Entry : Entries(Head)) {
      EXPECT_EQ(Entry->Status, EFI_SUCCESS);
      // Matches come back opened, directories and dot entries included.
      EXPECT_NE(Entry->Handle, nullptr);
    }
    FreeFileList(&Head);  // closes the opened handles (checked in TearDown)
  }
  EFI_SHELL_FILE_INFO *Empty = nullptr;
  EXPECT_EQ(OpenFileList((CHAR16 *)u"x", EFI_FILE_MODE_READ, &Empty), EFI_INVALID_PARAMETER);
  EXPECT_EQ(OpenFileList((CHAR16 *)u"x", EFI_FILE_MODE_READ, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST_F(FileSearchTest, RecordsCopyAndMoveTheirHandles) {
  EFI_FILE_INFO Info{};
  Info.Size = sizeof(EFI_FILE_INFO);
  Info.FileSize = 7;
  // Lives on the stack, so its handle is lent to the records and must not be closed through them.
  ByteFile File("");
  SHELL_FILE_HANDLE Handle = &File.Protocol;
  // The path and the name are joined to fs0:\a\.\b.txt, and then the single dot is collapsed.
  EFI_SHELL_FILE_INFO *Node = CreateShellFileInfoNode(u"fs0:\\a\\.\\", u"b.txt", Handle, &Info);
  ASSERT_NE(Node, nullptr);
  EXPECT_EQ(std::u16string(Node->FullName), u"fs0:\\a\\b.txt");
  EXPECT_EQ(Node->Info->FileSize, 7u);
  // With TRUE both records hold the same handle, so just one of them may close it later.
  EFI_SHELL_FILE_INFO *Kept = DuplicateShellFileInfoNode(Node, TRUE);
  EXPECT_EQ(Kept->Handle, Handle);
  EXPECT_EQ(Node->Handle, Handle);
  // With FALSE the handle moves: the source gives it up and the copy becomes its owner.
  EFI_SHELL_FILE_INFO *Moved = DuplicateShellFileInfoNode(Node, FALSE);
  EXPECT_EQ(Moved->Handle, Handle);
  EXPECT_EQ(Node->Handle, nullptr);
  // Freeing a record closes its handle, so the borrowed one is taken out first; Node lost its own
  // in the move.
  Kept->Handle = nullptr;
  Moved->Handle = nullptr;
  FreeShellFileInfoNode(Node);
  FreeShellFileInfoNode(Kept);
  FreeShellFileInfoNode(Moved);

  Info.Size = 0;  // information without a size is not copied
  // A record without names, information or handle is still valid, and its null fields are skipped
  // when it is freed.
  Node = CreateShellFileInfoNode(nullptr, nullptr, nullptr, &Info);
  ASSERT_NE(Node, nullptr);
  EXPECT_EQ(Node->Info, nullptr);
  EXPECT_EQ(Node->FullName, nullptr);
  FreeShellFileInfoNode(Node);
  for (unsigned Fail = 1; Fail <= 3; Fail++) {
    testsupport::FailNextAllocations(Fail);
    // Set again because it was 0 above, which would leave the information out.
    Info.Size = sizeof(EFI_FILE_INFO);
    EXPECT_EQ(CreateShellFileInfoNode(u"a", u"b", nullptr, &Info), nullptr);
    // Ends the failures before the next round, so they cannot reach later allocations.
    testsupport::FailNextAllocations(0);
  }
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

}  // namespace
