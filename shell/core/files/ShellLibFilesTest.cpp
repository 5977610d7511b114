// The shell library's file and path functions over a kapu-host folder volume and a stand-in shell.
#include <filesystem>

#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/files/ShellFilesTestSupport.h"
#include "shell/core/filesearch/ShellFileSearch.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/testbed/ShellTestBed.h"

using namespace shellfilestest;
namespace fs = std::filesystem;

namespace {

using testsupport::Narrow;

// Takes a pool string and gives it back as text ("<null>" for NULL).
std::u16string Take(CHAR16 *Text) {
  if (Text == nullptr) return u"<null>";
  std::u16string Result(Text);
  // Freed here so that the pool block count in TearDown comes out at zero.
  PoolFree(Text);
  return Result;
}

class ShellLibFilesTest : public HostShellTest {
 protected:
  void SetUp() override {
    HostShellTest::SetUp();
    Shell.UseVolumes();
    Shell.UseVariables();
    Folder.MakeFolders("a");
    Folder.MakeFolders("efi/tools");
    Write("readme.txt", "hello");
    Write("startup.nsh", "echo");
    Write("startup.efi", "MZ");
    Write("efi/tools/tool.efi", "MZ");
    Volume = Folder.AddVolume();
    ASSERT_NE(Volume, nullptr);
    Shell.AddMap(u"FS0:", Volume);
    Shell.OpenFileList = OpenFileList;
    Shell.FreeFileList = FreeFileList;
    Shell.RemoveDupInFileList = RemoveDupInFileList;
    SHELL_FILE_SEARCH_BINDINGS Bindings{&Shell,  nullptr, shelltest::StandInShell::PathOfFileHandle,
                                        nullptr, nullptr, nullptr};
    ShellFileSearchBind(&Bindings);
    BoundShellProtocol = &Shell;
    ShellLibBindProtocols(nullptr);
  }
  // The shell is unbound first, then leaks are checked while the host services still run. The
  // checks hold for each test here, so a test that leaves a shell handle open or a pool string
  // unfreed fails even when its own expectations pass.
  void TearDown() override {
    BoundShellProtocol = nullptr;
    ShellLibBindProtocols(nullptr);
    ShellFileSearchBind(nullptr);
    EXPECT_EQ(Shell.OpenHandles, 0u);
    EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
    HostShellTest::TearDown();
  }
  void Write(const std::string &Name, const std::string &Content) { Folder.Write(Name, Content); }
  std::string Read(const std::string &Name) { return Folder.Read(Name, ""); }

  // Declared before Shell, so it is destroyed after it.
  kapuhost::testing::HostFolder Folder{"shelllib-files"};
  EFI_HANDLE Volume = nullptr;
  shelltest::StandInShell Shell;  // its volumes and variables
};

// UEFI accepts the create bit only together with read and write.
constexpr UINT64 kCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

// "a" exists and "b" does not, so one level is made on the way to "c.txt".
TEST_F(ShellLibFilesTest, CreatingAFileCreatesOneMissingParentLevel) {
  SHELL_FILE_HANDLE File = nullptr;
  ASSERT_EQ(ShellLibOpenFileByName(u"fs0:\\a\\b\\c.txt", &File, kCreate, 0), EFI_SUCCESS);
  UINTN Size = 4;
  EXPECT_EQ(ShellLibWriteFile(File, &Size, (VOID *)"data"), EFI_SUCCESS);
  EXPECT_EQ(ShellLibCloseFile(&File), EFI_SUCCESS);
  EXPECT_TRUE(fs::is_directory(Folder.Path / "a/b"));
  EXPECT_EQ(Read("a/b/c.txt"), "data");

  // Here both "x" and "x\y" are missing. The open must fail without leaving a half-made "x"
  // behind.
  EXPECT_NE(ShellLibOpenFileByName(u"fs0:\\x\\y\\c.txt", &File, kCreate, 0), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(Folder.Path / "x"));

  // The directory attribute creates a directory.
  ASSERT_EQ(ShellLibOpenFileByName(u"fs0:\\newdir", &File, kCreate, EFI_FILE_DIRECTORY), EFI_SUCCESS);
  ShellLibCloseFile(&File);
  EXPECT_TRUE(fs::is_directory(Folder.Path / "newdir"));
  EXPECT_EQ(ShellLibOpenFileByName(nullptr, &File, EFI_FILE_MODE_READ, 0), EFI_INVALID_PARAMETER);
}

UINT64 AttributesOf(const CHAR16 *Name) {
  SHELL_FILE_HANDLE File = nullptr;
  EXPECT_EQ(ShellLibOpenFileByName(Name, &File, EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  EFI_FILE_INFO *Info = ShellLibGetFileInfo(File);
  // All bits are set when no information comes back, so a check that an attribute is absent fails
  // instead of passing by accident.
  UINT64 Attributes = Info != nullptr ? Info->Attribute : ~0ULL;
  PoolFree(Info);
  ShellLibCloseFile(&File);
  return Attributes;
}

TEST_F(ShellLibFilesTest, AttributesApplyOnlyToAFileThisCallCreated) {
  SHELL_FILE_HANDLE File = nullptr;
  ASSERT_EQ(ShellLibOpenFileByName(u"fs0:\\hidden.txt", &File, kCreate, EFI_FILE_HIDDEN), EFI_SUCCESS);
  ShellLibCloseFile(&File);
  EXPECT_EQ(AttributesOf(u"fs0:\\hidden.txt") & EFI_FILE_HIDDEN, EFI_FILE_HIDDEN);
  // Opening the existing file with create and other attributes leaves its own.
  ASSERT_EQ(ShellLibOpenFileByName(u"fs0:\\hidden.txt", &File, kCreate, EFI_FILE_ARCHIVE), EFI_SUCCESS);
  ShellLibCloseFile(&File);
  // The mask covers both attributes, so the result shows that hidden (0x02) stayed and archive
  // (0x20) was not added: 0x22 would mean the second open changed the file.
  EXPECT_EQ(AttributesOf(u"fs0:\\hidden.txt") & (EFI_FILE_HIDDEN | EFI_FILE_ARCHIVE), EFI_FILE_HIDDEN);
}

// Each name is put to both functions, since EFI_NOT_FOUND has two meanings: "fs0:\readme.txt" is
// no directory, while "fs0:\missing" and the unmapped "fs9:\" are nothing at all. "FS0:\A" finds
// the folder "a", so letter case must not matter.
TEST_F(ShellLibFilesTest, FileAndDirectoryTests) {
  struct Case {
    const CHAR16 *Name;
    EFI_STATUS IsFile;
    EFI_STATUS IsDirectory;
  } Cases[] = {
      {u"fs0:\\readme.txt", EFI_SUCCESS, EFI_NOT_FOUND}, {u"FS0:\\A", EFI_NOT_FOUND, EFI_SUCCESS},
      {u"fs0:\\", EFI_NOT_FOUND, EFI_SUCCESS},           {u"fs0:", EFI_NOT_FOUND, EFI_SUCCESS},
      {u"fs0:\\missing", EFI_NOT_FOUND, EFI_NOT_FOUND},  {u"fs9:\\", EFI_NOT_FOUND, EFI_NOT_FOUND},
  };
  Shell.Maps[u"FS0:"] = Volume;
  for (const Case &C : Cases) {
    EXPECT_EQ(ShellLibIsFile(C.Name), C.IsFile) << Narrow(C.Name);
    EXPECT_EQ(ShellLibIsDirectory(C.Name), C.IsDirectory) << Narrow(C.Name);
  }
  // This function takes a pattern: "read*.txt" matches "readme.txt".
  EXPECT_EQ(ShellLibFileExists(u"fs0:\\read*.txt"), EFI_SUCCESS);
  EXPECT_EQ(ShellLibFileExists(u"fs0:\\none*"), EFI_NOT_FOUND);
}

TEST_F(ShellLibFilesTest, ProgramsAreFoundBesideTheNameThenInCwdThenAlongPath) {
  Shell.Variables[u"cwd"] = u"FS0:";
  // The second entry names a folder that does not exist and ends in a backslash, so the walk has
  // to get past a useless entry as well.
  Shell.Variables[u"path"] = u"FS0:\\efi\\tools;FS0:\\efi\\boot\\;FS0:\\";
  // Both "startup.nsh" and "startup.efi" exist, and ".NSH" is tried first. The result carries the
  // extension as it was appended, not as the file is spelled on disk.
  EXPECT_EQ(Take(ShellLibFindFileWithExtensions(u"startup")), u"FS0:\\startup.NSH");
  EXPECT_EQ(Take(ShellLibFindFileWithExtensions(u"tool")), u"FS0:\\efi\\tools\\tool.EFI");
  // The leading backslash is dropped for the "path" search, so the joined name has single
  // separators.
  EXPECT_EQ(Take(ShellLibFindFileInPath(u"\\tool.efi")), u"FS0:\\efi\\tools\\tool.efi");
  EXPECT_EQ(Take(ShellLibFindFileInPath(u"fs0:\\readme.txt")), u"fs0:\\readme.txt");
  EXPECT_EQ(Take(ShellLibFindFileInPath(u"a")), u"<null>");  // a directory is no program
  EXPECT_EQ(Take(ShellLibFindFileWithExtensions(u"nothing")), u"<null>");
  // With "cwd" and "path" gone, only the name as given is tried.
  Shell.Variables.clear();
  EXPECT_EQ(Take(ShellLibFindFileInPath(u"tool.efi")), u"<null>");
}

// Cases with a map name use that map's current directory, the others use "cwd". For "..\a" the
// join gives "FS0:\efi\..\a", which collapses to "FS0:\a". FS2 has no current directory, so
// "fs2:z/." is only normalised, to "fs2:z\". The "FS1:" in the results comes from the stored
// directory, not from the "fs1:" that was typed.
TEST_F(ShellLibFilesTest, FullPathsFollowTheCurrentDirectories) {
  Shell.Variables[u"cwd"] = u"FS0:\\efi";
  Shell.CurDirs[u"FS1:"] = u"FS1:\\d";
  struct Case {
    const CHAR16 *Path;
    std::u16string Expected;
  } Cases[] = {
      {u"x", u"FS0:\\efi\\x"},   {u"\\x", u"FS0:\\x"},     {u"/a/b", u"FS0:\\a\\b"}, {u"..\\a", u"FS0:\\a"},
      {u"fs1:y", u"FS1:\\d\\y"}, {u"fs1:\\y", u"FS1:\\y"}, {u"fs2:z/.", u"fs2:z\\"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Take(ShellLibFullPath(C.Path)), C.Expected) << Narrow(C.Path);
  }
  Shell.Variables.clear();
  // No "cwd" is left, so the path stays relative, but its dots and slashes are still tidied.
  EXPECT_EQ(Take(ShellLibFullPath(u"a/./b")), u"a\\b");
}

// Two quotes leave one, because the second moves into the place of the first and is kept. Three
// also leave one: the first goes, the second is kept, and the third is removed as the last
// character.
TEST_F(ShellLibFilesTest, QuotesAreStripped) {
  struct Case {
    const CHAR16 *Text;
    std::u16string Expected;
  } Cases[] = {{u"\"a\"", u"a"},   {u"\"\"", u"\""},     {u"a\"b\"c", u"abc"},
               {u"\"\"\"", u"\""}, {u"plain", u"plain"}, {u"", u""}};
  for (const Case &C : Cases) {
    CHAR16 *Copy = nullptr;
    ASSERT_EQ(ShellLibStripQuotes(&Copy, C.Text), EFI_SUCCESS);
    EXPECT_EQ(Take(Copy), C.Expected) << Narrow(C.Text);
  }
  CHAR16 *Copy = nullptr;
  EXPECT_EQ(ShellLibStripQuotes(&Copy, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ShellLibFilesTest, PatternsOpenEveryMatchOnce) {
  // The capital R makes the lower-case pattern "re*.txt" prove that matching ignores case: it has
  // to find this file and "readme.txt", hence a count of 2.
  Write("Read2.txt", "x");
  EFI_SHELL_FILE_INFO *List = nullptr;
  ASSERT_EQ(ShellLibOpenFilesByPattern(u"\"fs0:\\re*.txt\"", EFI_FILE_MODE_READ, &List), EFI_SUCCESS);
  ASSERT_NE(List, nullptr);
  unsigned Count = 0;
  // List itself is the head of the chain and stands for no match, so the walk starts at the node
  // after it.
  for (LIST_NODE *Node = GetFirstNode(&List->Link); !IsListEnd(&List->Link, Node);
       Node = GetNodeAfter(&List->Link, Node)) {
    EXPECT_NE(BASE_CR(Node, EFI_SHELL_FILE_INFO, Link)->Handle, nullptr);
    Count++;
  }
  EXPECT_EQ(Count, 2u);
  EXPECT_EQ(ShellLibCloseFilesByPattern(&List), EFI_SUCCESS);
  EXPECT_EQ(List, nullptr);
  // List is NULL again after the close, so this call has to allocate a list and, finding nothing,
  // free it and reset the pointer.
  EXPECT_EQ(ShellLibOpenFilesByPattern(u"fs0:\\nothing", EFI_FILE_MODE_READ, &List), EFI_NOT_FOUND);
  EXPECT_EQ(List, nullptr);
}

// "read*.txt" would match "readme.txt" as a pattern, so the file still being there shows that the
// name was taken literally. The missing name must not be created by the open that comes before a
// delete.
TEST_F(ShellLibFilesTest, DeletingByNameTakesTheLiteralName) {
  EXPECT_NE(ShellLibDeleteFileByName(u"fs0:\\read*.txt"), EFI_SUCCESS);  // no pattern match
  EXPECT_TRUE(fs::exists(Folder.Path / "readme.txt"));
  EXPECT_EQ(ShellLibDeleteFileByName(u"fs0:\\missing.txt"), EFI_NOT_FOUND);
  EXPECT_FALSE(fs::exists(Folder.Path / "missing.txt"));
  Shell.OpenHandles++;  // the deleted handle is counted down by DeleteFile
  EXPECT_EQ(ShellLibDeleteFileByName(u"fs0:\\readme.txt"), EFI_SUCCESS);
  Shell.OpenHandles--;
  EXPECT_FALSE(fs::exists(Folder.Path / "readme.txt"));
}

// Every line until NULL.
std::vector<std::u16string> Lines(SHELL_FILE_HANDLE File, BOOLEAN &Ascii) {
  std::vector<std::u16string> Result;
  // The limit makes a reader that never reports the end fail the comparison instead of hanging the
  // test.
  for (int Guard = 0; Guard < 20; Guard++) {
    CHAR16 *Line = ShellLibReadLineAlloc(File, &Ascii);
    if (Line == nullptr) break;
    Result.push_back(Take(Line));
  }
  return Result;
}

TEST_F(ShellLibFilesTest, LinesOfAsciiAndUnicodeFiles) {
  Write("lines.txt", "one\r\ntwo\n\nthree\r\r");
  SHELL_FILE_HANDLE File = nullptr;
  ASSERT_EQ(ShellLibOpenFileByName(u"fs0:\\lines.txt", &File, EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  BOOLEAN Ascii = FALSE;
  // The empty line comes back as an empty string, not NULL, so it does not end the walk. "three"
  // has no line feed but still counts as a line, and both of its trailing carriage returns go.
  EXPECT_EQ(Lines(File, Ascii), (std::vector<std::u16string>{u"one", u"two", u"", u"three"}));
  EXPECT_TRUE(Ascii);
  ShellLibCloseFile(&File);

  SHELL_FILE_HANDLE Memory = CreateMemoryFile(TRUE);
  std::u16string Text = u"ab\r\ncd";
  // Sizes are in bytes: 6 characters take 12.
  UINTN Size = Text.size() * 2;
  ShellLibWriteFile(Memory, &Size, Text.data());
  ShellLibRewindFile(Memory);
  EXPECT_EQ(Lines(Memory, Ascii), (std::vector<std::u16string>{u"ab", u"cd"}));
  // Ascii was TRUE from the file before, so FALSE here shows that the byte-order mark at position
  // 0 set it.
  EXPECT_FALSE(Ascii);
  // A memory file is freed by its own Close.
  Memory->Close(Memory);
}

TEST_F(ShellLibFilesTest, LongLinesAreKeptOrTruncated) {
  // The text is written as UTF-16 but stored as ASCII, while the sizes that line reading reports
  // still count UTF-16 bytes.
  SHELL_FILE_HANDLE File = CreateMemoryFile(FALSE);
  std::u16string Text = u"abcdefgh\nnext\n";
  UINTN Size = Text.size() * 2;
  ShellLibWriteFile(File, &Size, Text.data());
  ShellLibRewindFile(File);
  BOOLEAN Ascii = FALSE;
  CHAR16 Buffer[4];
  // Without truncation the position stays at the line, and the size tells what it needs.
  Size = sizeof(Buffer);
  EXPECT_EQ(ShellFileHandleReadLine(File, Buffer, &Size, FALSE, &Ascii), EFI_BUFFER_TOO_SMALL);
  // "abcdefgh" needs 8 characters and a terminator, 9 times 2 bytes, while Buffer has 8 bytes.
  EXPECT_EQ(Size, 18u);
  // Starts at 1 so that a 0 afterwards must have come from GetPosition.
  UINT64 Position = 1;
  File->GetPosition(File, &Position);
  EXPECT_EQ(Position, 0u);
  // With truncation the first characters come back and the next read starts on the next line.
  Size = sizeof(Buffer);
  EXPECT_EQ(ShellFileHandleReadLine(File, Buffer, &Size, TRUE, &Ascii), EFI_BUFFER_TOO_SMALL);
  // Four characters of room hold three of the line and the terminator.
  EXPECT_EQ(std::u16string(Buffer), u"abc");
  Size = 0;
  // A size of 0 with no buffer asks how much the line needs: "next" and its terminator take 10
  // bytes. The position stays at the line, so the following read, with exactly 10 bytes, gets it.
  EXPECT_EQ(ShellFileHandleReadLine(File, nullptr, &Size, FALSE, &Ascii), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 10u);
  Size = sizeof(Buffer) + 2;
  CHAR16 Exact[5];
  EXPECT_EQ(ShellFileHandleReadLine(File, Exact, &Size, FALSE, &Ascii), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Exact), u"next");
  Size = sizeof(Buffer);
  // The last line ended with a line feed, so nothing follows it: the answer is the end of the file
  // with an empty string in Buffer.
  EXPECT_EQ(ShellFileHandleReadLine(File, Buffer, &Size, FALSE, &Ascii), EFI_END_OF_FILE);
  EXPECT_EQ(Buffer[0], 0);
  EXPECT_EQ(ShellFileHandleReadLine(nullptr, Buffer, &Size, FALSE, &Ascii), EFI_INVALID_PARAMETER);
  File->Close(File);
}

TEST_F(ShellLibFilesTest, TableOperationsForwardToTheShell) {
  SHELL_FILE_HANDLE File = nullptr;
  ASSERT_EQ(ShellLibOpenFileByName(u"fs0:\\readme.txt", &File, EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  UINT64 Size = 0;
  EXPECT_EQ(ShellLibGetFileSize(File, &Size), EFI_SUCCESS);
  EXPECT_EQ(Size, 5u);
  char Data[8] = {};
  // The length goes in as the room in Data, 8 bytes, and comes back as the 5 bytes read.
  UINTN Length = sizeof(Data);
  EXPECT_EQ(ShellLibReadFile(File, &Length, Data), EFI_SUCCESS);
  EXPECT_EQ(std::string(Data, Length), "hello");
  EXPECT_EQ(ShellLibRewindFile(File), EFI_SUCCESS);
  Length = 2;
  EXPECT_EQ(ShellLibReadFile(File, &Length, Data), EFI_SUCCESS);
  // Reading "he" again shows that the rewind really moved the position back to 0; without it the
  // read would start after "hello".
  EXPECT_EQ(std::string(Data, Length), "he");
  EXPECT_EQ(ShellLibCloseFile(&File), EFI_SUCCESS);
  EXPECT_EQ(ShellLibCloseFile(nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
