// kapu-host serial ports and the terminals on them: ISA serial ports at
// PciRoot(0x0)/Pci(0x1F,0x0)/Serial(UID)/Uart(...) with the serial I/O protocol over a host file,
// FIFO, terminal or new pseudo-terminal; a terminal driver that gives a connected port a child
// with text input and output; and the console variables that name the consoles there are.
//
//   std::string Error;
//   EFI_HANDLE Port = kapuhost::AddSerialPort("pty", Error);   // UID 0, its pseudo-terminal logged
//   kapuhost::ConnectSerialPorts();     // a PC-ANSI terminal on each port not connected yet
//   kapuhost::WriteConsoleVariables();  // ConInDev, ConOutDev, ErrOutDev; ConIn... when absent
//   kapuhost::SerialShutdown();         // before the storage's bus devices go
#pragma once

#include <string>

#include "Uefi/Uefi.h"

namespace kapuhost {

// A new serial port over HostPath ("pty": a new pseudo-terminal, its path noted), UIDs 0, 1, ...
// in the order added; the first one also installs the terminal driver. nullptr with Error when the
// path cannot be used or another device has the port's path.
EFI_HANDLE AddSerialPort(const std::string &HostPath, std::string &Error);
// Connects every port (the terminal driver takes the ones not connected yet).
void ConnectSerialPorts();
// ConInDev and ConOutDev: kapu-host's console, then each terminal; ErrOutDev: its standard error,
// then each terminal (volatile). ConIn, ConOut and ErrOut, when there are none yet: kapu-host's
// own devices, the ones the system table holds (there is no console splitter).
void WriteConsoleVariables();
// Disconnects and removes the ports and the terminal driver.
void SerialShutdown();

}  // namespace kapuhost
