// Internal records of the serial ports and of the terminals over them.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Protocol/SerialIo.h"
#include "platform/host/console/ConsoleDevices.h"
#include "platform/host/console/serial/SerialLine.h"
#include "platform/host/text/DevicePathBytes.h"

namespace kapuhost {

struct SerialPort {
  EFI_SERIAL_IO_PROTOCOL Protocol;
  EFI_SERIAL_IO_MODE Mode;
  SerialLine Line;
  uint32_t Control = 0;        // the bits SetControl set
  std::deque<uint8_t> Looped;  // written with a loopback on, for Read
  uint32_t Uid = 0;
  EFI_HANDLE Handle = nullptr;
  EFI_HANDLE Parent = nullptr;  // the ISA device Serial(Uid) above the port
  dp::Bytes DevicePath;         // ends with Uart(...) as the settings are now
};

// Members and Mode with the default settings (115200 8N1), applied to the line.
void SerialIoInit(SerialPort &Port);
void SerialIoClose(SerialPort &Port);

enum class TerminalType {
  PcAnsi,
  Vt100,
  Vt100Plus,
  VtUtf8,
  Tty
};

// The terminal type a vendor node names; false for any other node.
bool TerminalTypeOfNode(const EFI_DEVICE_PATH_PROTOCOL *Node, TerminalType &Type);
const EFI_GUID &TerminalTypeGuid(TerminalType Type);
const char16_t *TerminalTypeName(TerminalType Type);

// Text as a terminal of Type receives it: UTF-8 for VT-UTF8, code page 437 line drawing for
// PC-ANSI, ASCII stand-ins for the others; CR, LF and BS as they are, other control characters
// left out, anything else '?'.
std::string TerminalText(TerminalType Type, std::u16string_view Text);
// The SGR sequence of a UEFI attribute (bright colours as bold).
std::string TerminalAttribute(uint8_t Attribute);

// The terminal driver's binding, installed once (when the first port is added).
void TerminalDriverInstall();
void TerminalDriverUninstall();
// The device paths of the terminals there are now, oldest first.
std::vector<dp::Bytes> TerminalDevicePaths();

}  // namespace kapuhost
