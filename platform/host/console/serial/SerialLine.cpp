// Host files, FIFOs and terminals as serial lines, non-blocking with timeouts.
#include "platform/host/console/serial/SerialLine.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace kapuhost {

namespace {

// Waits up to TimeoutUs for Events on Fd; true when they came.
bool WaitFor(int Fd, short Events, uint32_t TimeoutUs) {
  struct pollfd Poll = {Fd, Events, 0};
  struct timespec Limit = {time_t(TimeoutUs / 1000000), long(TimeoutUs % 1000000) * 1000};
  for (;;) {
    int Count = ppoll(&Poll, 1, &Limit, nullptr);
    if (Count < 0 && errno == EINTR) continue;  // the time limit's alarm; the wait is short anyway
    return Count > 0 && (Poll.revents & Events);
  }
}

void Sleep(uint32_t TimeoutUs) {
  struct timespec Limit = {time_t(TimeoutUs / 1000000), long(TimeoutUs % 1000000) * 1000};
  while (nanosleep(&Limit, &Limit) != 0 && errno == EINTR) {
  }
}

// write() without SIGPIPE for a FIFO whose reader went away: the signal is held back and dropped.
ssize_t WriteQuietly(int Fd, const void *Data, size_t Size) {
  sigset_t Pipe, Old;
  sigemptyset(&Pipe);
  sigaddset(&Pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &Pipe, &Old);
  ssize_t Count = write(Fd, Data, Size);
  int Error = errno;
  if (Count < 0 && Error == EPIPE) {
    struct timespec Now = {0, 0};
    sigtimedwait(&Pipe, nullptr, &Now);
  }
  pthread_sigmask(SIG_SETMASK, &Old, nullptr);
  errno = Error;
  return Count;
}

// Raw mode: bytes pass unchanged both ways, no echo, no line editing, no signals.
void MakeRaw(struct termios &Mode) {
  cfmakeraw(&Mode);
  Mode.c_cc[VMIN] = 1;
  Mode.c_cc[VTIME] = 0;
}

}  // namespace

bool SerialLine::Open(const std::string &Path, std::string &Error) {
  Close();
  mPath = mName = Path;
  auto Fail = [&](const std::string &Why) {
    Error = "cannot use " + Path + " as a serial port: " + Why;
    Close();
    return false;
  };
  if (Path == "pty") {
    mKind = PseudoTerminal;
    mFd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char Name[128];
    if (mFd < 0 || grantpt(mFd) != 0 || unlockpt(mFd) != 0 || ptsname_r(mFd, Name, sizeof(Name)) != 0) {
      return Fail(std::strerror(errno));
    }
    mName = Name;
    mSlave = open(Name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct termios Mode;
    if (mSlave < 0 || tcgetattr(mSlave, &Mode) != 0) return Fail(std::strerror(errno));
    MakeRaw(Mode);
    tcsetattr(mSlave, TCSANOW, &Mode);
    return true;
  }
  struct stat Info;
  bool Exists = stat(Path.c_str(), &Info) == 0;
  if (Exists && S_ISDIR(Info.st_mode)) return Fail("a folder");
  if (Exists && S_ISFIFO(Info.st_mode)) {
    mKind = Fifo;
    OpenFifoWriter();  // no reader yet is fine: one may come later
    return true;
  }
  if (Exists && S_ISCHR(Info.st_mode)) {
    mFd = open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (mFd < 0) return Fail(std::strerror(errno));
    if (isatty(mFd)) {
      mKind = Terminal;
      if (tcgetattr(mFd, &mSaved) == 0) {
        mRestore = true;
        struct termios Mode = mSaved;
        MakeRaw(Mode);
        tcsetattr(mFd, TCSANOW, &Mode);
      }
      return true;
    }
    mKind = File;  // /dev/null and the like: written, never read
    return true;
  }
  mKind = File;
  mFd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (mFd < 0) return Fail(std::strerror(errno));
  return true;
}

void SerialLine::Close() {
  if (mFd >= 0 && mRestore) tcsetattr(mFd, TCSANOW, &mSaved);
  mRestore = false;
  if (mFd >= 0) close(mFd);
  if (mSlave >= 0) close(mSlave);
  mFd = mSlave = -1;
}

bool SerialLine::OpenFifoWriter() {
  if (mFd >= 0) return true;
  mFd = open(mPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO: nobody reads it now
  return mFd >= 0;
}

bool SerialLine::Connected() {
  if (mKind == Fifo) return OpenFifoWriter();
  return mFd >= 0;
}

size_t SerialLine::Write(const uint8_t *Data, size_t Size, uint32_t TimeoutUs) {
  if (mKind == Fifo && !OpenFifoWriter()) return Size;
  size_t Done = 0;
  while (Done < Size && mFd >= 0) {
    ssize_t Count = WriteQuietly(mFd, Data + Done, Size - Done);
    if (Count > 0) {
      Done += size_t(Count);
      continue;
    }
    if (Count < 0 && errno == EINTR) continue;
    if (Count < 0 && errno == EAGAIN) {
      if (!WaitFor(mFd, POLLOUT, TimeoutUs)) break;  // nobody takes the bytes: a timeout
      continue;
    }
    if (Count < 0 && errno == EPIPE && mKind == Fifo) {
      close(mFd);  // the reader went away; a later one gets the later bytes
      mFd = -1;
      return Size;
    }
    break;
  }
  return Done;
}

size_t SerialLine::Read(uint8_t *Data, size_t Size, uint32_t TimeoutUs) {
  if (!IsTerminal()) {
    if (Size > 0) Sleep(TimeoutUs);  // nothing ever arrives on an output-only line
    return 0;
  }
  size_t Done = 0;
  while (Done < Size) {
    ssize_t Count = read(mFd, Data + Done, Size - Done);
    if (Count > 0) {
      Done += size_t(Count);
      continue;
    }
    if (Count < 0 && errno == EINTR) continue;
    if (!WaitFor(mFd, POLLIN, TimeoutUs)) break;
  }
  return Done;
}

bool SerialLine::InputWaiting() const {
  if (!IsTerminal()) return false;
  struct pollfd Poll = {mFd, POLLIN, 0};
  return poll(&Poll, 1, 0) > 0 && (Poll.revents & POLLIN);
}

bool SerialLine::Apply(const SerialSettings &Settings, bool HardwareFlowControl) {
  if (!IsTerminal()) return true;
  int Fd = mKind == PseudoTerminal ? mSlave : mFd;
  struct termios Mode;
  if (tcgetattr(Fd, &Mode) != 0) return false;
  SerialSettingsToTermios(Settings, HardwareFlowControl, Mode);
  return tcsetattr(Fd, TCSANOW, &Mode) == 0;
}

void SerialLine::SetLines(bool DataTerminalReady, bool RequestToSend) {
  if (mKind != Terminal) return;
  int Lines = 0;
  if (ioctl(mFd, TIOCMGET, &Lines) != 0) return;
  Lines = (Lines & ~(TIOCM_DTR | TIOCM_RTS)) | (DataTerminalReady ? TIOCM_DTR : 0) | (RequestToSend ? TIOCM_RTS : 0);
  ioctl(mFd, TIOCMSET, &Lines);
}

uint32_t SerialLine::ModemLines() {
  constexpr uint32_t kPeerThere = EFI_SERIAL_CLEAR_TO_SEND | EFI_SERIAL_DATA_SET_READY | EFI_SERIAL_CARRIER_DETECT;
  int Lines = 0;
  if (mKind == Terminal && ioctl(mFd, TIOCMGET, &Lines) == 0) {
    return ((Lines & TIOCM_CTS) ? EFI_SERIAL_CLEAR_TO_SEND : 0) |
           ((Lines & TIOCM_DSR) ? EFI_SERIAL_DATA_SET_READY : 0) | ((Lines & TIOCM_RI) ? EFI_SERIAL_RING_INDICATE : 0) |
           ((Lines & TIOCM_CD) ? EFI_SERIAL_CARRIER_DETECT : 0);
  }
  return Connected() ? kPeerThere : 0;  // lines without modem signals: as if a peer holds them up
}

void SerialLine::DropInput() {
  if (IsTerminal()) tcflush(mFd, TCIFLUSH);
}

}  // namespace kapuhost
