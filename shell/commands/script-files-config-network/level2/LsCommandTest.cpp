// ls over a kapu-host folder volume (FS0:) listed through the shell core's own file lists, the
// time-zone converter on its own, and a stand-in file list for times that carry a zone.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/Level2TestSupport.h"
#include "shell/commands/script-files-config-network/level2/LsListing.h"
#include "shell/core/filesearch/ShellFileSearch.h"
#include "shell/core/protocol/ShellProtocol.h"

namespace {

using namespace level2test;

// The listing of one entry as the text form shows it: "<DIR>" or "", 'r' or ' ', size and name.
std::string EntryLine(const std::string &Kind, char ReadOnly, const std::string &Size, const std::string &Name) {
  char Line[128];
  snprintf(Line, sizeof(Line), "%5s %c %11s  %s", Kind.c_str(), ReadOnly, Size.c_str(), Name.c_str());
  return Line;
}

// The rows of Output with the time column cut off (18 characters: "MM/DD/YYYY  HH:MM ").
std::vector<std::string> WithoutTimes(const std::string &Output) {
  std::vector<std::string> Rows;
  for (std::string Row : Lines(Output)) {
    if (Row.size() > 20 && Row[2] == '/' && Row[5] == '/') Row = Row.substr(18);
    Rows.push_back(Row);
  }
  return Rows;
}

class LsTest : public Level2Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);  // the folder volume shows host times in local time
    tzset();
    Level2Test::SetUp();
    Folder.MakeFolders("zero");
    Volume = Folder.AddVolume("zero");
    ASSERT_NE(Volume, nullptr);
    // The shell core's file lists and file operations behind the stand-in's members; the maps
    // and the current directory stay those of the fixture.
    shelltest::BindRealShellProtocol();
    SHELL_MAPS_BINDINGS Maps{&Bed.Shell, nullptr, nullptr};
    ShellMapsBind(&Maps);
    Bed.Shell.OpenFileList = ShellProtocolInstance.OpenFileList;
    Bed.Shell.RemoveDupInFileList = ShellProtocolInstance.RemoveDupInFileList;
    Bed.Shell.FreeFileList = ShellProtocolInstance.FreeFileList;
    Bed.Shell.OpenFileByName = ShellProtocolInstance.OpenFileByName;
    Bed.Shell.CloseFile = ShellProtocolInstance.CloseFile;
    Bed.Shell.GetFileInfo = ShellProtocolInstance.GetFileInfo;
    ASSERT_EQ(CmdLibCreateInitialMappings(), EFI_SUCCESS);
    ASSERT_EQ(ShellMapsSetCurDir(nullptr, u"fs0:\\"), EFI_SUCCESS);
  }
  void TearDown() override {
    ReleaseReturnedBuffers(nullptr);
    CmdLibForgetAllFileHandles();
    ShellFileSearchBind(nullptr);
    ShellProtocolBind(nullptr);
    Level2Test::TearDown();
    unsetenv("TZ");
    tzset();
  }
  SHELL_STATUS Ls(std::vector<std::u16string> Arguments) {
    Arguments.insert(Arguments.begin(), u"ls");
    return Run(RunLsCommand, Arguments);
  }
  // A file (or, with EFI_FILE_DIRECTORY, a folder) made through the volume, so its hidden,
  // system and archive bits are the volume's own.
  void Make(const std::u16string &Name, UINT64 Attributes, const std::string &Bytes = "") {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
    ASSERT_EQ(gBS->HandleProtocol(Volume, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&Fs), EFI_SUCCESS);
    EFI_FILE_PROTOCOL *Root = nullptr, *File = nullptr;
    ASSERT_EQ(Fs->OpenVolume(Fs, &Root), EFI_SUCCESS);
    ASSERT_EQ(Root->Open(Root, &File, const_cast<CHAR16 *>(Name.c_str()),
                         EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, Attributes),
              EFI_SUCCESS)
        << testsupport::Narrow(Name);
    if (!Bytes.empty()) {
      UINTN Size = Bytes.size();
      ASSERT_EQ(File->Write(File, &Size, const_cast<char *>(Bytes.data())), EFI_SUCCESS);
    }
    File->Close(File);
    Root->Close(Root);
  }
  // Sets a host file's modification time (UTC) to Year-Month-Day Hour:Minute.
  void Stamp(const std::string &Relative, int Year, int Month, int Day, int Hour, int Minute) {
    struct tm Parts {};
    Parts.tm_year = Year - 1900;
    Parts.tm_mon = Month - 1;
    Parts.tm_mday = Day;
    Parts.tm_hour = Hour;
    Parts.tm_min = Minute;
    struct timespec Times[2];
    Times[0].tv_sec = Times[1].tv_sec = timegm(&Parts);
    Times[0].tv_nsec = Times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, (Folder.Path / "zero" / Relative).c_str(), Times, 0), 0);
  }

  kapuhost::testing::HostFolder Folder{"ls"};
  EFI_HANDLE Volume = nullptr;
};

TEST_F(LsTest, ListsTheCurrentDirectoryWithTimesKindsSizesAndTotals) {
  Make(u"readme.txt", 0, "hello");
  Make(u"run.NSH", 0, "echo");
  Make(u"tool.efi", 0, "MZ..");
  Make(u"ab", 0, "12");
  Make(u"docs", EFI_FILE_DIRECTORY);
  chmod((Folder.Path / "zero" / "readme.txt").c_str(), 0444);
  Stamp("readme.txt", 2024, 2, 29, 23, 5);

  ASSERT_EQ(Ls({}), SHELL_SUCCESS);
  std::vector<std::string> Rows = Lines(Output);
  ASSERT_EQ(Rows.size(), 8u) << Output;
  EXPECT_EQ(Rows[0], "Directory of: FS0:\\");
  EXPECT_EQ(Rows[3], "02/29/2024  23:05 " + EntryLine("", 'r', "5", "readme.txt"));
  EXPECT_EQ(WithoutTimes(Output),
            (std::vector<std::string>{"Directory of: FS0:\\", EntryLine("", ' ', "2", "ab"),
                                      EntryLine("<DIR>", ' ', "0", "docs"), EntryLine("", 'r', "5", "readme.txt"),
                                      EntryLine("", ' ', "4", "run.NSH"), EntryLine("", ' ', "4", "tool.efi"),
                                      "          4 File(s)          15 bytes", "          1 Dir(s)"}));

  // Directories are blue, scripts and images green, other files in the normal colour.
  auto AttributeOf = [&](const std::u16string &Text) {
    for (const auto &W : Bed.Shell.Writes)
      if (W.Text.find(Text) != std::u16string::npos) return W.Attribute & 0x0F;
    return (UINTN)0xFF;
  };
  EXPECT_EQ(AttributeOf(u"docs"), (UINTN)EFI_LIGHTBLUE);
  EXPECT_EQ(AttributeOf(u"run.NSH"), (UINTN)EFI_LIGHTGREEN);
  EXPECT_EQ(AttributeOf(u"tool.efi"), (UINTN)EFI_LIGHTGREEN);
  EXPECT_NE(AttributeOf(u"ab"), (UINTN)EFI_LIGHTGREEN);
}
}  // namespace

namespace {

using namespace level2test;

TEST_F(LsTest, ReportsBadLinesAndMissingEntries) {
  Folder.MakeFolders("zero/dir");
  Folder.Write("zero/dir/a.txt", "x");
  struct Case {
    std::vector<std::u16string> Arguments;
    SHELL_STATUS Status;
    std::string Output;
  } Cases[] = {
      {{u"-ax"}, SHELL_INVALID_PARAMETER, "ls: Invalid argument - '-ax'\r\n"},
      {{u"-ahq"}, SHELL_INVALID_PARAMETER, "ls: Invalid argument - '-ahq'\r\n"},
      {{u"-z"}, SHELL_INVALID_PARAMETER, "ls: Unknown flag - '-z'\r\n"},
      {{u"a", u"b"}, SHELL_INVALID_PARAMETER, "ls: Too many arguments.\r\n"},
      {{u"fs0:\\dir\\*.xyz"}, SHELL_NOT_FOUND, "ls: File Not Found - 'fs0:\\dir\\'\r\n"},
      {{u"missing.txt"}, SHELL_NOT_FOUND, "ls: File Not Found - 'FS0:\\'\r\n"},
      {{u"fs0:\\nothere\\x"}, SHELL_NOT_FOUND, "ls: File Not Found - 'fs0:\\nothere\\'\r\n"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Ls(C.Arguments), C.Status) << testsupport::Narrow(C.Arguments[0]);
    EXPECT_EQ(Output, C.Output) << testsupport::Narrow(C.Arguments[0]);
  }

  // Without a current directory only a path naming its volume can be listed.
  Bed.Shell.GetCurDir = [](const CHAR16 *) EFIAPI -> const CHAR16 * { return nullptr; };
  for (const std::vector<std::u16string> &Arguments : {std::vector<std::u16string>{}, {u"dir"}, {u"-r", u"*.txt"}}) {
    EXPECT_EQ(Ls(Arguments), SHELL_NOT_FOUND);
    EXPECT_EQ(Output, "ls: Current directory not specified.\r\n");
  }
  ASSERT_EQ(Ls({u"fs0:\\dir"}), SHELL_SUCCESS);
  EXPECT_EQ(Lines(Output)[0], "Directory of: fs0:\\dir\\");
}

TEST_F(LsTest, NamesPatternsDirectoriesAndVolumes) {
  Folder.Write("zero/one.txt", "1");
  Folder.Write("zero/two.txt", "22");
  Folder.Write("zero/three.log", "333");
  Folder.MakeFolders("zero/sub");
  Folder.Write("zero/sub/inner.txt", "4444");
  struct Case {
    std::u16string Path;
    std::vector<std::string> Rows;
  } Cases[] = {
      {u"*.txt",
       {"Directory of: FS0:\\", EntryLine("", ' ', "1", "one.txt"), EntryLine("", ' ', "2", "two.txt"),
        "          2 File(s)           3 bytes", "          0 Dir(s)"}},
      {u"t?o.*",
       {"Directory of: FS0:\\", EntryLine("", ' ', "2", "two.txt"), "          1 File(s)           2 bytes",
        "          0 Dir(s)"}},
      {u"three.log",
       {"Directory of: FS0:\\", EntryLine("", ' ', "3", "three.log"), "          1 File(s)           3 bytes",
        "          0 Dir(s)"}},
      // A directory lists what it holds ("." and ".." of a subdirectory among them).
      {u"sub",
       {"Directory of: FS0:\\sub\\", EntryLine("<DIR>", ' ', "0", "."), EntryLine("<DIR>", ' ', "0", ".."),
        EntryLine("", ' ', "4", "inner.txt"), "          1 File(s)           4 bytes", "          2 Dir(s)"}},
      {u"fs0:\\sub\\*.txt",
       {"Directory of: fs0:\\sub\\", EntryLine("", ' ', "4", "inner.txt"), "          1 File(s)           4 bytes",
        "          0 Dir(s)"}},
      {u"fs0:",
       {"Directory of: fs0:\\", EntryLine("", ' ', "1", "one.txt"), EntryLine("<DIR>", ' ', "0", "sub"),
        EntryLine("", ' ', "3", "three.log"), EntryLine("", ' ', "2", "two.txt"),
        "          3 File(s)           6 bytes", "          1 Dir(s)"}},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Ls({C.Path}), SHELL_SUCCESS) << testsupport::Narrow(C.Path);
    EXPECT_EQ(WithoutTimes(Output), C.Rows) << testsupport::Narrow(C.Path);
  }

  // From a subdirectory: a relative name is looked up there, a name starting with '\' from the
  // volume's root, and ".." goes up.
  ASSERT_EQ(ShellMapsSetCurDir(nullptr, u"fs0:\\sub"), EFI_SUCCESS);
  ASSERT_EQ(Ls({u"inner.txt"}), SHELL_SUCCESS);
  EXPECT_EQ(WithoutTimes(Output)[1], EntryLine("", ' ', "4", "inner.txt"));
  ASSERT_EQ(Ls({u"\\one.txt"}), SHELL_SUCCESS);
  EXPECT_EQ(WithoutTimes(Output),
            (std::vector<std::string>{"Directory of: FS0:\\", EntryLine("", ' ', "1", "one.txt"),
                                      "          1 File(s)           1 bytes", "          0 Dir(s)"}));
  ASSERT_EQ(Ls({u"..\\t*"}), SHELL_SUCCESS);
  EXPECT_EQ(WithoutTimes(Output)[0], "Directory of: FS0:\\");
  EXPECT_EQ(WithoutTimes(Output)[1], EntryLine("", ' ', "3", "three.log"));
}

TEST_F(LsTest, AttributeFiltersShowWhatTheLettersAskFor) {
  Make(u"plain.txt", EFI_FILE_ARCHIVE);
  Make(u"hidden.txt", EFI_FILE_HIDDEN);
  Make(u"system.txt", EFI_FILE_SYSTEM | EFI_FILE_ARCHIVE);
  Make(u"both.txt", EFI_FILE_HIDDEN | EFI_FILE_SYSTEM);
  Make(u"folder", EFI_FILE_DIRECTORY);
  Make(u"allfive", EFI_FILE_DIRECTORY | EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_ARCHIVE | EFI_FILE_READ_ONLY);
  Make(u"nearly", EFI_FILE_DIRECTORY | EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_READ_ONLY);  // no archive bit
  chmod((Folder.Path / "zero" / "allfive").c_str(), 0555);
  chmod((Folder.Path / "zero" / "nearly").c_str(), 0555);
  // The names shown, in the listing's order.
  auto Names = [&]() {
    std::vector<std::string> Shown;
    for (const std::string &Row : WithoutTimes(Output))
      if (Row.rfind("Directory of:", 0) != 0 && Row.find("File(s)") == std::string::npos &&
          Row.find("Dir(s)") == std::string::npos) {
        Shown.push_back(Row.substr(21));
      }
    return Shown;
  };
  struct Case {
    std::u16string Flag;
    std::vector<std::string> Names;
  } Cases[] = {
      {u"", {"folder", "plain.txt"}},
      {u"-a", {"allfive", "both.txt", "folder", "hidden.txt", "nearly", "plain.txt", "system.txt"}},
      {u"-ah", {"allfive", "both.txt", "hidden.txt", "nearly"}},
      {u"-AH", {"allfive", "both.txt", "hidden.txt", "nearly"}},
      {u"-ahs", {"allfive", "both.txt", "nearly"}},
      {u"-ad", {"allfive", "folder", "nearly"}},
      {u"-ar", {"allfive", "nearly"}},
      {u"-aa", {"allfive", "plain.txt", "system.txt"}},
      {u"-asa", {"allfive", "system.txt"}},
      {u"-ardhs", {"allfive", "nearly"}},
      // The five letters: only entries that carry every one of them; a sixth letter shows all.
      {u"-ardhsa", {"allfive"}},
      {u"-adhsar", {"allfive"}},
      {u"-ardhsaa", {"allfive", "both.txt", "folder", "hidden.txt", "nearly", "plain.txt", "system.txt"}},
  };
  for (const Case &C : Cases) {
    std::vector<std::u16string> Arguments;
    if (!C.Flag.empty()) Arguments.push_back(C.Flag);
    EXPECT_EQ(Ls(Arguments), SHELL_SUCCESS) << testsupport::Narrow(C.Flag);
    EXPECT_EQ(Names(), C.Names) << testsupport::Narrow(C.Flag);
  }
  ASSERT_EQ(Ls({u"-a"}), SHELL_SUCCESS);
  EXPECT_EQ(WithoutTimes(Output)[1], EntryLine("<DIR>", 'r', "0", "allfive"));
}

TEST_F(LsTest, ALevelWhoseEntriesAreAllHiddenShowsZeroTotalsAndIsNotFound) {
  Make(u"secret", EFI_FILE_HIDDEN);
  Make(u"core.sys", EFI_FILE_SYSTEM);
  EXPECT_EQ(Ls({}), SHELL_NOT_FOUND);
  EXPECT_EQ(Output, "          0 File(s)           0 bytes\r\n          0 Dir(s)\r\nls: File Not Found - 'FS0:\\'\r\n");
}

TEST_F(LsTest, RecursiveListingWalksEverySubdirectoryWithThePattern) {
  Folder.Write("zero/top.txt", "1");
  Folder.Write("zero/a/mid.txt", "22");
  Folder.Write("zero/a/mid.log", "x");
  Folder.Write("zero/a/deep/low.txt", "333");
  Folder.MakeFolders("zero/b");  // nothing that matches
  Folder.MakeFolders("zero/c");
  Folder.Write("zero/c/only.log", "x");

  ASSERT_EQ(Ls({u"-r", u"*.txt"}), SHELL_SUCCESS);
  EXPECT_EQ(WithoutTimes(Output),
            (std::vector<std::string>{
                "Directory of: FS0:\\", EntryLine("", ' ', "1", "top.txt"), "          1 File(s)           1 bytes",
                "          0 Dir(s)", "Directory of: FS0:\\a\\", EntryLine("", ' ', "2", "mid.txt"),
                "          1 File(s)           2 bytes", "          0 Dir(s)", "Directory of: FS0:\\a\\deep\\",
                EntryLine("", ' ', "3", "low.txt"), "          1 File(s)           3 bytes", "          0 Dir(s)"}));

  // A pattern that matches only below the top level is still found.
  ASSERT_EQ(Ls({u"-r", u"low.*"}), SHELL_SUCCESS);
  EXPECT_EQ(WithoutTimes(Output)[0], "Directory of: FS0:\\a\\deep\\");
  EXPECT_EQ(Ls({u"-r", u"*.none"}), SHELL_NOT_FOUND);
  EXPECT_EQ(Output, "ls: File Not Found - 'FS0:\\'\r\n");

  // The whole tree: every directory once ("." and ".." are not walked into).
  ASSERT_EQ(Ls({u"-r"}), SHELL_SUCCESS);
  std::vector<std::string> Headers;
  for (const std::string &Row : Lines(Output))
    if (Row.rfind("Directory of:", 0) == 0) Headers.push_back(Row);
  EXPECT_EQ(Headers, (std::vector<std::string>{"Directory of: FS0:\\", "Directory of: FS0:\\a\\",
                                               "Directory of: FS0:\\a\\deep\\", "Directory of: FS0:\\b\\",
                                               "Directory of: FS0:\\c\\"}));
}

TEST_F(LsTest, RecursiveListingOfADeepTreeShowsEachLevelOnceWithItsStoredNames) {
  // A chain of directories with a file at every level, named in mixed case; the patterns ls
  // builds for each level start where the level above left an open directory.
  const int Depth = 40;
  std::string Host = "zero";
  std::string Shown = "fs0:\\";  // the top level as named, the levels below as stored
  std::vector<std::string> Expected;
  for (int Level = 0; Level <= Depth; Level++) {
    Folder.Write(Host + "/f" + std::to_string(Level) + ".Txt", std::string(Level + 1, 'x'));
    Expected.push_back("Directory of: " + Shown);
    if (Shown == "fs0:\\") Shown = "FS0:\\";
    // The volume lists names in byte order: the directory ('D', 'd') before the file.
    if (Level < Depth) {
      std::string Name = (Level % 2 ? "Dir" : "dIR") + std::to_string(Level + 1);
      Expected.push_back(EntryLine("<DIR>", ' ', "0", Name));
      Host += "/" + Name;
      Shown += Name + "\\";
    }
    Expected.push_back(EntryLine("", ' ', std::to_string(Level + 1), "f" + std::to_string(Level) + ".Txt"));
  }
  Folder.MakeFolders(Host);
  ASSERT_EQ(Ls({u"-r", u"fs0:\\"}), SHELL_SUCCESS);
  std::vector<std::string> Listed;
  for (const std::string &Row : WithoutTimes(Output)) {
    // Entries and headers; "." and ".." of the levels below the root and the totals left out.
    if (Row.rfind("Directory of:", 0) == 0 || (Row.find("  f") != std::string::npos) ||
        (Row.rfind("<DIR>", 0) == 0 && Row.find("  .") == std::string::npos)) {
      Listed.push_back(Row);
    }
  }
  EXPECT_EQ(Listed, Expected);
  // Every handle the listing opened is closed again.
  EXPECT_EQ(CmdLibFindOpenDirectory(u"FS0:", u"\\dIR1"), nullptr);
}

TEST_F(LsTest, LargeDirectoriesListEveryEntryOnce) {
  // Many entries in one directory, and a wide tree below it: each entry shows once, the totals
  // count them all, and every directory of the tree has its one header.
  for (int File = 0; File < 1500; File++) Folder.Write("zero/F" + std::to_string(File) + ".txt", "x");
  for (int Dir = 0; Dir < 20; Dir++) {
    for (int File = 0; File < 50; File++) {
      Folder.Write("zero/sub" + std::to_string(Dir) + "/f" + std::to_string(File) + ".txt", "yy");
    }
  }
  ASSERT_EQ(Ls({u"-r"}), SHELL_SUCCESS);
  std::map<std::string, int> Shown;
  int Headers = 0;
  for (const std::string &Row : WithoutTimes(Output)) {
    if (Row.rfind("Directory of:", 0) == 0) Headers++;
    size_t Name = Row.find(".txt");
    if (Name != std::string::npos) Shown[Row]++;
  }
  EXPECT_EQ(Headers, 21);
  EXPECT_EQ(Shown.size(), 1500u + 50u) << "the same name in every sub directory shows as one row";
  EXPECT_EQ(Shown[EntryLine("", ' ', "1", "F1499.txt")], 1);
  EXPECT_EQ(Shown[EntryLine("", ' ', "2", "f49.txt")], 20);
  EXPECT_NE(Output.find("      1,500 File(s)       1,500 bytes\r\n"), std::string::npos);
  EXPECT_NE(Output.find("         50 File(s)         100 bytes\r\n"), std::string::npos);
}

TEST_F(LsTest, StandardFormatRecords) {
  Folder.Write("zero/data.bin", "12345");
  Make(u"hid", EFI_FILE_HIDDEN | EFI_FILE_ARCHIVE);
  Folder.MakeFolders("zero/sub");
  Folder.Write("zero/sub/x.bin", "1");
  Stamp("data.bin", 2023, 7, 4, 9, 8);
  struct stat Info;
  ASSERT_EQ(stat((Folder.Path / "zero" / "data.bin").c_str(), &Info), 0);

  ASSERT_EQ(Ls({u"-sfo", u"*.bin"}), SHELL_SUCCESS);
  std::vector<std::string> Rows = Lines(Output);
  ASSERT_EQ(Rows.size(), 3u) << Output;
  EXPECT_EQ(Rows[0], "ShellCommand,\"ls\"");
  EXPECT_EQ(Rows[1].rfind("VolumeInfo,\"zero\",\"", 0), 0u) << Rows[1];
  EXPECT_NE(Rows[1].find("\",\"FALSE\",\""), std::string::npos) << Rows[1];
  std::string Physical = std::to_string((unsigned long long)Info.st_blocks * 512);
  EXPECT_EQ(Rows[2].rfind("FileInfo,\"FS0:\\data.bin\",\"5\",\"" + Physical + "\",\"a\",\"", 0), 0u) << Rows[2];
  // Last access and modification: both set on the host file.
  std::string Times = ",\"09:08:00\",\"04.07.2023\",\"09:08:00\",\"04.07.2023\"";
  EXPECT_EQ(Rows[2].rfind(Times), Rows[2].size() - Times.size()) << Rows[2];

  // With -a the hidden entry's letters; with -r the first two records come once.
  ASSERT_EQ(Ls({u"-sfo", u"-a", u"hid"}), SHELL_SUCCESS);
  EXPECT_NE(Lines(Output)[2].find("\",\"ah\",\""), std::string::npos) << Output;
  ASSERT_EQ(Ls({u"-r", u"-sfo", u"*.bin"}), SHELL_SUCCESS);
  Rows = Lines(Output);
  ASSERT_EQ(Rows.size(), 4u) << Output;
  EXPECT_EQ(Rows[0], "ShellCommand,\"ls\"");
  EXPECT_EQ(Rows[1].rfind("VolumeInfo,", 0), 0u);
  EXPECT_EQ(Rows[2].rfind("FileInfo,\"FS0:\\data.bin\"", 0), 0u);
  EXPECT_EQ(Rows[3].rfind("FileInfo,\"FS0:\\sub\\x.bin\"", 0), 0u);
  // Matches only below the top level: the records still start the output.
  ASSERT_EQ(Ls({u"-r", u"-sfo", u"x.*"}), SHELL_SUCCESS);
  Rows = Lines(Output);
  ASSERT_EQ(Rows.size(), 3u) << Output;
  EXPECT_EQ(Rows[0], "ShellCommand,\"ls\"");
  EXPECT_EQ(Rows[1].rfind("VolumeInfo,", 0), 0u);
}

TEST_F(LsTest, BreakStopsTheListingWithoutFurtherOutput) {
  Folder.Write("zero/a.txt", "1");
  Folder.Write("zero/sub/b.txt", "2");
  Folder.Write("zero/sub/c.txt", "3");
  Bed.Break();
  EXPECT_EQ(Ls({u"-r"}), SHELL_ABORTED);
  EXPECT_EQ(Output, "");

  // Ctrl-C while the second level is being opened: the first level stays, nothing follows.
  static unsigned Opens;
  static EFI_SHELL_OPEN_FILE_LIST RealOpen;
  Opens = 0;
  RealOpen = Bed.Shell.OpenFileList;
  Bed.Shell.OpenFileList = [](CHAR16 *Path, UINT64 Mode, EFI_SHELL_FILE_INFO **List) EFIAPI {
    if (++Opens == 3) shelltest::StandInShell::Current->Break();  // the listing of FS0:\sub
    return RealOpen(Path, Mode, List);
  };
  EXPECT_EQ(Ls({u"-r"}), SHELL_ABORTED);
  std::vector<std::string> Rows = WithoutTimes(Output);
  ASSERT_EQ(Rows.size(), 5u) << Output;
  EXPECT_EQ(Rows[0], "Directory of: FS0:\\");
  EXPECT_EQ(Rows[4], "          1 Dir(s)");
}

TEST_F(LsTest, AFailingClockIsReportedAndTheListingGoesOn) {
  Folder.Write("zero/a.txt", "1");
  static decltype(gRT->GetTime) RealGetTime;
  RealGetTime = gRT->GetTime;
  gRT->GetTime = [](EFI_TIME *, EFI_TIME_CAPABILITIES *) EFIAPI -> EFI_STATUS { return EFI_DEVICE_ERROR; };
  SHELL_STATUS Status = Ls({});
  gRT->GetTime = RealGetTime;
  EXPECT_EQ(Status, SHELL_SUCCESS);
  std::vector<std::string> Rows = WithoutTimes(Output);
  ASSERT_EQ(Rows.size(), 5u) << Output;
  EXPECT_EQ(Rows[0], "ls: UEFI function 'gRT->GetTime' returned: Device Error");
  EXPECT_EQ(Rows[2], EntryLine("", ' ', "1", "a.txt"));
}

// A file list of fixed entries (no open handles) for times that carry a zone.
struct FixedList {
  static std::vector<EFI_FILE_INFO> &Infos() {
    static std::vector<EFI_FILE_INFO> Records;
    return Records;
  }
  static EFI_STATUS EFIAPI Open(CHAR16 *, UINT64, EFI_SHELL_FILE_INFO **List) {
    static const CHAR16 *Names[] = {u"x.txt", u"y.txt"};
    static const CHAR16 *FullNames[] = {u"FS0:\\x.txt", u"FS0:\\y.txt"};
    for (size_t Index = 0; Index < Infos().size(); Index++) {
      auto *Node = new EFI_SHELL_FILE_INFO{};
      Node->FileName = Names[Index];
      Node->FullName = FullNames[Index];
      Node->Info = (EFI_FILE_INFO *)PoolAllocateCopy(sizeof(EFI_FILE_INFO), &Infos()[Index]);
      AppendListEntry(&(*List)->Link, &Node->Link);
    }
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Duplicates(EFI_SHELL_FILE_INFO **) { return EFI_SUCCESS; }
  static EFI_STATUS EFIAPI Free(EFI_SHELL_FILE_INFO **List) {
    while (!IsListEmpty(&(*List)->Link)) {
      LIST_NODE *Node = GetFirstNode(&(*List)->Link);
      UnlinkListEntry(Node);
      PoolFree(((EFI_SHELL_FILE_INFO *)Node)->Info);
      delete (EFI_SHELL_FILE_INFO *)Node;
    }
    PoolFree(*List);
    *List = nullptr;
    return EFI_SUCCESS;
  }
};

EFI_TIME TimeOf(UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour, UINT8 Minute, INT16 Zone) {
  EFI_TIME Time{};
  Time.Year = Year;
  Time.Month = Month;
  Time.Day = Day;
  Time.Hour = Hour;
  Time.Minute = Minute;
  Time.TimeZone = Zone;
  return Time;
}

TEST_F(LsTest, TimesWithAZoneAreShownInTheClocksZone) {
  EFI_FILE_INFO Zoned{};
  Zoned.Size = sizeof(EFI_FILE_INFO);
  Zoned.FileSize = 7;
  Zoned.ModificationTime = TimeOf(2023, 12, 31, 23, 30, 60);
  Zoned.CreateTime = TimeOf(2024, 1, 31, 23, 59, 60);
  Zoned.LastAccessTime = TimeOf(2024, 3, 1, 0, 15, -60);
  EFI_FILE_INFO Unzoned = Zoned;
  Unzoned.ModificationTime = TimeOf(2023, 12, 31, 23, 30, kLsUnspecifiedTimeZone);
  FixedList::Infos() = {Zoned, Unzoned};
  Bed.Shell.OpenFileList = FixedList::Open;
  Bed.Shell.RemoveDupInFileList = FixedList::Duplicates;
  Bed.Shell.FreeFileList = FixedList::Free;

  EFI_TIME Now = TimeOf(2024, 6, 1, 12, 0, 0);
  ASSERT_EQ(gRT->SetTime(&Now), EFI_SUCCESS);
  ASSERT_EQ(Ls({u"fs0:\\*.txt"}), SHELL_SUCCESS);
  std::vector<std::string> Rows = Lines(Output);
  ASSERT_GE(Rows.size(), 3u) << Output;
  EXPECT_EQ(Rows[1], "01/01/2024  00:30 " + EntryLine("", ' ', "7", "x.txt"));
  EXPECT_EQ(Rows[2], "12/31/2023  23:30 " + EntryLine("", ' ', "7", "y.txt"));
  ASSERT_EQ(Ls({u"-sfo", u"fs0:\\x.txt"}), SHELL_SUCCESS);
  // The entries have no open handle and no volume behind their names: no VolumeInfo record.
  ASSERT_EQ(Lines(Output).size(), 3u) << Output;
  EXPECT_EQ(Lines(Output)[1],
            "FileInfo,\"FS0:\\x.txt\",\"7\",\"0\",\"\",\"00:59:00\",\"01.02.2024\",\"23:15:00\",\"29.02.2024\","
            "\"00:30:00\",\"01.01.2024\"");

  // A clock whose zone is not known moves nothing.
  Now.TimeZone = kLsUnspecifiedTimeZone;
  ASSERT_EQ(gRT->SetTime(&Now), EFI_SUCCESS);
  ASSERT_EQ(Ls({u"fs0:\\*.txt"}), SHELL_SUCCESS);
  EXPECT_EQ(Lines(Output)[1], "12/31/2023  23:30 " + EntryLine("", ' ', "7", "x.txt"));
}

TEST(LsTimeZoneTest, MovesAcrossDaysMonthsYearsAndLeapDays) {
  struct Case {
    EFI_TIME From;
    INT16 Zone;
    EFI_TIME To;
  } Cases[] = {
      {TimeOf(2024, 5, 10, 12, 0, 60), 60, TimeOf(2024, 5, 10, 12, 0, 60)},   // same zone
      {TimeOf(2024, 5, 10, 12, 45, 60), 0, TimeOf(2024, 5, 10, 13, 45, 60)},  // within the day
      {TimeOf(2024, 5, 10, 23, 30, 60), 0, TimeOf(2024, 5, 11, 0, 30, 60)},   // midnight
      {TimeOf(2024, 1, 31, 23, 30, 60), 0, TimeOf(2024, 2, 1, 0, 30, 60)},    // month end
      {TimeOf(2023, 12, 31, 23, 30, 60), 0, TimeOf(2024, 1, 1, 0, 30, 60)},   // year end
      {TimeOf(1900, 2, 28, 23, 30, 60), 0, TimeOf(1900, 3, 1, 0, 30, 60)},    // 1900: no leap day
      {TimeOf(2000, 2, 28, 23, 30, 60), 0, TimeOf(2000, 2, 29, 0, 30, 60)},   // 2000: leap day
      {TimeOf(2023, 2, 28, 23, 30, 60), 0, TimeOf(2023, 3, 1, 0, 30, 60)},
      {TimeOf(2024, 3, 1, 0, 10, -60), 0, TimeOf(2024, 2, 29, 23, 10, -60)},       // back into a leap day
      {TimeOf(2024, 1, 1, 0, 10, 0), 60, TimeOf(2023, 12, 31, 23, 10, 0)},         // back across the year
      {TimeOf(2024, 5, 1, 0, 0, -30), 0, TimeOf(2024, 4, 30, 23, 30, -30)},        // half hours
      {TimeOf(2024, 1, 30, 23, 0, 1440), -1440, TimeOf(2024, 2, 1, 23, 0, 1440)},  // two days
      {TimeOf(2024, 3, 1, 1, 0, -1440), 1440, TimeOf(2024, 2, 28, 1, 0, -1440)},
  };
  for (const Case &C : Cases) {
    EFI_TIME Time = C.From;
    ConvertFileTimeZone(&Time, C.Zone);
    EXPECT_EQ(std::memcmp(&Time, &C.To, sizeof(EFI_TIME)), 0)
        << C.From.Year << "-" << +C.From.Month << "-" << +C.From.Day << " " << +C.From.Hour << ":" << +C.From.Minute
        << " zone " << C.From.TimeZone << " -> " << C.Zone << ": got " << Time.Year << "-" << +Time.Month << "-"
        << +Time.Day << " " << +Time.Hour << ":" << +Time.Minute;
  }
}

}  // namespace
