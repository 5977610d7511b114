// cd, mkdir and attrib through the runner with the real shell protocol over folder volumes.
#include <algorithm>
#include <filesystem>

#include "shell/commands/script-files-config-network/level2/FileCommandsTestSupport.h"

namespace filecommandstest {
namespace {

using redirecttest::Unicode;

// FS0:  efi\boot\, "my dir"\, a.txt;  FS1:  x\.
class CdTest : public FileCommandsTest {
 protected:
  void SetUp() override {
    FileCommandsTest::SetUp();
    Bed.Folder.MakeFolders("efi/boot");
    Bed.Folder.MakeFolders("my dir");
    Bed.WriteHostFile("a.txt", "text");
    Other.MakeFolders("x");
  }
};

TEST_F(CdTest, WithoutACurrentDirectoryNothingIsShownOrChanged) {
  Bed.SetVariable(u"cwd", u"");  // as the runner leaves it when the directory went away
  Check({{u"cd", "cd: Current directory not specified.\r\n", u"0xE"},
         {u"cd efi", "cd: Current directory not specified.\r\n", u"0xE"}});
}

TEST_F(CdTest, ShowsAndChangesTheCurrentDirectoryOfTheCurrentMap) {
  struct CdCase {
    std::u16string Start;
    std::u16string Line;
    std::string Output;
    std::u16string LastError;
    std::u16string Cwd;  // afterwards
  };
  const CdCase Cases[] = {
      {u"fs0:\\efi", u"cd", "FS0:\\efi\r\n", u"0x0", u"FS0:\\efi"},
      {u"fs0:\\", u"cd", "FS0:\r\n", u"0x0", u"FS0:"},
      {u"fs0:\\efi", u"cd boot", "", u"0x0", u"FS0:\\efi\\boot"},
      {u"fs0:\\efi\\boot", u"cd ..", "", u"0x0", u"FS0:\\efi"},
      {u"fs0:\\efi\\boot", u"cd..", "", u"0x0", u"FS0:\\efi"},
      {u"fs0:\\efi\\boot", u"cd ..\\..\\efi", "", u"0x0", u"FS0:\\efi"},
      {u"fs0:\\efi\\boot", u"cd \\", "", u"0x0", u"FS0:"},
      {u"fs0:\\efi\\boot", u"cd\\", "", u"0x0", u"FS0:"},
      {u"fs0:\\", u"cd \\efi\\boot", "", u"0x0", u"FS0:\\efi\\boot"},
      {u"fs0:\\", u"cd fs0:/efi/boot", "", u"0x0", u"FS0:\\efi\\boot"},
      {u"fs0:\\efi\\boot", u"cd fs0:\\", "", u"0x0", u"FS0:"},
      {u"fs0:\\efi", u"cd FS0:\\efi\\boot", "", u"0x0", u"FS0:\\efi\\boot"},
      // The current map's name before a path without its root: below the current directory.
      {u"fs0:\\efi", u"cd fs0:boot", "", u"0x0", u"FS0:\\efi\\boot"},
      // The map alone changes nothing.
      {u"fs0:\\efi", u"cd fs0:", "", u"0x0", u"FS0:\\efi"},
      {u"fs0:\\", u"cd \"my dir\"", "", u"0x0", u"FS0:\\my dir"},
      {u"fs0:\\", u"cd my\" \"dir", "", u"0x0", u"FS0:\\my dir"},
      // Another map (one that exists, one that does not) is reported and nothing changes: cd
      // never leaves the current map, and the report is no failure.
      {u"fs0:\\efi", u"cd fs1:\\x", "cd: No mapping found.\r\n", u"0x0", u"FS0:\\efi"},
      {u"fs0:\\efi", u"cd fs7:\\x", "cd: No mapping found.\r\n", u"0x0", u"FS0:\\efi"},
      {u"fs0:\\efi", u"cd fs:\\efi", "cd: No mapping found.\r\n", u"0x0", u"FS0:\\efi"},
      {u"fs0:\\efi", u"cd nosuch", "cd: 'FS0:\\efi\\nosuch' is not a directory.\r\n", u"0xE", u"FS0:\\efi"},
      {u"fs0:\\", u"cd a.txt", "cd: 'FS0:\\a.txt' is not a directory.\r\n", u"0xE", u"FS0:"},
      {u"fs0:\\", u"cd efi boot", "cd: Too many arguments.\r\n", u"0x2", u"FS0:"},
      // An unknown flag is reported, then the current directory is shown.
      {u"fs0:\\efi", u"cd -x", "cd: Unknown flag - '-x'\r\nFS0:\\efi\r\n", u"0x2", u"FS0:\\efi"},
  };
  for (const CdCase &Case : Cases) {
    SCOPED_TRACE(testsupport::Narrow(Case.Line) + " from " + testsupport::Narrow(Case.Start));
    ChangeTo(Case.Start);
    RunWithoutLeak(Case.Line);
    EXPECT_EQ(Bed.Output(), Case.Output);
    EXPECT_EQ(LastError(), Case.LastError);
    EXPECT_EQ(Cwd(), Case.Cwd);
  }
}

TEST_F(CdTest, TheParentOfTheRootIsTheRoot) {
  ChangeTo(u"fs0:\\efi");
  Check({{u"cd ..\\..", "", u"0x0"}});
  EXPECT_EQ(Cwd(), u"FS0:");
  Check({{u"cd ..", "", u"0x0"}, {u"cd", "FS0:\r\n", u"0x0"}});
}

// ---- mkdir

class MkDirTest : public FileCommandsTest {
 protected:
  bool IsFolder(const std::string &Relative) { return std::filesystem::is_directory(Bed.Folder.Path / Relative); }
};

TEST_F(MkDirTest, CreatesDirectoriesWithTheirMissingParents) {
  Bed.Folder.MakeFolders("have");
  Check({
      {u"mkdir a\\b\\c", "", u"0x0"},
      {u"md x y", "", u"0x0"},
      {u"mkdir fs0:\\abs\\deep", "", u"0x0"},
      {u"mkdir \\rooted\\", "", u"0x0"},
      {u"mkdir have\\inner", "", u"0x0"},
      {u"mkdir fs1:\\other\\one", "", u"0x0"},
  });
  for (const char *Folder : {"a", "a/b", "a/b/c", "x", "y", "abs/deep", "rooted", "have/inner"}) {
    EXPECT_TRUE(IsFolder(Folder)) << Folder;
  }
  EXPECT_TRUE(std::filesystem::is_directory(Other.Path / "other/one"));
}

TEST_F(MkDirTest, RelativeNamesStartAtTheCurrentDirectory) {
  Bed.Folder.MakeFolders("efi");
  ChangeTo(u"fs0:\\efi");
  Check({{u"mkdir boot\\new", "", u"0x0"}, {u"mkdir ..\\up", "", u"0x0"}});
  EXPECT_TRUE(IsFolder("efi/boot/new"));
  EXPECT_TRUE(IsFolder("up"));
}

TEST_F(MkDirTest, ExistingNamesAndFailuresAreReported) {
  Bed.Folder.MakeFolders("a");
  Bed.WriteHostFile("f.txt", "file");
  Bed.WriteHostFile("ro.txt", "file");
  std::filesystem::permissions(Bed.Folder.Path / "ro.txt", std::filesystem::perms::owner_read);
  Check({
      {u"mkdir", "mkdir: Too few arguments.\r\n", u"0x2"},
      // An existing name is reported and the next one still made.
      {u"mkdir a new", "Directory 'a' already exists.\r\n", u"0x2"},
      {u"mkdir f.txt", "Directory 'f.txt' already exists.\r\n", u"0x2"},
      // A file in the way of a parent stops the command.
      {u"mkdir f.txt\\sub later", "Directory 'f.txt\\sub' unable to create.\r\n", u"0xF"},
      // A file that cannot be opened for writing is no directory either.
      {u"mkdir ro.txt", "Directory 'ro.txt' unable to create.\r\n", u"0xF"},
      {u"mkdir -x", "mkdir: Unknown flag - '-x'\r\n", u"0x2"},
  });
  EXPECT_TRUE(IsFolder("new"));
  EXPECT_FALSE(Bed.HostFileExists("later"));
  EXPECT_EQ(Bed.HostFile("f.txt"), "file");
}

// ---- attrib

// FS0:  a.txt (archive), b.txt (archive, read-only), dir\ with inner.txt.
class AttribTest : public FileCommandsTest {
 protected:
  void SetUp() override {
    FileCommandsTest::SetUp();
    Bed.WriteHostFile("a.txt", "a");
    Bed.WriteHostFile("b.txt", "b");
    Bed.WriteHostFile("dir/inner.txt", "i");
    std::filesystem::permissions(Bed.Folder.Path / "b.txt", std::filesystem::perms::owner_read);
  }
  // The lines of Output in sorted order (listings follow the directory's order).
  static std::vector<std::string> SortedLines(const std::string &Output) {
    std::vector<std::string> Lines;
    size_t Start = 0;
    for (size_t End; (End = Output.find("\r\n", Start)) != std::string::npos; Start = End + 2) {
      Lines.push_back(Output.substr(Start, End - Start));
    }
    std::sort(Lines.begin(), Lines.end());
    return Lines;
  }
  std::vector<std::string> Listing(const std::u16string &Line) {
    RunWithoutLeak(Line);
    return SortedLines(Bed.Output());
  }
};

TEST_F(AttribTest, ShowsTheAttributeLettersOfEachEntry) {
  // Without a name: everything in the current directory. A directory is D and four blanks.
  EXPECT_EQ(Listing(u"attrib"),
            (std::vector<std::string>{"Attrib:  A    a.txt", "Attrib:  A  R b.txt", "Attrib: D     dir"}));
  EXPECT_EQ(LastError(), u"0x0");
  EXPECT_EQ(Listing(u"attrib b.txt dir"), (std::vector<std::string>{"Attrib:  A  R b.txt", "Attrib: D     dir"}));
  Check({{u"attrib nosuch a.txt", "attrib: Cannot open file - 'nosuch'\r\nAttrib:  A    a.txt\r\n", u"0xE"}});
  ChangeTo(u"fs0:\\dir");
  EXPECT_EQ(Listing(u"attrib inner.txt"), (std::vector<std::string>{"Attrib:  A    inner.txt"}));
}

TEST_F(AttribTest, SetsAndClearsAttributes) {
  Check({
      {u"attrib +h +s a.txt", "", u"0x0"},
      {u"attrib -a *.txt", "", u"0x0"},
      {u"attrib -r b.txt", "", u"0x0"},
      {u"attrib +r +h dir", "", u"0x0"},
  });
  EXPECT_EQ(Listing(u"attrib"),
            (std::vector<std::string>{"Attrib:       b.txt", "Attrib:   SH  a.txt", "Attrib: D  HR dir"}));
  // Read-only is the host file's write permission.
  auto Permissions = std::filesystem::status(Bed.Folder.Path / "b.txt").permissions();
  EXPECT_NE(Permissions & std::filesystem::perms::owner_write, std::filesystem::perms::none);
}

TEST_F(AttribTest, ClearingReadOnlyComesFirstAndAlone) {
  Check({{u"attrib -r +h b.txt", "", u"0x0"}});
  ASSERT_EQ(InfoChanges.size(), 2u);
  EXPECT_EQ(InfoChanges[0].Attribute, (UINT64)EFI_FILE_ARCHIVE);
  EXPECT_EQ(InfoChanges[1].Attribute, (UINT64)(EFI_FILE_ARCHIVE | EFI_FILE_HIDDEN));
  InfoChanges.clear();
  Check({{u"attrib +s a.txt", "", u"0x0"}});
  ASSERT_EQ(InfoChanges.size(), 1u) << "nothing to clear first";
  EXPECT_EQ(InfoChanges[0].Attribute, (UINT64)(EFI_FILE_ARCHIVE | EFI_FILE_SYSTEM));
}

TEST_F(AttribTest, TheDotEntriesOfADirectoryAreLeftAlone) {
  Check({{u"attrib +h dir\\*", "", u"0x0"}});
  ASSERT_EQ(InfoChanges.size(), 1u);
  EXPECT_EQ(InfoChanges[0].FileName, u"inner.txt");
  EXPECT_EQ(Listing(u"attrib dir"), (std::vector<std::string>{"Attrib: D     dir"}));
}

TEST_F(AttribTest, RefusedChangesAndBadLinesAreReported) {
  RefuseInfoChanges = EFI_WRITE_PROTECTED;
  // The walk goes on after a refusal: both files are asked.
  Check(
      {{u"attrib +h *.txt", "attrib: File access error - '*.txt'\r\nattrib: File access error - '*.txt'\r\n", u"0xF"}});
  EXPECT_EQ(InfoChanges.size(), 2u);
  RefuseInfoChanges = EFI_SUCCESS;
  InfoChanges.clear();
  Check({
      {u"attrib +r -r a.txt", "attrib: Parameters conflict.\r\n", u"0x2"},
      {u"attrib +a -h -a a.txt", "attrib: Parameters conflict.\r\n", u"0x2"},
      {u"attrib +r", "attrib: Too few arguments.\r\n", u"0x2"},
      {u"attrib +r nosuch", "attrib: Cannot open file - 'nosuch'\r\n", u"0xE"},
      {u"attrib -x a.txt", "attrib: Unknown flag - '-x'\r\n", u"0x2"},
  });
  EXPECT_TRUE(InfoChanges.empty());
}

TEST_F(AttribTest, CtrlCEndsTheNameBeingShown) {
  PressCtrlC();
  // The break ends the first name's listing; the second is still shown.
  Check({{u"attrib a.txt b.txt", "Attrib:  A  R b.txt\r\n", u"0x15"}});
}

}  // namespace
}  // namespace filecommandstest
