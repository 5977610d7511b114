// Raw terminal mode and ANSI rendering.
#include "platform/host/console/Terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/host/common/Utf8Text.h"

namespace kapuhost {

namespace {

struct termios mSaved;
volatile sig_atomic_t mRaw = 0;
volatile sig_atomic_t mMouse = 0;
// Button presses and releases, motion while a button is down, in the SGR form ESC [ < b;x;y M/m.
constexpr char kMouseOn[] = "\x1b[?1002h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1002l";
bool mHandlersInstalled = false;
struct sigaction mOldActions[NSIG];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};

// Reached from atexit, the signal handler and TerminalRestore. mRaw guards it, so a second call
// writes nothing and leaves the settings alone.
void RestoreNow() {
  if (mRaw) {
    if (mMouse) {
      // Sent before the settings go back: TCSAFLUSH then discards reports already queued but
      // unread, which the shell would otherwise take as typed text.
      ssize_t Ignored = write(STDOUT_FILENO, kMouseOff, sizeof(kMouseOff) - 1);
      (void)Ignored;
      mMouse = 0;
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &mSaved);
    mRaw = 0;
    // Cursor visible and attributes reset, so the shell prompt comes back readable.
    static const char kReset[] = "\x1b[0m\x1b[?25h";
    ssize_t Ignored = write(STDOUT_FILENO, kReset, sizeof(kReset) - 1);
    (void)Ignored;
  }
}

void OnFatalSignal(int Signal) {
  RestoreNow();
  // The earlier action goes back before the signal is raised again. The signal is blocked while
  // its handler runs, so the raised one is delivered on return and meets that action, by default
  // the end of the process.
  sigaction(Signal, &mOldActions[Signal], nullptr);
  raise(Signal);
}

}  // namespace

bool TerminalEnterRaw() {
  if (mRaw) {
    return true;
  }
  // Settings are saved only when not yet raw; saving them in raw mode would make the restore put
  // raw mode back.
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &mSaved) != 0) {
    return false;
  }
  struct termios Raw = mSaved;
  Raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  Raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  // With both at zero, read returns at once with whatever is there, even nothing; the waiting is
  // left to poll in TerminalRead.
  Raw.c_cc[VMIN] = 0;
  Raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &Raw) != 0) {
    return false;
  }
  mRaw = 1;
  // Done once for the process: a second sigaction would store OnFatalSignal as its own earlier
  // action, and the raised signal would come back to it without end.
  if (!mHandlersInstalled) {
    mHandlersInstalled = true;
    std::atexit(RestoreNow);
    for (int Signal : kSignals) {
      struct sigaction Action {};
      Action.sa_handler = OnFatalSignal;
      sigemptyset(&Action.sa_mask);
      sigaction(Signal, &Action, &mOldActions[Signal]);
    }
  }
  return true;
}

void TerminalRestore() { RestoreNow(); }

bool TerminalMouseReports() {
  if (!mRaw) return false;
  if (!mMouse) {
    ssize_t Ignored = write(STDOUT_FILENO, kMouseOn, sizeof(kMouseOn) - 1);
    (void)Ignored;
    mMouse = 1;
  }
  return true;
}

std::string TerminalRead(int WaitMs) {
  std::string Bytes;
  struct pollfd Fd = {STDIN_FILENO, POLLIN, 0};
  // A timeout, a poll error and a hang-up without data all give an empty string. More than 256
  // waiting bytes are left for the next call.
  if (poll(&Fd, 1, WaitMs) <= 0 || !(Fd.revents & POLLIN)) {
    return Bytes;
  }
  char Buffer[256];
  ssize_t Count = read(STDIN_FILENO, Buffer, sizeof(Buffer));
  if (Count > 0) {
    Bytes.assign(Buffer, size_t(Count));
  }
  return Bytes;
}

int AnsiColour(unsigned UefiColour) {
  // UEFI colour order is black, blue, green, cyan, red, magenta, brown, light grey.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[UefiColour & 7];
}

std::string AnsiAttribute(uint8_t Attribute) {
  // Bit 3 picks the bright foreground. 0x1E, yellow on blue, gives 3 + 90 = 93 and 4 + 40 = 44, so
  // "0;93;44".
  int Foreground = AnsiColour(Attribute) + ((Attribute & 8) ? 90 : 30);
  int Background = AnsiColour(Attribute >> 4) + 40;
  return "0;" + std::to_string(Foreground) + ";" + std::to_string(Background);
}

std::string AnsiRenderer::Render(const TextGrid &Grid, bool CursorVisible) {
  std::string Out;
  // A changed size, or the zero columns set by Invalidate, clears the screen and forgets what was
  // drawn.
  bool Full = Grid.Columns() != mColumns || Grid.Rows() != mRows;
  if (Full) {
    mColumns = Grid.Columns();
    mRows = Grid.Rows();
    mChars.assign(size_t(mColumns) * mRows, 0);
    mAttributes.assign(size_t(mColumns) * mRows, 0xFF);
    Out += "\x1b[0m\x1b[2J";
  }
  int Attribute = -1;
  unsigned AtColumn = ~0u, AtRow = ~0u;  // where the terminal cursor is after the last cell drawn
  for (unsigned Row = 0; Row < mRows; Row++) {
    for (unsigned Column = 0; Column < mColumns; Column++) {
      size_t Index = size_t(Row) * mColumns + Column;
      char16_t Char = Grid.CharAt(Column, Row);
      uint8_t CellAttribute = Grid.AttributeAt(Column, Row);
      if (mChars[Index] == Char && mAttributes[Index] == CellAttribute) {
        continue;
      }
      mChars[Index] = Char;
      mAttributes[Index] = CellAttribute;
      // Neighbouring cells need no new position: "Hi" at column 3, row 2 gives one ESC [3;4H,
      // counted from 1, then both letters.
      if (AtColumn != Column || AtRow != Row) {
        Out += "\x1b[" + std::to_string(Row + 1) + ";" + std::to_string(Column + 1) + "H";
      }
      if (Attribute != CellAttribute) {
        Attribute = CellAttribute;
        Out += "\x1b[" + AnsiAttribute(CellAttribute) + "m";
      }
      AppendUtf8(Out, Char);
      AtColumn = Column + 1;
      AtRow = Row;
      if (AtColumn == mColumns) {
        AtColumn = ~0u;  // the terminal's own wrap rules differ; position explicitly next time
      }
    }
  }
  // Drawing moves the terminal's cursor, so any output ends by placing it again. When nothing
  // changed the result is empty, and an idle console has nothing to write.
  if (!Out.empty() || CursorVisible != mCursorVisible || Full || Grid.CursorColumn() != mCursorColumn ||
      Grid.CursorRow() != mCursorRow) {
    mCursorColumn = Grid.CursorColumn();
    mCursorRow = Grid.CursorRow();
    Out += "\x1b[" + std::to_string(Grid.CursorRow() + 1) + ";" + std::to_string(Grid.CursorColumn() + 1) + "H";
  }
  if (CursorVisible != mCursorVisible || Full) {
    mCursorVisible = CursorVisible;
    Out += CursorVisible ? "\x1b[?25h" : "\x1b[?25l";
  }
  return Out;
}

}  // namespace kapuhost
