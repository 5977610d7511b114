// The host end of a serial port: a file (output only), a FIFO (output only; nobody reading it
// stops nothing), a terminal, or a new pseudo-terminal. Every transfer is non-blocking and waits
// at most its timeout.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/console/serial/SerialSettings.h"

namespace kapuhost {

class SerialLine {
 public:
  enum Kind {
    File,
    Fifo,
    Terminal,
    PseudoTerminal
  };

  SerialLine() = default;
  SerialLine(const SerialLine &) = delete;
  SerialLine &operator=(const SerialLine &) = delete;
  ~SerialLine() { Close(); }

  // Path names the host end; "pty" makes a new pseudo-terminal (Name() is then its path). A
  // terminal is put in raw mode at the port's first settings; false with Error when Path cannot be
  // opened.
  bool Open(const std::string &Path, std::string &Error);
  // Gives a terminal back the mode it had; the pseudo-terminal goes away.
  void Close();

  Kind Type() const { return mKind; }
  const std::string &Name() const { return mName; }
  bool IsTerminal() const { return mKind == Terminal || mKind == PseudoTerminal; }

  // Bytes written, waiting at most TimeoutUs each time nothing can be written. A FIFO that nobody
  // reads takes every byte (they are lost, as on a line with nothing attached).
  size_t Write(const uint8_t *Data, size_t Size, uint32_t TimeoutUs);
  // Bytes read, waiting at most TimeoutUs for each one that is not there yet.
  size_t Read(uint8_t *Data, size_t Size, uint32_t TimeoutUs);
  bool InputWaiting() const;
  // The far end is there: a FIFO has a reader; files and terminals always.
  bool Connected();
  // Sets a terminal's speed, size, parity, stop bits and flow control; true for the other kinds.
  bool Apply(const SerialSettings &Settings, bool HardwareFlowControl);
  // DTR and RTS on a terminal with modem lines (others have none to set).
  void SetLines(bool DataTerminalReady, bool RequestToSend);
  // CTS, DSR, RI and CD as the serial protocol's control bits.
  uint32_t ModemLines();
  // Drops the bytes received and not yet read.
  void DropInput();

 private:
  bool OpenFifoWriter();
  Kind mKind = File;
  std::string mPath, mName;
  int mFd = -1;     // read and write (terminals) or write only (files, FIFOs once a reader is there)
  int mSlave = -1;  // a pseudo-terminal's own slave side, held open so the line stays up
  bool mRestore = false;
  struct termios mSaved {};
};

}  // namespace kapuhost
