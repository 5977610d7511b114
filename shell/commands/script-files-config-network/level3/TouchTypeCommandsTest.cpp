// touch and type through the runner with the real shell protocol over a folder volume.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "shell/commands/script-files-config-network/level2/FileCommandsTestSupport.h"

namespace filecommandstest {
namespace {

using redirecttest::Unicode;

// ---- type

using TypeTest = FileCommandsTest;

struct ShownCase {
  std::u16string Line;
  std::string File;  // the bytes of fs0:\f.txt
  std::string Output;
};

TEST_F(TypeTest, ShowsWhatTheShellWroteIntoAFile) {
  Check({{u"echo hello > fs0:\\u.txt", "", u"0x0"},
         {u"type fs0:\\u.txt", "hello\r\n\r\n", u"0x0"},
         {u"echo plain >a fs0:\\a.txt", "", u"0x0"},
         {u"cat a.txt", "plain\r\n\r\n", u"0x0"}});
}

TEST_F(TypeTest, ShowsAsciiAndUcs2Text) {
  const ShownCase Cases[] = {
      // A lone line feed is a line break; control characters and bytes above 0x7E show as '.'.
      {u"type f.txt", "one\ntwo\r\nthree", "one\r\ntwo\r\nthree\r\n"},
      {u"type f.txt",
       std::string("a\tb\x01"
                   "c\x7F\xFF~",
                   8),
       "a.b.c..~\r\n"},
      {u"type f.txt", "\r\r\n", "\r\r\n\r\n"},
      // The text is no format: its percent signs and colour codes are shown as they are.
      {u"type f.txt", "100%N %H^%s", "100%N %H^%s\r\n"},
      // A file that starts with the byte-order mark is UCS-2, shown without the mark.
      {u"type f.txt", Unicode(u"hi\nyou\t!"), "hi\r\nyou.!\r\n"},
      {u"type -u f.txt", Unicode(u"hi"), "hi\r\n"},
      {u"type -u f.txt", Unicode(u"hi").substr(2), "hi\r\n"},
      // -a shows every byte, the mark and the zero bytes too.
      {u"type -a f.txt", Unicode(u"hi"), "..h.i.\r\n"},
      {u"type f.txt", "", "\r\n"},
  };
  for (const ShownCase &Case : Cases) {
    SCOPED_TRACE(testsupport::Narrow(Case.Line) + " of " + Case.File);
    Bed.WriteHostFile("f.txt", Case.File);
    RunWithoutLeak(Case.Line);
    EXPECT_EQ(Bed.Output(), Case.Output);
    EXPECT_EQ(LastError(), u"0x0");
  }
}

TEST_F(TypeTest, ReadsFilesLongerThanOneChunk) {
  // Around the 4096-byte chunks: exactly one, one and a bit, and a CR LF split between two.
  const std::string Sizes[] = {std::string(4096, 'x'), std::string(4100, 'y'), std::string(8195, 'z'),
                               std::string(4095, 'w') + "\r\nend"};
  for (const std::string &Text : Sizes) {
    SCOPED_TRACE(Text.size());
    Bed.WriteHostFile("big.txt", Text);
    RunWithoutLeak(u"type big.txt");
    EXPECT_EQ(Bed.Output(), Text + "\r\n");
  }
  // The first chunk's mark makes every later chunk UCS-2 too.
  std::u16string Long(3000, u'u');
  Bed.WriteHostFile("long.txt", Unicode(Long + u"\n"));
  RunWithoutLeak(u"type long.txt");
  EXPECT_EQ(Bed.Output(), testsupport::Narrow(Long) + "\r\n\r\n");
}

TEST_F(TypeTest, ReportsWhatCannotBeShown) {
  Bed.WriteHostFile("a.txt", "A");
  Bed.WriteHostFile("b.txt", "B");
  Bed.Folder.MakeFolders("dir");
  Check({
      {u"type", "type: Too few arguments\r\n", u"0x2"},
      {u"type -a -u a.txt", "type: Invalid argument - '-a & -u'\r\n", u"0x2"},
      {u"type -x a.txt", "type: Unknown flag - '-x'\r\n", u"0x2"},
      {u"type *.txt", "A\r\nB\r\n", u"0x0"},
      // A name that matches nothing cannot be opened; the later names are not shown, as after
      // any other failure.
      {u"type nosuch a.txt", "type: Cannot open file - 'nosuch'\r\n", u"0xE"},
      {u"type nosuch\\*.txt", "type: Cannot open file - 'nosuch\\*.txt'\r\n", u"0xE"},
      {u"type dir a.txt", "type: 'dir' is a directory\r\n", u"0xE"},
  });
}

TEST_F(TypeTest, CtrlCStopsTheCommand) {
  Bed.WriteHostFile("a.txt", "A");
  PressCtrlC();
  Check({{u"type a.txt a.txt", "", u"0x15"}});
}

// Ctrl-C pressed while the first chunk of a long file goes out.
decltype(EFI_SHELL_PROTOCOL::WriteFile) mRealWriteFile = nullptr;
EFI_STATUS EFIAPI WriteThenBreak(SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer) {
  gBS->SignalEvent(ShellProtocolInstance.ExecutionBreak);
  return mRealWriteFile(File, Size, Buffer);
}

TEST_F(TypeTest, CtrlCStopsALongFileWithinAChunk) {
  Bed.WriteHostFile("big.txt", std::string(10 * 4096, 'x'));
  mRealWriteFile = ShellProtocolInstance.WriteFile;
  ShellProtocolInstance.WriteFile = WriteThenBreak;
  RunWithoutLeak(u"type big.txt");
  ShellProtocolInstance.WriteFile = mRealWriteFile;
  EXPECT_EQ(Bed.Output(), std::string(4096, 'x') + "\r\n");
  EXPECT_EQ(LastError(), u"0x15");
}

// ---- touch

// FS0:  a.txt, b.txt, ro.txt (read-only), dir\ with inner.txt and sub\deep.txt; every file and
// directory last changed in 2001.
class TouchTest : public FileCommandsTest {
 protected:
  void SetUp() override {
    FileCommandsTest::SetUp();
    for (const char *File : {"a.txt", "b.txt", "ro.txt", "dir/inner.txt", "dir/sub/deep.txt"}) {
      Bed.WriteHostFile(File, "x");
    }
    std::filesystem::permissions(Bed.Folder.Path / "ro.txt", std::filesystem::perms::owner_read);
    for (const char *Name : {"a.txt", "b.txt", "ro.txt", "dir/inner.txt", "dir/sub/deep.txt", "dir/sub", "dir"}) {
      MakeOld(Name);
    }
  }
  void MakeOld(const std::string &Relative) {
    struct timespec Times[2] = {{kOld, 0}, {kOld, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (Bed.Folder.Path / Relative).c_str(), Times, 0), 0);
  }
  // Whether the host file's modification time is the old one still.
  bool IsOld(const std::string &Relative) {
    struct stat Info {};
    EXPECT_EQ(stat((Bed.Folder.Path / Relative).c_str(), &Info), 0);
    return Info.st_mtim.tv_sec == kOld;
  }
  std::multiset<std::u16string> Touched() {
    std::multiset<std::u16string> Names;
    for (const InfoChange &Change : InfoChanges) Names.insert(Change.FileName);
    return Names;
  }
  static constexpr time_t kOld = 978307200;  // 2001-01-01
};

TEST_F(TouchTest, SetsTheModificationAndAccessTimesToTheClock) {
  EFI_TIME Before{};
  ASSERT_EQ(gRT->GetTime(&Before, nullptr), EFI_SUCCESS);
  Check({{u"touch a.txt", "", u"0x0"}});
  ASSERT_EQ(InfoChanges.size(), 1u);
  const InfoChange &Change = InfoChanges[0];
  EXPECT_EQ(Change.ModificationTime.Year, Before.Year);
  EXPECT_EQ(memcmp(&Change.ModificationTime, &Change.LastAccessTime, sizeof(EFI_TIME)), 0);
  EXPECT_EQ(Change.CreateTime.Year >= 2001 && Change.CreateTime.Year != 0, true) << "the creation time is kept";
  EXPECT_FALSE(IsOld("a.txt"));
  EXPECT_TRUE(IsOld("b.txt"));
}

TEST_F(TouchTest, RecursesIntoDirectoriesWithR) {
  Check({{u"touch dir", "", u"0x0"}});
  EXPECT_EQ(Touched(), (std::multiset<std::u16string>{u"dir"}));
  InfoChanges.clear();
  Check({{u"touch -r dir", "", u"0x0"}});
  EXPECT_EQ(Touched(), (std::multiset<std::u16string>{u"dir", u"inner.txt", u"sub", u"deep.txt"}));
  EXPECT_FALSE(IsOld("dir/sub/deep.txt"));
  EXPECT_TRUE(IsOld("a.txt")) << "nothing above the directory";
}

TEST_F(TouchTest, ThePatternsDotEntriesAreNotTouched) {
  // "dir\*" also matches dir's "." and "..": with -r the parent would take the whole volume.
  Check({{u"touch -r dir\\*", "", u"0x0"}});
  EXPECT_EQ(Touched(), (std::multiset<std::u16string>{u"inner.txt", u"sub", u"deep.txt"}));
  EXPECT_TRUE(IsOld("a.txt"));
}

TEST_F(TouchTest, ReportsWhatCannotBeTouched) {
  Check({
      {u"touch", "touch: Too few arguments\r\n", u"0x2"},
      {u"touch -x a.txt", "touch: Unknown flag - '-x'\r\n", u"0x2"},
      // A name that matches nothing, like any name that cannot be opened, ends the command.
      {u"touch nosuch a.txt", "touch: Invalid argument - 'nosuch'\r\n", u"0xE"},
      // So does a file that cannot be opened for writing.
      {u"touch ro.txt b.txt", "touch: Cannot open file - 'ro.txt'\r\n", u"0xE"},
  });
  EXPECT_TRUE(IsOld("a.txt"));
  EXPECT_TRUE(IsOld("b.txt"));
  EXPECT_TRUE(IsOld("ro.txt"));
}

TEST_F(TouchTest, ReadOnlyEntriesAreReportedOnceByTheirFullName) {
  // A read-only directory opens for writing but refuses the touch; so does a read-only file
  // below a directory touched with -r, and the walk stops there.
  std::filesystem::permissions(Bed.Folder.Path / "dir/sub",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  Check({{u"touch dir\\sub", "touch: Cannot open file - 'FS0:\\dir\\sub'\r\n", u"0xF"}});
  EXPECT_TRUE(InfoChanges.empty());
  std::filesystem::permissions(Bed.Folder.Path / "dir/sub", std::filesystem::perms::owner_all);
  std::filesystem::permissions(Bed.Folder.Path / "dir/sub/deep.txt", std::filesystem::perms::owner_read);
  Check({{u"touch -r dir\\sub", "touch: Cannot open file - 'FS0:\\dir\\sub\\deep.txt'\r\n", u"0xF"}});
  EXPECT_EQ(Touched(), (std::multiset<std::u16string>{u"sub"}));
}

TEST_F(TouchTest, AFailingClockOrSetInfoLeavesTheFileAndFails) {
  auto RealGetTime = gRT->GetTime;
  gRT->GetTime = [](EFI_TIME *, EFI_TIME_CAPABILITIES *) EFIAPI -> EFI_STATUS { return EFI_DEVICE_ERROR; };
  Check({{u"touch a.txt", "touch: UEFI function 'gRT->GetTime' returned: Device Error\r\n", u"0x7"}});
  gRT->GetTime = RealGetTime;
  EXPECT_TRUE(InfoChanges.empty());
  EXPECT_TRUE(IsOld("a.txt"));

  RefuseInfoChanges = EFI_WRITE_PROTECTED;
  Check({{u"touch a.txt", "touch: Cannot open file - 'FS0:\\a.txt'\r\n", u"0xE"}});
  EXPECT_TRUE(IsOld("a.txt"));
}

TEST_F(TouchTest, CtrlCStopsTheCommand) {
  PressCtrlC();
  Check({{u"touch a.txt b.txt", "", u"0x15"}});
  EXPECT_TRUE(InfoChanges.empty());
}

}  // namespace
}  // namespace filecommandstest
