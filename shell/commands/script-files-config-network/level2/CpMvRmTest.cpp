// cp, mv and rm through the runner with the real shell protocol over folder volumes (FS0: and
// FS1:), the overwrite and subtree questions answered from a text, and writes, renames and
// deletions made to fail where a test needs a failure half way.
#include <filesystem>

#include "shell/commands/script-files-config-network/level2/FileCommandsTestSupport.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace filecommandstest {
namespace {

namespace fs = std::filesystem;

// FS0:  hello.txt, a\b\, tree\x\y.txt, ro.txt (read-only);  FS1:  empty.
class FileTreeCommandsTest : public FileCommandsTest {
 protected:
  void SetUp() override {
    FileCommandsTest::SetUp();
    Current() = this;
    Bed.WriteHostFile("hello.txt", "hello");
    Bed.Folder.MakeFolders("a/b");
    Bed.WriteHostFile("tree/x/y.txt", "why");
    Bed.WriteHostFile("ro.txt", "read only");
    fs::permissions(Bed.Folder.Path / "ro.txt", fs::perms::owner_read);
    RealWriteFile = ShellProtocolInstance.WriteFile;
    RealDeleteFile = ShellProtocolInstance.DeleteFile;
    FixtureSetFileInfo = ShellProtocolInstance.SetFileInfo;
  }
  void TearDown() override {
    ShellProtocolInstance.WriteFile = RealWriteFile;
    ShellProtocolInstance.DeleteFile = RealDeleteFile;
    ShellProtocolInstance.SetFileInfo = FixtureSetFileInfo;
    FileCommandsTest::TearDown();
    Current() = nullptr;
  }

  bool Exists(const std::string &Relative) { return fs::exists(Bed.Folder.Path / Relative); }
  bool ExistsOnFs1(const std::string &Relative) { return fs::exists(Other.Path / Relative); }
  std::string Fs1File(const std::string &Relative) {
    FILE *File = fopen((Other.Path / Relative).c_str(), "rb");
    if (File == nullptr) return "<missing>";
    std::string Bytes;
    for (int Char; (Char = fgetc(File)) != EOF;) Bytes.push_back(char(Char));
    fclose(File);
    return Bytes;
  }
  // Runs Line with Keys as console input (the answers to its questions).
  void RunAnswering(const std::u16string &Line, const std::u16string &Keys) {
    shelltest::ConsoleInputFromText Input(Keys);
    ASSERT_TRUE(Input.Ready());
    RunWithoutLeak(Line);
  }

  // Writes to files (not to the console) fail with EFI_VOLUME_FULL once this many bytes went
  // through; -1 lets every write through.
  long long WriteBudget = -1;
  // The deletion of files fails with this status when it is an error.
  EFI_STATUS RefuseDeletes = EFI_SUCCESS;
  // The SetFileInfo call of this number (counting from 1) fails with EFI_ACCESS_DENIED.
  int FailInfoCall = 0;
  int InfoCalls = 0;

  void FailWrites(long long Budget) {
    WriteBudget = Budget;
    ShellProtocolInstance.WriteFile = LimitedWrite;
  }
  void FailDeletes(EFI_STATUS Status) {
    RefuseDeletes = Status;
    ShellProtocolInstance.DeleteFile = RefusingDelete;
  }
  void FailRenameNumber(int Call) {
    FailInfoCall = Call;
    InfoCalls = 0;
    ShellProtocolInstance.SetFileInfo = CountedSetFileInfo;
  }

 private:
  static FileTreeCommandsTest *&Current() {
    static FileTreeCommandsTest *Test = nullptr;
    return Test;
  }
  static EFI_STATUS EFIAPI LimitedWrite(SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer) {
    FileTreeCommandsTest *Test = Current();
    bool Console = File == Test->Bed.Parameters.StdOut || File == Test->Bed.Parameters.StdErr;
    if (!Console && Test->WriteBudget >= 0) {
      if ((long long)*Size > Test->WriteBudget) {
        Test->WriteBudget = 0;
        return EFI_VOLUME_FULL;
      }
      Test->WriteBudget -= (long long)*Size;
    }
    return Test->RealWriteFile(File, Size, Buffer);
  }
  static EFI_STATUS EFIAPI RefusingDelete(SHELL_FILE_HANDLE File) {
    FileTreeCommandsTest *Test = Current();
    if (EFI_ERROR(Test->RefuseDeletes)) {
      ShellProtocolInstance.CloseFile(File);  // the handle is consumed either way
      return Test->RefuseDeletes;
    }
    return Test->RealDeleteFile(File);
  }
  static EFI_STATUS EFIAPI CountedSetFileInfo(SHELL_FILE_HANDLE File, const EFI_FILE_INFO *Info) {
    FileTreeCommandsTest *Test = Current();
    if (++Test->InfoCalls == Test->FailInfoCall) return EFI_ACCESS_DENIED;
    return Test->FixtureSetFileInfo(File, Info);
  }
  decltype(EFI_SHELL_PROTOCOL::WriteFile) RealWriteFile = nullptr;
  decltype(EFI_SHELL_PROTOCOL::DeleteFile) RealDeleteFile = nullptr;
  decltype(EFI_SHELL_PROTOCOL::SetFileInfo) FixtureSetFileInfo = nullptr;
};

// ---- cp

TEST_F(FileTreeCommandsTest, CpCopiesFilesAndTreesWithOneSeparator) {
  ChangeTo(u"fs0:\\a");
  Check({
      {u"cp \\hello.txt b", "Copying FS0:\\hello.txt -> FS0:\\a\\b\\hello.txt\r\n- [ok]\r\n", u"0x0"},
      // A rooted destination starts at the root of the current map.
      {u"cp b\\hello.txt \\copy.txt", "Copying FS0:\\a\\b\\hello.txt -> FS0:\\copy.txt\r\n- [ok]\r\n", u"0x0"},
      {u"copy \\hello.txt \\a\\", "Copying FS0:\\hello.txt -> FS0:\\a\\hello.txt\r\n- [ok]\r\n", u"0x0"},
      {u"cp -q -r fs0:\\tree fs1:\\", "- [ok]\r\n", u"0x0"},
  });
  EXPECT_EQ(Bed.HostFile("a/b/hello.txt"), "hello");
  EXPECT_EQ(Bed.HostFile("copy.txt"), "hello");
  EXPECT_EQ(Bed.HostFile("a/hello.txt"), "hello");
  EXPECT_EQ(Fs1File("tree/x/y.txt"), "why");
  // A tree over an existing copy of it: the directories are kept, the files replaced.
  Bed.WriteHostFile("tree/x/y.txt", "why not");
  Check({{u"cp -q -r fs0:\\tree fs1:\\", "- [ok]\r\n", u"0x0"}});
  EXPECT_EQ(Fs1File("tree/x/y.txt"), "why not");
  // One argument copies into the current directory; a read-only source is copied too.
  ChangeTo(u"fs1:\\");
  Check({{u"cp -q fs0:\\ro.txt", "- [ok]\r\n", u"0x0"}});
  EXPECT_EQ(Fs1File("ro.txt"), "read only");
}

TEST_F(FileTreeCommandsTest, CpRefusesWhatWouldLoseOrLoopData) {
  ASSERT_EQ(Bed.Run(u"map mine fs0:"), EFI_SUCCESS);
  Bed.WriteHostFile("b.txt", "bee");
  Check({
      {u"cp", "cp: Too few arguments.\r\n", u"0x2"},
      {u"cp -x a b", "cp: Unknown flag - '-x'\r\n", u"0x2"},
      {u"cp nosuch a", "cp: File not found - 'nosuch'\r\n", u"0xE"},
      {u"cp hello.txt hello.txt", "cp: The source and destination are the same.\r\n", u"0x2"},
      // One file under another map name of its volume is still the same file.
      {u"cp hello.txt mine:\\hello.txt", "cp: The source and destination are the same.\r\n", u"0x2"},
      {u"cp hello.txt fs0:\\a\\..\\HELLO.TXT", "cp: The source and destination are the same.\r\n", u"0x2"},
      {u"cp -r a a\\b", "cp: The source and destination are the same.\r\n", u"0x2"},
      {u"cp a x", "cp: Copying a directory requires -r.\r\n", u"0x2"},
      {u"cp hello.txt b.txt new.txt", "cp: 'new.txt' is not a directory.\r\n", u"0x2"},
      {u"cp hello.txt ro.txt", "cp: The destination is read-only.\r\n", u"0xF"},
      {u"cp hello.txt nosuch\\deeper\\x.txt",
       "cp: The specified path does not exist - 'FS0:\\nosuch\\deeper\\x.txt'\r\n", u"0x7"},
  });
  EXPECT_EQ(Bed.HostFile("hello.txt"), "hello");
  EXPECT_EQ(Bed.HostFile("ro.txt"), "read only");
  EXPECT_FALSE(Exists("x"));
  EXPECT_FALSE(Exists("a/b/a"));
}

TEST_F(FileTreeCommandsTest, CpAsksBeforeReplacingAFile) {
  const std::string Question = "Destination file already exists.  Overwrite? Yes, No, All, Cancel ";
  Bed.Folder.MakeFolders("d");
  Bed.WriteHostFile("d/hello.txt", "old hello");
  Bed.WriteHostFile("x.txt", "ex");
  Bed.WriteHostFile("d/x.txt", "old ex");
  struct Case {
    std::u16string Line, Keys;
    std::string HelloAfter, ExAfter;
    std::u16string LastError;
  } Cases[] = {
      {u"cp hello.txt d", u"n", "old hello", "old ex", u"0x0"},
      {u"cp hello.txt d", u"c", "old hello", "old ex", u"0x15"},
      {u"cp hello.txt x.txt d", u"ny", "old hello", "ex", u"0x0"},
      {u"cp hello.txt d\\hello.txt", u"y", "hello", "ex", u"0x0"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testsupport::Narrow(C.Line));
    RunAnswering(C.Line, C.Keys);
    EXPECT_NE(Bed.Output().find(Question), std::string::npos) << Bed.Output();
    EXPECT_EQ(Bed.HostFile("d/hello.txt"), C.HelloAfter);
    EXPECT_EQ(Bed.HostFile("d/x.txt"), C.ExAfter);
    EXPECT_EQ(LastError(), C.LastError);
  }
  // All answers the later files too; -q asks nothing.
  Bed.WriteHostFile("d/hello.txt", "old hello");
  Bed.WriteHostFile("d/x.txt", "old ex");
  RunAnswering(u"cp hello.txt x.txt d", u"a");
  EXPECT_EQ(Bed.Output().find(Question), Bed.Output().rfind(Question)) << "asked once";
  EXPECT_EQ(Bed.HostFile("d/hello.txt"), "hello");
  EXPECT_EQ(Bed.HostFile("d/x.txt"), "ex");
  Bed.WriteHostFile("d/hello.txt", "old hello");
  Check({{u"cp -q hello.txt d", "- [ok]\r\n", u"0x0"}});
  EXPECT_EQ(Bed.HostFile("d/hello.txt"), "hello");
}

TEST_F(FileTreeCommandsTest, CpRemovesACopyThatFailedPartWay) {
  Bed.WriteHostFile("big.bin", std::string(10000, 'b'));
  FailWrites(4096);
  Check({{u"cp big.bin copy.bin",
          "Copying FS0:\\big.bin -> FS0:\\copy.bin\r\ncp: writing 'FS0:\\copy.bin': IO Error \r\n", u"0xB"}});
  EXPECT_FALSE(Exists("copy.bin")) << "no short file passes for a copy";
  EXPECT_EQ(Bed.HostFile("big.bin"), std::string(10000, 'b'));
  // Sizes around the buffer's: every byte arrives, nothing more.
  FailWrites(-1);
  for (size_t Size : {0u, 4095u, 4096u, 4097u, 8192u}) {
    Bed.WriteHostFile("s.bin", std::string(Size, 's'));
    RunWithoutLeak(u"cp -q s.bin fs1:\\s.bin");
    EXPECT_EQ(Fs1File("s.bin"), std::string(Size, 's')) << Size;
  }
}

TEST_F(FileTreeCommandsTest, CtrlCStopsEachCommandBeforeItsFirstEntry) {
  for (const char16_t *Line : {u"cp -q hello.txt a", u"mv hello.txt a", u"rm -q hello.txt"}) {
    PressCtrlC();  // each line's own: the shell's check answers once
    Check({{Line, "", u"0x15"}});
  }
  EXPECT_EQ(Bed.HostFile("hello.txt"), "hello");
  EXPECT_FALSE(Exists("a/hello.txt"));
}

// ---- mv

TEST_F(FileTreeCommandsTest, MvRenamesWithinAVolumeAndCopiesAcrossVolumes) {
  Bed.Folder.MakeFolders("dir");
  Bed.WriteHostFile("one.txt", "1");
  Bed.WriteHostFile("two.txt", "2");
  Check({
      {u"mv hello.txt a\\b", "Moving FS0:\\hello.txt -> FS0:\\a\\b\\hello.txt\r\n- [ok]\r\n", u"0x0"},
      {u"ren a\\b\\hello.txt a\\h2.txt", "Moving FS0:\\a\\b\\hello.txt -> FS0:\\a\\h2.txt\r\n- [ok]\r\n", u"0x0"},
      {u"move tree fs1:\\", "Moving FS0:\\tree -> fs1:\\tree\r\n- [ok]\r\n", u"0x0"},
  });
  EXPECT_EQ(Bed.HostFile("a/h2.txt"), "hello");
  EXPECT_FALSE(Exists("hello.txt"));
  EXPECT_EQ(Fs1File("tree/x/y.txt"), "why");
  EXPECT_FALSE(Exists("tree"));
  // From another volume, every entry of a pattern lands in the named directory; a read-only
  // file stays where it is.
  ChangeTo(u"fs1:\\");
  RunWithoutLeak(u"mv fs0:\\*.txt fs0:\\dir");
  EXPECT_EQ(LastError(), u"0x2") << Bed.Output();
  EXPECT_NE(Bed.Output().find("Cannot move to or from a read-only file or directory 'FS0:\\ro.txt'"),
            std::string::npos);
  EXPECT_EQ(Bed.HostFile("dir/one.txt"), "1");
  EXPECT_EQ(Bed.HostFile("dir/two.txt"), "2");
  EXPECT_FALSE(ExistsOnFs1("one.txt"));
  EXPECT_TRUE(Exists("ro.txt"));
  // One argument moves into the current directory, at a volume's root or below it.
  ChangeTo(u"fs0:\\");
  RunWithoutLeak(u"mv fs1:\\tree");
  EXPECT_EQ(Bed.Output(), "Moving FS1:\\tree -> FS0:\\tree\r\n- [ok]\r\n");
  ChangeTo(u"fs0:\\a");
  RunWithoutLeak(u"mv fs0:\\tree");
  EXPECT_EQ(Bed.Output(), "Moving FS0:\\tree -> FS0:\\a\\tree\r\n- [ok]\r\n");
  EXPECT_EQ(Bed.HostFile("a/tree/x/y.txt"), "why");
}

TEST_F(FileTreeCommandsTest, MvRefusals) {
  ASSERT_EQ(Bed.Run(u"map mine fs0:"), EFI_SUCCESS);
  Check({
      {u"mv", "mv: Too few arguments.\r\n", u"0x2"},
      {u"mv -r a b", "mv: Unknown flag - '-r'\r\n", u"0x2"},
      {u"mv nosuch a", "mv: File not found - 'nosuch'\r\n", u"0xE"},
      {u"mv a a\\b", "Cannot move a directory into itself or its subdirectory.\r\n", u"0x2"},
      {u"mv hello.txt mine:\\hello.txt", "Cannot move a directory into itself or its subdirectory.\r\n", u"0x2"},
      {u"mv ro.txt a", "Cannot move to or from a read-only file or directory 'FS0:\\ro.txt'\r\n", u"0x2"},
      // Several sources never go onto one file.
      {u"mv a tree hello.txt",
       "mv: The destination is an existing file 'hello.txt'.\r\nmv: The destination is an existing file "
       "'hello.txt'.\r\n",
       u"0x2"},
  });
}

TEST_F(FileTreeCommandsTest, MvLeavesTheCurrentDirectoryAndItsParents) {
  ChangeTo(u"fs0:\\a\\b");
  Check({
      {u"mv fs0:\\a fs0:\\z", "Cannot move current working directory or its subdirectory.\r\n", u"0x2"},
      {u"mv fs0:\\A\\B fs0:\\z", "Cannot move current working directory or its subdirectory.\r\n", u"0x2"},
  });
  EXPECT_TRUE(Exists("a/b"));
}

TEST_F(FileTreeCommandsTest, MvPutsAReplacedTargetBackWhenTheMoveFails) {
  Bed.WriteHostFile("new.txt", "new");
  Bed.WriteHostFile("old.txt", "old");
  // The first rename puts old.txt aside, the second (the move) fails: old.txt comes back.
  FailRenameNumber(2);
  RunAnswering(u"mv new.txt old.txt", u"y");
  EXPECT_EQ(LastError(), u"0xF") << Bed.Output();
  EXPECT_NE(Bed.Output().find("mv: Status: Access Denied"), std::string::npos) << Bed.Output();
  EXPECT_EQ(Bed.HostFile("old.txt"), "old");
  EXPECT_EQ(Bed.HostFile("new.txt"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(Bed.Folder.Path), fs::directory_iterator()), 6)
      << "nothing left aside";
  // Without a failure the move replaces it, once the question is answered.
  FailRenameNumber(0);
  RunAnswering(u"mv new.txt old.txt", u"n");
  EXPECT_EQ(Bed.HostFile("old.txt"), "old");
  RunAnswering(u"mv new.txt old.txt", u"y");
  EXPECT_EQ(LastError(), u"0x0") << Bed.Output();
  EXPECT_EQ(Bed.HostFile("old.txt"), "new");
  EXPECT_FALSE(Exists("new.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(Bed.Folder.Path), fs::directory_iterator()), 5);
}

TEST_F(FileTreeCommandsTest, MvAcrossVolumesKeepsTheSourceWhenTheCopyOrItsDeletionFails) {
  Other.MakeFolders("d");
  {
    FILE *File = fopen((Other.Path / "d/hello.txt").c_str(), "wb");
    fputs("old", File);
    fclose(File);
  }
  Bed.WriteHostFile("big.bin", std::string(9000, 'b'));
  FailWrites(0);
  RunAnswering(u"mv hello.txt big.bin fs1:\\d", u"y");
  EXPECT_EQ(LastError(), u"0x2") << Bed.Output();
  EXPECT_EQ(Bed.HostFile("hello.txt"), "hello");
  EXPECT_EQ(Bed.HostFile("big.bin"), std::string(9000, 'b'));
  EXPECT_EQ(Fs1File("d/hello.txt"), "old") << "the replaced file is back";
  EXPECT_FALSE(ExistsOnFs1("d/big.bin"));
  // The copy succeeds, the deletion of the source does not: reported, a failure.
  FailWrites(-1);
  FailDeletes(EFI_ACCESS_DENIED);
  Check(
      {{u"mv big.bin fs1:\\d", "Moving FS0:\\big.bin -> FS1:\\d\\big.bin\r\nDelete error: Access Denied\r\n", u"0xF"}});
  EXPECT_EQ(Fs1File("d/big.bin"), std::string(9000, 'b'));
  EXPECT_TRUE(Exists("big.bin"));
}

// ---- rm

TEST_F(FileTreeCommandsTest, RmDeletesFilesAndRefusesProtectedTargets) {
  Bed.WriteHostFile("f.txt", "f");
  Bed.WriteHostFile("g.txt", "g");
  Bed.Folder.MakeFolders("empty");
  Check({
      {u"rm", "rm: Too few arguments.\r\n", u"0x2"},
      {u"rm nosuch", "rm: File not found - 'nosuch'\r\n", u"0xE"},
      {u"rm f.txt", "Deleting 'FS0:\\f.txt'\r\nDelete successful.\r\n", u"0x0"},
      {u"del -q g.txt empty", "", u"0x0"},
      {u"rm fs0:\\", "Delete error.  Invalid target 'FS0:\\'\r\n", u"0x2"},
      {u"rm ro.txt", "rm: 'FS0:\\ro.txt' is read-only\r\n", u"0xF"},
  });
  EXPECT_FALSE(Exists("f.txt"));
  EXPECT_FALSE(Exists("g.txt"));
  EXPECT_FALSE(Exists("empty"));
  EXPECT_TRUE(Exists("ro.txt"));
  // The first failure stands; the later entries still go.
  Bed.WriteHostFile("h.txt", "h");
  Check({{u"rm -q ro.txt h.txt", "rm: 'FS0:\\ro.txt' is read-only\r\n", u"0xF"}});
  EXPECT_FALSE(Exists("h.txt"));
  FailDeletes(EFI_ACCESS_DENIED);
  Bed.WriteHostFile("i.txt", "i");
  Check({{u"rm -q i.txt", "Delete error: Access Denied\r\n", u"0xF"}});
}

TEST_F(FileTreeCommandsTest, RmAsksBeforeASubtree) {
  Bed.WriteHostFile("dots/.keep", "");
  const std::string Tree = "Remove Subtree 'FS0:\\tree' [y/n]?";
  RunAnswering(u"rm tree", u"n");
  EXPECT_EQ(Bed.Output().substr(0, Tree.size()), Tree);
  EXPECT_EQ(LastError(), u"0x15");
  EXPECT_TRUE(Exists("tree/x/y.txt"));
  // A folder that holds only a name beginning with a dot is not empty.
  RunAnswering(u"rm dots", u"n");
  EXPECT_NE(Bed.Output().find("Remove Subtree 'FS0:\\dots' [y/n]?"), std::string::npos) << Bed.Output();
  EXPECT_TRUE(Exists("dots/.keep"));
  // Each directory below that holds files asks again.
  RunAnswering(u"rm tree", u"yy");
  EXPECT_EQ(LastError(), u"0x0") << Bed.Output();
  EXPECT_FALSE(Exists("tree"));
  Check({{u"rm -q dots", "", u"0x0"}});
  EXPECT_FALSE(Exists("dots"));
}

TEST_F(FileTreeCommandsTest, RmLeavesTheCurrentDirectoryAndItsParentsWhateverTheirNames) {
  Bed.Folder.MakeFolders("a[1]/b");
  ASSERT_EQ(Bed.Run(u"map mine fs0:"), EFI_SUCCESS);
  ChangeTo(u"fs0:\\a[1]\\b");
  Check({
      {u"rm -q fs0:\\a*", "Delete error.  Invalid target 'FS0:\\a[1]'\r\n", u"0x2"},
      {u"rm -q mine:\\a*", "Delete error.  Invalid target 'FS0:\\a[1]'\r\n", u"0x2"},
      {u"rm -q fs0:\\a?1?\\b", "Delete error.  Invalid target 'FS0:\\a[1]\\b'\r\n", u"0x2"},
  });
  EXPECT_TRUE(Exists("a[1]/b"));
}

}  // namespace
}  // namespace filecommandstest
