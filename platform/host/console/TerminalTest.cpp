// Raw terminal mode on a pseudo-terminal: the flags, restoration at the end and on a fatal signal,
// and the console mirrored onto the terminal with ANSI escapes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "Protocol/SimpleTextOut.h"
#include "platform/host/testing/HostTesting.h"
#include "platform/host/console/HostConsole.h"
#include "platform/host/console/Terminal.h"

namespace kapuhost {
namespace {

// Runs Child in a process whose stdin and stdout are the slave side of a new pseudo-terminal;
// returns the wait status and leaves the terminal's settings afterwards in After.
int RunOnPty(void (*Child)(), struct termios &Before, struct termios &After, std::string *Output = nullptr) {
  int Master, Slave;
  EXPECT_EQ(openpty(&Master, &Slave, nullptr, nullptr, nullptr), 0);
  tcgetattr(Slave, &Before);
  pid_t Pid = fork();
  if (Pid == 0) {
    dup2(Slave, STDIN_FILENO);
    dup2(Slave, STDOUT_FILENO);
    Child();
    _exit(0);
  }
  int Status = 0;
  std::string Text;
  for (;;) {
    char Buffer[512];
    fcntl(Master, F_SETFL, O_NONBLOCK);
    ssize_t Count = read(Master, Buffer, sizeof(Buffer));
    if (Count > 0) {
      Text.append(Buffer, size_t(Count));
      continue;
    }
    if (waitpid(Pid, &Status, WNOHANG) == Pid) break;
    usleep(1000);
  }
  for (;;) {
    char Buffer[512];
    ssize_t Count = read(Master, Buffer, sizeof(Buffer));
    if (Count <= 0) break;
    Text.append(Buffer, size_t(Count));
  }
  tcgetattr(Slave, &After);
  close(Master);
  close(Slave);
  if (Output) *Output = Text;
  return Status;
}

bool SameMode(const struct termios &A, const struct termios &B) {
  return A.c_iflag == B.c_iflag && A.c_lflag == B.c_lflag && A.c_oflag == B.c_oflag;
}

TEST(Terminal, RawModeTurnsOffSignalsAndFlowControlAndIsRestored) {
  struct termios Before, After;
  int Status = RunOnPty(
      [] {
        if (!TerminalEnterRaw()) _exit(10);
        struct termios Raw;
        tcgetattr(STDIN_FILENO, &Raw);
        if (Raw.c_lflag & (ISIG | ICANON | ECHO)) _exit(11);
        if (Raw.c_iflag & (IXON | ICRNL)) _exit(12);
        TerminalRestore();
        _exit(0);
      },
      Before, After);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);
  EXPECT_TRUE(SameMode(Before, After));
}

TEST(Terminal, FatalSignalRestoresTheTerminal) {
  struct termios Before, After;
  int Status = RunOnPty(
      [] {
        TerminalEnterRaw();
        raise(SIGTERM);
        _exit(1);  // not reached: the signal still ends the process
      },
      Before, After);
  ASSERT_TRUE(WIFSIGNALED(Status));
  EXPECT_EQ(WTERMSIG(Status), SIGTERM);
  EXPECT_TRUE(SameMode(Before, After));
}

TEST(Terminal, ExitWithoutShutdownRestoresTheTerminal) {
  struct termios Before, After;
  int Status = RunOnPty(
      [] {
        TerminalEnterRaw();
        std::exit(3);
      },
      Before, After);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 3);
  EXPECT_TRUE(SameMode(Before, After));
}

TEST(Terminal, ConsoleIsMirroredWithAnsiEscapes) {
  struct termios Before, After;
  std::string Output;
  int Status = RunOnPty(
      [] {
        EFI_SYSTEM_TABLE *St = testing::DeviceTablesInit();
        ConsoleOptions Options;
        Options.Columns = 20;
        Options.Rows = 4;
        ConsoleInstall(Options);
        St->ConOut->SetAttribute(St->ConOut, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE));
        St->ConOut->SetCursorPosition(St->ConOut, 3, 2);
        St->ConOut->OutputString(St->ConOut, const_cast<CHAR16 *>(u"Hi"));
        ConsoleShutdown();
        testing::DeviceTablesShutdown();
        _exit(0);
      },
      Before, After, &Output);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);
  EXPECT_NE(Output.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(Output.find("\x1b[3;4H\x1b[0;93;44mHi"), std::string::npos) << Output;
  EXPECT_TRUE(SameMode(Before, After));
}

}  // namespace
}  // namespace kapuhost
