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
#include <cstring>

#include "Protocol/SimplePointer.h"
#include "Protocol/SimpleTextIn.h"
#include "Protocol/SimpleTextOut.h"
#include "platform/host/console/HostConsole.h"
#include "platform/host/console/Terminal.h"
#include "platform/host/testing/HostTesting.h"

namespace kapuhost {
namespace {

// The master side of the pseudo-terminal RunOnPty made: its Child may type into it.
int mMaster = -1;

// Runs Child in a process whose stdin and stdout are the slave side of a new pseudo-terminal;
// returns the wait status and leaves the terminal's settings afterwards in After.
int RunOnPty(void (*Child)(), struct termios &Before, struct termios &After, std::string *Output = nullptr) {
  int Master, Slave;
  EXPECT_EQ(openpty(&Master, &Slave, nullptr, nullptr, nullptr), 0);
  // Read before the fork, so the child cannot have changed the settings yet.
  tcgetattr(Slave, &Before);
  // Set before the fork, so the child inherits both the number and the open descriptor.
  mMaster = Master;
  pid_t Pid = fork();
  if (Pid == 0) {
    dup2(Slave, STDIN_FILENO);
    dup2(Slave, STDOUT_FILENO);
    Child();
    // A Child that returns counts as success. _exit keeps the copied test process from running
    // exit handlers or flushing inherited stdio buffers.
    _exit(0);
  }
  int Status = 0;
  std::string Text;
  // Output is drained while waiting, since a child that fills the terminal's buffer would block in
  // write and never end.
  for (;;) {
    char Buffer[512];
    // The parent holds the slave side open too, so a blocking read would not see an end of file
    // and would hang once the child is quiet.
    fcntl(Master, F_SETFL, O_NONBLOCK);
    ssize_t Count = read(Master, Buffer, sizeof(Buffer));
    if (Count > 0) {
      Text.append(Buffer, size_t(Count));
      continue;
    }
    if (waitpid(Pid, &Status, WNOHANG) == Pid) break;
    usleep(1000);
  }
  // Picks up what the child wrote between the last empty read and its exit.
  for (;;) {
    char Buffer[512];
    ssize_t Count = read(Master, Buffer, sizeof(Buffer));
    if (Count <= 0) break;
    Text.append(Buffer, size_t(Count));
  }
  // The slave side is still open here, so the settings the child left behind can be read after its
  // end.
  tcgetattr(Slave, &After);
  close(Master);
  close(Slave);
  if (Output) *Output = Text;
  return Status;
}

// Raw mode clears bits such as ICANON and ECHO in c_lflag and IXON in c_iflag, so a terminal left
// raw compares unequal.
bool SameMode(const struct termios &A, const struct termios &B) {
  return A.c_iflag == B.c_iflag && A.c_lflag == B.c_lflag && A.c_oflag == B.c_oflag;
}

TEST(Terminal, RawModeTurnsOffSignalsAndFlowControlAndIsRestored) {
  struct termios Before, After;
  int Status = RunOnPty(
      [] {
        // The child is a separate process, so a failed check reaches the test as an exit status:
        // 10 for entering, 11 and 12 for flags still set.
        if (!TerminalEnterRaw()) _exit(10);
        struct termios Raw;
        tcgetattr(STDIN_FILENO, &Raw);
        if (Raw.c_lflag & (ISIG | ICANON | ECHO)) _exit(11);
        if (Raw.c_iflag & (IXON | ICRNL)) _exit(12);
        TerminalRestore();
        // _exit skips the atexit handler, so the restored settings can only come from
        // TerminalRestore.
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
        // The handler restores the terminal, puts the default action back and raises SIGTERM
        // again. A handler that swallowed the signal would show as exit status 1.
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
        // Unlike _exit, this runs the atexit handler, the one thing here that restores the
        // terminal; status 3 shows that the exit code survives it.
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
        // Yellow is 14 and blue is 1, so the attribute is 0x1E.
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
  // Column 3, row 2 counted from 0 becomes 3;4 counted from 1, row first. Both letters follow
  // without a second position or colour.
  EXPECT_NE(Output.find("\x1b[3;4H\x1b[0;93;44mHi"), std::string::npos) << Output;
  EXPECT_TRUE(SameMode(Before, After));
}

void Say(const char *Text) {
  // write has no buffer in the process, so the markers keep their place in the output and _exit
  // cannot lose them.
  ssize_t Ignored = write(STDOUT_FILENO, Text, strlen(Text));
  (void)Ignored;
}

// Ends the child with Status when Condition fails.
void Require(bool Condition, int Status) {
  // Each check passes its own status, so the exit code names the one that failed.
  if (!Condition) _exit(Status);
}

// Installs the console with a pointer on the terminal the test runs on.
EFI_SYSTEM_TABLE *InstallWithMouse() {
  EFI_SYSTEM_TABLE *St = testing::DeviceTablesInit();
  ConsoleOptions Options;
  Options.Mouse = true;
  ConsoleInstall(Options);
  return St;
}

TEST(Terminal, MouseReportsAreOnWhileTheConsoleRunsAndIdlePollsWriteNothing) {
  struct termios Before, After;
  std::string Output;
  int Status = RunOnPty(
      [] {
        InstallWithMouse();
        Say("<idle>");
        for (int I = 0; I < 50; I++) testing::Poll();
        Say("<done>");
        ConsoleShutdown();
        testing::DeviceTablesShutdown();
        _exit(0);
      },
      Before, After, &Output);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);
  // The same bytes as kMouseOn; the off sequence below takes the two modes back in reverse order.
  size_t On = Output.find("\x1b[?1002h\x1b[?1006h");
  size_t Idle = Output.find("<idle>"), Done = Output.find("<done>"), Off = Output.find("\x1b[?1006l\x1b[?1002l");
  ASSERT_NE(On, std::string::npos) << Output;
  ASSERT_NE(Off, std::string::npos) << Output;
  EXPECT_LT(On, Idle);
  // "<idle>" is six characters long, so "<done>" must follow it directly; a single byte written by
  // the 50 polls would push it further.
  EXPECT_EQ(Done, Idle + 6) << "polls with nothing typed wrote to the terminal";
  EXPECT_GT(Off, Done);
  EXPECT_EQ(Output.find("\x1b[?2004h"), std::string::npos);  // no bracketed paste
  EXPECT_TRUE(SameMode(Before, After));
}

TEST(Terminal, FatalSignalTurnsMouseReportsOff) {
  struct termios Before, After;
  std::string Output;
  int Status = RunOnPty(
      [] {
        InstallWithMouse();
        // ConsoleShutdown is not reached, so the off sequence has to come from the signal handler.
        raise(SIGTERM);
        _exit(1);
      },
      Before, After, &Output);
  ASSERT_TRUE(WIFSIGNALED(Status));
  EXPECT_NE(Output.find("\x1b[?1006l\x1b[?1002l"), std::string::npos);
  EXPECT_TRUE(SameMode(Before, After));
}

// Ctrl-S and mouse reports typed on the terminal, as a terminal emulator sends them.
TEST(Terminal, TypedControlKeysAndMouseReportsReachTheImage) {
  struct termios Before, After;
  int Status = RunOnPty(
      [] {
        // Raw mode must be on before anything is typed: IXON would swallow Ctrl-S, and the
        // TCSAFLUSH of entering raw mode would discard waiting input.
        EFI_SYSTEM_TABLE *St = InstallWithMouse();
        // Ctrl-S, left press at 10,5, motion to 13,5 (32 marks motion), Ctrl-S, release at 13,6
        // (small m), then q.
        const char Typed[] = "\x13\x1b[<0;10;5M\x1b[<32;13;5M\x13\x1b[<0;13;6mq";
        // Bytes written to the master side arrive as input on the slave side; the closing NUL is
        // left out.
        Require(write(mMaster, Typed, sizeof(Typed) - 1) == ssize_t(sizeof(Typed) - 1), 20);
        usleep(50000);
        auto *InEx = static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *>(
            testing::InterfaceOn(St->ConsoleInHandle, gEfiSimpleTextInputExProtocolGuid));
        auto *Pointer = static_cast<EFI_SIMPLE_POINTER_PROTOCOL *>(
            testing::InterfaceOn(St->ConsoleInHandle, gEfiSimplePointerProtocolGuid));
        Require(InEx && Pointer, 21);
        EFI_KEY_DATA Key;
        Require(InEx->ReadKeyStrokeEx(InEx, &Key) == EFI_SUCCESS, 22);
        // The extended protocol gives the letter with the shift state: 0x80000000 marks it valid
        // and 8 is left Ctrl.
        Require(Key.Key.UnicodeChar == u's' && Key.KeyState.KeyShiftState == 0x80000008, 23);
        EFI_INPUT_KEY Plain;
        // The second Ctrl-S arrives through the plain protocol as its control character, 0x13 or
        // 19.
        Require(St->ConIn->ReadKeyStroke(St->ConIn, &Plain) == EFI_SUCCESS && Plain.UnicodeChar == 19, 24);
        // q comes next, so the mouse reports typed in between left no stray characters among the
        // keys.
        Require(St->ConIn->ReadKeyStroke(St->ConIn, &Plain) == EFI_SUCCESS && Plain.UnicodeChar == u'q', 25);
        EFI_SIMPLE_POINTER_STATE State;
        Require(Pointer->GetState(Pointer, &State) == EFI_SUCCESS, 26);
        // Everything since the start: three cells right, one down, the button pressed and released.
        Require(State.RelativeMovementX == 465 && State.RelativeMovementY == 496, 27);
        // The first GetState took the movement and cleared the change, so a second one has nothing
        // to report.
        Require(!State.LeftButton && Pointer->GetState(Pointer, &State) == EFI_NOT_READY, 28);
        ConsoleShutdown();
        testing::DeviceTablesShutdown();
        _exit(0);
      },
      Before, After);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);
}

}  // namespace
}  // namespace kapuhost
