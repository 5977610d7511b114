// Man pages read from memory files: title lines, section selection, the registered-help source.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "library/uefi/UefiLib.h"
#include "platform/host/storage/HostStorage.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/manpages/ManPages.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace {

using shelltest::ShellTestBed;

// Runs the man-page reader on pages held in memory files and on real files in a temporary folder
// that is mounted as a volume. Most tests first call ManFindTitle and then ManCollectSections on
// the same file, because the second starts where the first left the position; the others go
// through LoadManPageText with a binding in place. The fixture checks after each test that no pool
// block is left, so a test has to free each text it gets and close each file it opens. The page
// below serves both as file content and as registered help.
const char16_t *const mToolPage =
    u".TH mytool 0 \"Does things.\"\r\n"
    u".SH NAME\r\n"
    u"mytool - does things\r\n"
    u".SH OPTIONS\r\n"
    u"  -a  all\r\n"
    u"# a comment inside a section\r\n"
    u"  -b  brief\n"  // a bare line feed ends a line too
    u".SH EXAMPLES\r\n"
    u"  mytool -a\r\n"
    u".SH NAMEX\r\n"
    u"not this\r\n"
    u".TH other 0 \"The next page.\"\r\n"
    u".SH NAME\r\n"
    u"other\r\n";

// Bound protocols and the man-page binding are globals, so the constructor clears the first and
// TearDown the second; no test sees what another one bound.
class ManPagesTest : public ::testing::Test {
 protected:
  ManPagesTest() : Bed({}) {
    // No shell protocol: the library's file operations are the plain file-protocol ones.
    BoundShellProtocol = nullptr;
    BoundShellParameters = nullptr;
    ShellLibBindProtocols(nullptr);
  }
  void TearDown() override {
    ManPagesBind(nullptr);
    // Fails a test that keeps a help text or a memory file, and equally a reader that loses its
    // line buffer on some path.
    EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
    EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{});
  }
  // Size is in bytes and leaves out the terminator. The rewind is needed because reading starts at
  // the current position. The caller closes the file.
  SHELL_FILE_HANDLE Text(const std::u16string &Content) {
    SHELL_FILE_HANDLE File = CreateMemoryFile(TRUE);
    UINTN Size = Content.size() * sizeof(char16_t);
    File->Write(File, &Size, (VOID *)Content.data());
    File->SetPosition(File, 0);
    return File;
  }
  ShellTestBed Bed;
};

// For title "ls" and command "lsx" the title reaches its blank at index 2 while the name still has
// an 'x': a start match, used because no whole match follows. For title "lsx" and command "ls" the
// 'x' meets the name's terminator, which is no match.
TEST_F(ManPagesTest, TitleLines) {
  struct Case {
    const char16_t *Content, *Command;
    EFI_STATUS Status;
  } Cases[] = {
      {u".TH ls 0 \"List.\"\r\n", u"ls", EFI_SUCCESS},
      {u".TH ls 0 \"List.\"\r\n", u"LS", EFI_SUCCESS},               // letters compare ignoring case
      {u".TH ls 0 \"List.\"\r\n", u"lsx", EFI_SUCCESS},              // the title matches the name's start
      {u".TH ls 0 \"List.\"\r\n", u"fs0:\\tools\\ls", EFI_SUCCESS},  // only the name after the path
      {u".TH lsx 0 x\r\n", u"ls", EFI_NOT_FOUND},
      {u".TH ls\r\n", u"ls", EFI_NOT_FOUND},                     // nothing after the word
      {u"# comment\r\n \t.TH\t ls\t0\r\n", u"ls", EFI_SUCCESS},  // blanks and tabs around
      {u".THls 0 x\r\n.TH ls 0 x\r\n", u"ls", EFI_SUCCESS},      // not a title line: skipped
      {u".TH cp 0 x\r\n.TH ls 0 x\r\n", u"ls", EFI_SUCCESS},     // a later page
      {u".TH cp 0 x\r\n.TH ls\r\n", u"ls", EFI_NOT_FOUND},
      {u"no title here\r\n", u"ls", EFI_NOT_FOUND},
      {u"", u"ls", EFI_NOT_FOUND},
  };
  for (const Case &C : Cases) {
    SHELL_FILE_HANDLE File = Text(C.Content);
    // Starts as TRUE so that the check below proves the reader stored the value itself, even when
    // no title is found.
    BOOLEAN Ascii = TRUE;
    EXPECT_EQ(ManFindTitle(File, C.Command, &Ascii), C.Status);
    EXPECT_FALSE(Ascii);
    File->Close(File);
  }
}

// The file is walked once and each heading is looked up in the list, so the output follows the
// file whatever the order of the list. "NAME" does not pick ".SH NAMEX", since the lengths 4 and 5
// differ. The comment line is dropped, and the bare line feed comes back as CR LF because the
// collector adds its own line end.
TEST_F(ManPagesTest, Sections) {
  struct Case {
    const char16_t *Sections;
    EFI_STATUS Status;
    const char16_t *Help;
  } Cases[] = {
      {u"NAME", EFI_SUCCESS, u"mytool - does things\r\n"},
      {u"OPTIONS,EXAMPLES", EFI_SUCCESS, u"  -a  all\r\n  -b  brief\r\n  mytool -a\r\n"},
      {u"EXAMPLES, OPTIONS", EFI_SUCCESS, u"  -a  all\r\n  -b  brief\r\n  mytool -a\r\n"},  // file order
      {nullptr, EFI_SUCCESS,
       u"mytool - does things\r\n  -a  all\r\n  -b  brief\r\n  mytool -a\r\nnot this\r\n"},  // up to the next page
      {u"SYNOPSIS", EFI_NOT_FOUND, nullptr},
      {u"AME", EFI_NOT_FOUND, nullptr},   // whole names only
      {u"name", EFI_NOT_FOUND, nullptr},  // section names compare exactly
  };
  for (const Case &C : Cases) {
    // Each case needs a new file, as reading moves the position.
    SHELL_FILE_HANDLE File = Text(mToolPage);
    BOOLEAN Ascii = FALSE;
    ASSERT_EQ(ManFindTitle(File, u"mytool", &Ascii), EFI_SUCCESS);
    CHAR16 *Help = nullptr;
    // Help and Size describe one growing string and must start as null and 0 together.
    UINTN Size = 0;
    EXPECT_EQ(ManCollectSections(File, C.Sections, &Help, &Size, Ascii), C.Status);
    if (C.Help != nullptr) {
      ASSERT_NE(Help, nullptr);
      EXPECT_EQ(std::u16string(Help), C.Help);
    } else {
      // Not found means that no line was appended, so the pointer was never set.
      EXPECT_EQ(Help, nullptr);
    }
    if (Help != nullptr) PoolFree(Help);
    File->Close(File);
  }
}

// One text holding several pages (a command group's manual file): the page of the whole name
// wins over an earlier page whose title is only the start of the name.
TEST_F(ManPagesTest, PagesFollowOneAnother) {
  const char16_t *Pages =
      u".TH time 0 x\r\n.SH NAME\r\ntime page\r\n"
      u".TH timezone 0 x\r\n.SH NAME\r\ntimezone page\r\n"
      u".TH cd 0 x\r\n.SH NAME\r\ncd page\r\n";
  struct Case {
    const char16_t *Command;
    EFI_STATUS Status;
    const char16_t *Help;
  } Cases[] = {
      {u"time", EFI_SUCCESS, u"time page\r\n"},
      {u"TIMEZONE", EFI_SUCCESS, u"timezone page\r\n"},
      {u"cd", EFI_SUCCESS, u"cd page\r\n"},           // the last page
      {u"timezones", EFI_SUCCESS, u"time page\r\n"},  // no whole match: the first start match
      {u"ls", EFI_NOT_FOUND, nullptr},
  };
  for (const Case &C : Cases) {
    SHELL_FILE_HANDLE File = Text(Pages);
    BOOLEAN Ascii = TRUE;
    EXPECT_EQ(ManFindTitle(File, C.Command, &Ascii), C.Status);
    if (C.Help != nullptr) {
      CHAR16 *Help = nullptr;
      UINTN Size = 0;
      // Every page here has a NAME section, so a collector that ran past the next title line would
      // return more than one page's text.
      EXPECT_EQ(ManCollectSections(File, u"NAME", &Help, &Size, Ascii), EFI_SUCCESS);
      ASSERT_NE(Help, nullptr);
      EXPECT_EQ(std::u16string(Help), C.Help);
      PoolFree(Help);
    }
    File->Close(File);
  }
}

TEST_F(ManPagesTest, LongLinesAreCut) {
  // The line buffer has 1024 bytes, that is 512 characters with one for the terminator, so 511 of
  // the 600 remain. The other 89 are dropped and do not return as a line of their own: "short"
  // follows at once.
  std::u16string Long(600, u'x');
  SHELL_FILE_HANDLE File = Text(u".TH t 0 x\r\n.SH NAME\r\n" + Long + u"\r\nshort\r\n");
  BOOLEAN Ascii = FALSE;
  ASSERT_EQ(ManFindTitle(File, u"t", &Ascii), EFI_SUCCESS);
  CHAR16 *Help = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(ManCollectSections(File, nullptr, &Help, &Size, Ascii), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Help), std::u16string(511, u'x') + u"\r\nshort\r\n");
  PoolFree(Help);
  File->Close(File);
}

// Returns a pool copy because LoadManPageText frees what the source gives it. Null for other
// commands sends the search on to the files.
CHAR16 *ToolHelp(const CHAR16 *Command) {
  if (std::u16string(Command) != u"mytool") return nullptr;
  // The added 1 copies the terminator, which the reader needs to measure the text.
  size_t Bytes = (std::char_traits<char16_t>::length(mToolPage) + 1) * sizeof(CHAR16);
  return (CHAR16 *)PoolAllocateCopy(Bytes, mToolPage);
}

TEST_F(ManPagesTest, RegisteredHelpText) {
  SHELL_MAN_PAGE_BINDING Binding = {};
  Binding.CommandHelp = ToolHelp;
  ManPagesBind(&Binding);
  CHAR16 *Help = nullptr;
  ASSERT_EQ(LoadManPageText(u"mytool", u"mytool", u"NAME", &Help), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Help), u"mytool - does things\r\n");
  PoolFree(Help);
  // Help still holds the pointer freed above; the null check after this call shows that
  // LoadManPageText clears it before searching.
  EXPECT_EQ(LoadManPageText(u"mytool", u"mytool", u"SYNOPSIS", &Help), EFI_NOT_FOUND);
  EXPECT_EQ(Help, nullptr);
  EXPECT_EQ(LoadManPageText(nullptr, u"mytool", nullptr, &Help), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LoadManPageText(u"mytool", nullptr, nullptr, &Help), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LoadManPageText(u"mytool", u"mytool", nullptr, nullptr), EFI_INVALID_PARAMETER);
}

// .man files on the device the shell was loaded from, ASCII and UTF-16.
class ManFileTest : public ManPagesTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    Folder = ::testing::TempDir() + "manpages-" + std::to_string(::getpid());
    std::filesystem::create_directories(Folder);
    // Binary mode keeps the CR LF pairs exactly as written on every host.
    std::ofstream(Folder + "/mytool.man", std::ios::binary) << ".TH mytool 0 \"x\"\r\n.SH NAME\r\nfrom the file\r\n";
    std::u16string Wide = u"\xFEFF.TH wide 0 \"x\"\r\n.SH NAME\r\nwide text\r\n";
    // Writes the 16-bit units as raw bytes, so the byte-order mark comes first in the file and
    // tells the reader that it is UTF-16.
    std::ofstream(Folder + "/wide.man", std::ios::binary)
        .write(reinterpret_cast<const char *>(Wide.data()), Wide.size() * sizeof(char16_t));
    EFI_HANDLE Volume = kapuhost::AddFolderVolume(Folder);
    ASSERT_NE(Volume, nullptr);
    // Makes the folder's volume the device the shell was loaded from, so its files can be opened
    // by name from the root.
    Binding.ShellImageDevicePath = DevicePathOfHandle(Volume);
    ManPagesBind(&Binding);
  }
  // The volume is shut down before its folder is deleted, and the base class counts pool blocks
  // last, when the storage is gone.
  void TearDown() override {
    kapuhost::StorageShutdown();
    std::filesystem::remove_all(Folder);
    ManPagesTest::TearDown();
  }
  std::string Folder;
  SHELL_MAN_PAGE_BINDING Binding = {};
};

TEST_F(ManFileTest, ReadsTheManFile) {
  // ManName picks the file and Command picks the page in it. In the last case only "wide", the
  // part after the final backslash, is compared with the title.
  struct Case {
    const char16_t *ManName, *Command, *Help;
  } Cases[] = {
      {u"mytool", u"mytool", u"from the file\r\n"},      // ASCII file, ".man" appended
      {u"mytool.man", u"mytool", u"from the file\r\n"},  // the extension is not doubled
      {u"wide", u"fs0:\\bin\\wide", u"wide text\r\n"},   // UTF-16 file with its byte-order mark
  };
  for (const Case &C : Cases) {
    CHAR16 *Help = nullptr;
    ASSERT_EQ(LoadManPageText(C.ManName, C.Command, u"NAME", &Help), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(Help), C.Help);
    PoolFree(Help);
  }
  CHAR16 *Help = nullptr;
  // The file opens, but its title is not "other", so the search goes on to an executable; with no
  // shell protocol bound that ends as not found too.
  EXPECT_EQ(LoadManPageText(u"mytool", u"other", nullptr, &Help), EFI_NOT_FOUND);  // another page's title
  EXPECT_EQ(Help, nullptr);
}

TEST_F(ManFileTest, RegisteredHelpWinsOverTheFile) {
  Binding.CommandHelp = ToolHelp;
  // The binding was copied in SetUp, so the changed member counts only after binding again. Both
  // sources know "mytool" but differ in text, which shows the one that was used.
  ManPagesBind(&Binding);
  CHAR16 *Help = nullptr;
  ASSERT_EQ(LoadManPageText(u"mytool", u"mytool", u"NAME", &Help), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Help), u"mytool - does things\r\n");
  PoolFree(Help);
}

// Nothing is bound here, so the search passes through the file and the executable and has to end
// with a null text.
TEST_F(ManPagesTest, NoHelpSource) {
  CHAR16 *Help = nullptr;
  EXPECT_EQ(LoadManPageText(u"nothing", u"nothing", nullptr, &Help), EFI_NOT_FOUND);
  EXPECT_EQ(Help, nullptr);
}

}  // namespace
