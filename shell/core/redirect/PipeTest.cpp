// Pipes through the runner: the left side's standard output feeds the right side's standard
// input through a memory file (UTF-16, or ASCII for "|a"), pipes chain, and refusals run nothing.
#include "shell/core/redirect/RedirectTestSupport.h"

namespace redirecttest {
namespace {

using PipeTest = RedirectTest;

TEST_F(PipeTest, TheRightSideReadsWhatTheLeftSideWrote) {
  struct PipeCase {
    std::u16string Line;
    std::string Output;
  };
  const PipeCase Cases[] = {
      {u"echo a | lines", "got: a\r\n"},
      {u"echo a |a lines", "got: a\r\n"},
      {u"echo a|lines", "got: a\r\n"},
      {u"echo \"x|y\" | lines", "got: x|y\r\n"},
      // Three commands: the second reads the first one's output and feeds the third.
      {u"say one | lines | lines", "got: got: one\r\n"},
      {u"say one |a lines | lines", "got: got: one\r\n"},
      // Standard error is not piped.
      {u"warn oops | lines", ""},
  };
  for (const PipeCase &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Output));
    EXPECT_EQ(RunWithoutLeak(Case.Line), EFI_SUCCESS);
    EXPECT_EQ(Bed.Output(), Case.Output);
    ExpectRestored();
  }
  EXPECT_EQ(Bed.Run(u"warn oops | lines"), EFI_SUCCESS);
  EXPECT_EQ(Bed.ErrorOutput(), "oops\r\n");
}

TEST_F(PipeTest, OnlyTheRightSidesOutputMayBeRedirected) {
  EXPECT_EQ(RunWithoutLeak(u"echo a | lines > fs0:\\o.txt"), EFI_SUCCESS);
  EXPECT_EQ(Bed.Output(), "");
  EXPECT_EQ(Bed.HostFile("o.txt"), Unicode(u"got: a\r\n"));

  const std::string Refused = "Unable to redirect file.\r\nCommand Error Status: Invalid Parameter\r\n";
  // The left side's output and the right side's input are the pipe's.
  EXPECT_TRUE(EFI_ERROR(RunWithoutLeak(u"echo a > fs0:\\left.txt | echo b")));
  EXPECT_EQ(Bed.Output(), Refused + "Invalid use of pipe (|).\r\n");
  EXPECT_FALSE(Bed.HostFileExists("left.txt"));
  Bed.WriteHostFile("in.txt", Unicode(u"file\r\n"));
  EXPECT_TRUE(EFI_ERROR(RunWithoutLeak(u"echo a | lines < fs0:\\in.txt")));
  EXPECT_EQ(Bed.Output(), Refused + "Invalid use of pipe (|).\r\n");
}

TEST_F(PipeTest, ABadPipeRunsNothing) {
  EXPECT_EQ(Bed.Run(u"echo a |"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bed.Output(), "Invalid use of pipe (|).\r\n");
  EXPECT_EQ(Bed.Run(u"echo a |a"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bed.Output(), "Invalid use of pipe (|).\r\n");
  EXPECT_EQ(Bed.Run(u"| echo a"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bed.Output(), "Invalid use of pipe (|).\r\n");

  // A left side that names nothing: nothing of the line runs.
  EXPECT_EQ(Bed.Run(u"foo | echo x"), EFI_NOT_FOUND);
  EXPECT_EQ(Bed.Output(),
            "'foo' is not recognized as an internal or external command, operable program, or script file.\r\n");
  EXPECT_EQ(Bed.Variable(u"lasterror"), u"0xE");
  EXPECT_EQ(Bed.Run(u"echo a | nosuch |a echo x"), EFI_NOT_FOUND);
  EXPECT_EQ(Bed.Output(),
            "'nosuch' is not recognized as an internal or external command, operable program, or script file.\r\n");
}

TEST_F(PipeTest, TheSplitStackFollowsTheRunningSide) {
  EXPECT_EQ(ShellRedirectInnermostPipe(), nullptr);
  // Inside a pipe the test commands see the innermost record: "lines" on the right of two pipes
  // reads the second pipe's file, which holds the first right side's output.
  EXPECT_EQ(Bed.Run(u"say a b | lines | lines | lines"), EFI_SUCCESS);
  EXPECT_EQ(Bed.Output(), "got: got: got: a b\r\n");
  EXPECT_EQ(ShellRedirectInnermostPipe(), nullptr);
}

}  // namespace
}  // namespace redirecttest
