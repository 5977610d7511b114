// Redirection through the runner with the real shell protocol over a host folder: files are
// checked byte by byte on the host side.
#include <sys/stat.h>

#include "shell/core/protocol/ShellProtocol.h"
#include "shell/core/redirect/RedirectTestSupport.h"

namespace redirecttest {
namespace {

struct FileCase {
  std::u16string Line;
  std::string File;   // relative to FS0
  std::string Bytes;  // its whole content afterwards
};

TEST_F(RedirectTest, OutputAndErrorFilesGetTheirEncoding) {
  const FileCase Cases[] = {
      {u"echo hello > fs0:\\u.txt", "u.txt", Unicode(u"hello\r\n")},
      {u"echo hello 1> fs0:\\u1.txt", "u1.txt", Unicode(u"hello\r\n")},
      {u"echo hello >a fs0:\\a.txt", "a.txt", "hello\r\n"},
      {u"echo hello 1>a fs0:\\a1.txt", "a1.txt", "hello\r\n"},
      {u"warn oops 2> fs0:\\e.txt", "e.txt", Unicode(u"oops\r\n")},
      {u"warn oops 2>a fs0:\\ea.txt", "ea.txt", "oops\r\n"},
      // Plain console output through the system table lands there too.
      {u"conout plain > fs0:\\c.txt", "c.txt", Unicode(u"plain\r\n")},
      {u"conout plain >a fs0:\\ca.txt", "ca.txt", "plain\r\n"},
      // A target in quotes may hold blanks; a missing directory (one level) is made.
      {u"echo spaced > \"fs0:\\my file.txt\"", "my file.txt", Unicode(u"spaced\r\n")},
      {u"echo deeper > fs0:\\sub\\n.txt", "sub/n.txt", Unicode(u"deeper\r\n")},
  };
  for (const FileCase &Case : Cases) {
    SCOPED_TRACE(std::string(Case.File));
    EXPECT_EQ(RunWithoutLeak(Case.Line), EFI_SUCCESS);
    EXPECT_EQ(Bed.Output(), "") << "nothing reaches the screen";
    EXPECT_EQ(Bed.HostFile(Case.File), Case.Bytes);
    ExpectRestored();
  }
  // Standard error alone goes to the file; standard output stays on the screen.
  EXPECT_EQ(Bed.Run(u"say shown 2> fs0:\\e2.txt"), EFI_SUCCESS);
  EXPECT_EQ(Bed.Output(), "shown\r\n");
  EXPECT_EQ(Bed.HostFile("e2.txt"), Unicode(u""));
}

TEST_F(RedirectTest, ReplacingEmptiesAndAppendingKeepsTheEncoding) {
  Bed.WriteHostFile("r.txt", Unicode(u"a much longer old content\r\n"));
  Bed.WriteHostFile("empty.txt", "");
  Bed.WriteHostFile("old.txt", "ascii\r\n");
  struct Step {
    std::u16string Line;
    std::string File;
    std::string Bytes;
  };
  const Step Steps[] = {
      {u"echo new > fs0:\\r.txt", "r.txt", Unicode(u"new\r\n")},
      {u"echo more >> fs0:\\r.txt", "r.txt", Unicode(u"new\r\nmore\r\n")},
      {u"echo again 1>> fs0:\\r.txt", "r.txt", Unicode(u"new\r\nmore\r\nagain\r\n")},
      {u"echo short >a fs0:\\r.txt", "r.txt", "short\r\n"},
      {u"echo tail >>a fs0:\\r.txt", "r.txt", "short\r\ntail\r\n"},
      {u"echo one 1>>a fs0:\\old.txt", "old.txt", "ascii\r\none\r\n"},
      // An empty file (or a missing one) appended in Unicode starts with the mark.
      {u"echo first >> fs0:\\empty.txt", "empty.txt", Unicode(u"first\r\n")},
      {u"echo fresh >> fs0:\\fresh.txt", "fresh.txt", Unicode(u"fresh\r\n")},
      {u"echo fresh >>a fs0:\\fresha.txt", "fresha.txt", "fresh\r\n"},
      {u"warn w1 2>> fs0:\\err.txt", "err.txt", Unicode(u"w1\r\n")},
      {u"warn w2 2>> fs0:\\err.txt", "err.txt", Unicode(u"w1\r\nw2\r\n")},
  };
  for (const Step &S : Steps) {
    SCOPED_TRACE(std::string(S.File));
    EXPECT_EQ(RunWithoutLeak(S.Line), EFI_SUCCESS);
    EXPECT_EQ(Bed.Output(), "");
    EXPECT_EQ(Bed.HostFile(S.File), S.Bytes);
  }
}

TEST_F(RedirectTest, TheNullFileTakesOutputAndNoFileIsMade) {
  // The bed has no current directory, like a fresh "Shell>" prompt.
  EXPECT_EQ(ShellProtocolInstance.GetCurDir(nullptr), nullptr);
  for (const std::u16string Line : {u"echo hi > NUL", u"echo hi > nul", u"echo hi >a NUL", u"echo hi >> NUL",
                                    u"warn hi 2> NUL", u"say hi > NUL 2> NUL", u"conout hi > NUL"}) {
    EXPECT_EQ(RunWithoutLeak(Line), EFI_SUCCESS);
    EXPECT_EQ(Bed.Output(), "");
    EXPECT_EQ(Bed.ErrorOutput(), "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(Bed.Folder.Path)) << "no file, no byte-order mark anywhere";
  EXPECT_EQ(Bed.Run(u"lines < NUL"), EFI_SUCCESS);
  EXPECT_EQ(Bed.Output(), "");
}

TEST_F(RedirectTest, OperatorsInQuotesOrWithoutBlanksAreText) {
  EXPECT_EQ(Bed.Run(u"echo \"a > b\""), EFI_SUCCESS);
  EXPECT_EQ(Bed.Output(), "a > b\r\n");
  EXPECT_EQ(Bed.Run(u"echo a>b"), EFI_SUCCESS);
  EXPECT_EQ(Bed.Output(), "a>b\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(Bed.Folder.Path));
}

TEST_F(RedirectTest, VariablesTakeOutputWithoutTheLastLineEnd) {
  Bed.SetVariable(u"myvar", u"replaced");
  EXPECT_EQ(RunWithoutLeak(u"echo hi >v myvar"), EFI_SUCCESS);
  EXPECT_EQ(Bed.Output(), "");
  EXPECT_EQ(Bed.Variable(u"myvar"), u"hi");
  EXPECT_EQ(Bed.Run(u"echo %myvar%"), EFI_SUCCESS);
  EXPECT_EQ(Bed.Output(), "hi\r\n");
  EXPECT_EQ(Bed.Run(u"echo there >>v myvar"), EFI_SUCCESS);
  EXPECT_EQ(Bed.Variable(u"myvar"), u"hithere");
  // %myvar% itself would be expanded first; escaped, the name stands in its percent signs.
  EXPECT_EQ(Bed.Run(u"echo anew 1>v ^%myvar^%"), EFI_SUCCESS);
  EXPECT_EQ(Bed.Variable(u"myvar"), u"anew");
  EXPECT_EQ(Bed.Run(u"warn bad 2>v errvar"), EFI_SUCCESS);
  EXPECT_EQ(Bed.Variable(u"errvar"), u"bad");
  EXPECT_EQ(Bed.Run(u"warn worse 2>>v errvar"), EFI_SUCCESS);
  EXPECT_EQ(Bed.Variable(u"errvar"), u"badworse");
}

TEST_F(RedirectTest, InputComesFromFilesVariablesAndTheNullFile) {
  Bed.WriteHostFile("u.txt", Unicode(u"one\r\ntwo\r\n"));
  Bed.WriteHostFile("a.txt", "one\r\ntwo\r\n");
  Bed.SetVariable(u"text", u"one\r\ntwo\r\n");
  for (const std::u16string Line : {u"lines < fs0:\\u.txt", u"lines <a fs0:\\a.txt", u"lines <v text"}) {
    EXPECT_EQ(RunWithoutLeak(Line), EFI_SUCCESS);
    EXPECT_EQ(Bed.Output(), "got: one\r\ngot: two\r\n");
  }
  // Reading a variable leaves it as it was.
  EXPECT_EQ(Bed.Variable(u"text"), u"one\r\ntwo\r\n");
}

TEST_F(RedirectTest, ConsoleInputHandsOutTheRedirectedTextAsKeys) {
  Bed.WriteHostFile("u.txt", Unicode(u"ab"));
  Bed.WriteHostFile("a.txt", "ab");
  Bed.SetVariable(u"text", u"ab");
  for (const std::u16string Line : {u"keys < fs0:\\u.txt", u"keys <a fs0:\\a.txt", u"keys <v text"}) {
    EXPECT_EQ(RunWithoutLeak(Line), EFI_SUCCESS);
    EXPECT_EQ(Bed.Output(), "key: ab\r\n") << "no byte-order mark among the keys";
  }
}

struct FailureCase {
  const char *Name;
  std::u16string Line;
  std::string Messages;
};

// Every refused or impossible redirection prints its message and the error status on the
// line's own console, runs nothing, keeps existing files as they were, makes no new file and
// leaves the standard files and consoles as they were (checked by the fixture).
TEST_F(RedirectTest, AFailingRedirectionChangesNothing) {
  const std::string Unable = "Unable to redirect file.\r\n";
  const std::string Invalid = "Command Error Status: Invalid Parameter\r\n";
  Bed.WriteHostFile("keep.txt", Unicode(u"old\r\n"));
  Bed.WriteHostFile("ascii.txt", "old\r\n");
  Bed.WriteHostFile("ro.txt", "read only\r\n");
  chmod((Bed.Folder.Path / "ro.txt").c_str(), 0444);
  std::filesystem::create_directories(Bed.Folder.Path / "dir");
  Bed.SetVariable(u"nv", u"kept", true);
  Bed.SetVariable(u"vv", u"kept");
  const FailureCase Cases[] = {
      {"Redundant", u"say x > fs0:\\c.txt > fs0:\\d.txt",
       "Redundant redirection specified.\r\n"
       "Command Error Status: Not Found\r\n"},
      {"TwoForOneStream", u"say x >> fs0:\\c.txt > fs0:\\d.txt", Unable + Invalid},
      {"UnicodeAppendToAscii", u"say x >> fs0:\\ascii.txt", Unable + Invalid},
      {"AsciiAppendToUnicode", u"say x >>a fs0:\\keep.txt", Unable + Invalid},
      {"MissingInputAfterOutput", u"say x > fs0:\\keep.txt < fs0:\\missing.txt", Unable + Invalid},
      {"MissingInputNewOutput", u"say x > fs0:\\new.txt 2> fs0:\\new2.txt < fs0:\\missing.txt", Unable + Invalid},
      {"ReadOnlyTarget", u"say x > fs0:\\ro.txt", Unable + "Command Error Status: Access Denied\r\n"},
      {"DirectoryTarget", u"say x > fs0:\\dir", Unable + Invalid},
      {"NoSuchMap", u"say x > fs9:\\a.txt", Unable + Invalid},
      {"NonVolatileVariable", u"say x >v nv", Unable + Invalid},
      {"NonVolatileErrorVariable", u"say x 2>>v nv", Unable + Invalid},
      {"VariableAfterRefusedInput", u"say x >v vv <v nosuchvar", Unable + Invalid},
      {"EmptyTarget", u"say x > \"\"", Unable + Invalid},
      {"SameFileTwice", u"say x > fs0:\\keep.txt 2> FS0:\\KEEP.TXT", Unable + Invalid},
      {"InputIsOutput", u"say x < fs0:\\keep.txt > fs0:\\keep.txt", Unable + Invalid},
  };
  for (const FailureCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_TRUE(EFI_ERROR(RunWithoutLeak(Case.Line)));
    EXPECT_EQ(Bed.Output(), Case.Messages);
    EXPECT_EQ(Bed.HostFile("keep.txt"), Unicode(u"old\r\n"));
    EXPECT_EQ(Bed.HostFile("ascii.txt"), "old\r\n");
    EXPECT_EQ(Bed.HostFile("ro.txt"), "read only\r\n");
    for (const char *Made : {"c.txt", "d.txt", "new.txt", "new2.txt"}) {
      EXPECT_FALSE(Bed.HostFileExists(Made)) << Made;
    }
    EXPECT_EQ(Bed.Variable(u"nv"), u"kept");
    EXPECT_EQ(Bed.Variable(u"vv"), u"kept");
    ExpectRestored();
  }
  chmod((Bed.Folder.Path / "ro.txt").c_str(), 0644);
}

}  // namespace
}  // namespace redirecttest
