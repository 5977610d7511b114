// Tests only: the far end of a serial port's pseudo-terminal or FIFO, read and written as the
// program on the other side would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/host/common/HostLog.h"

namespace kapuhost::testing {

// The pseudo-terminal the note "serial port UID (...) is PATH" of the debug log names.
inline std::string NotedPseudoTerminal(unsigned Uid) {
  const std::string &Log = DebugLogText();
  std::string Prefix = "kapu-host: serial port " + std::to_string(Uid) + " (";
  size_t At = Log.rfind(Prefix);
  if (At == std::string::npos) return "";
  size_t Is = Log.find(") is ", At);
  size_t End = Log.find('\n', Is);
  return Is == std::string::npos ? "" : Log.substr(Is + 5, End - Is - 5);
}

// Linux pseudo-terminals keep the speed and stop bits they are given but always report 8 data bits
// and no parity; true where the character size and parity stay as set.
inline bool PseudoTerminalsKeepCharacterFormat() {
  int Master = posix_openpt(O_RDWR | O_NOCTTY);
  if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) return false;
  int Slave = open(ptsname(Master), O_RDWR | O_NOCTTY);
  struct termios Mode {};
  bool Kept = false;
  if (Slave >= 0 && tcgetattr(Slave, &Mode) == 0) {
    Mode.c_cflag = (Mode.c_cflag & ~tcflag_t(CSIZE)) | CS7 | PARENB;
    Kept = tcsetattr(Slave, TCSANOW, &Mode) == 0 && tcgetattr(Slave, &Mode) == 0 &&
           (Mode.c_cflag & (CSIZE | PARENB)) == tcflag_t(CS7 | PARENB);
  }
  if (Slave >= 0) close(Slave);
  close(Master);
  return Kept;
}

class FarEnd {
 public:
  explicit FarEnd(const std::string &Path, int Flags = O_RDWR) {
    mFd = open(Path.c_str(), Flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  ~FarEnd() {
    if (mFd >= 0) close(mFd);
  }
  FarEnd(const FarEnd &) = delete;
  FarEnd &operator=(const FarEnd &) = delete;
  bool Open() const { return mFd >= 0; }
  int Fd() const { return mFd; }
  // What arrives within WaitMs of quiet.
  std::string Take(int WaitMs = 100) {
    std::string Bytes;
    struct pollfd Poll = {mFd, POLLIN, 0};
    while (poll(&Poll, 1, WaitMs) > 0 && (Poll.revents & POLLIN)) {
      char Buffer[4096];
      ssize_t Count = read(mFd, Buffer, sizeof(Buffer));
      if (Count <= 0) break;
      Bytes.append(Buffer, size_t(Count));
    }
    return Bytes;
  }
  bool Type(const std::string &Bytes) { return write(mFd, Bytes.data(), Bytes.size()) == ssize_t(Bytes.size()); }
  bool Mode(struct termios &Mode) const { return tcgetattr(mFd, &Mode) == 0; }

 private:
  int mFd = -1;
};

}  // namespace kapuhost::testing
