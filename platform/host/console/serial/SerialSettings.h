// Line settings of a serial port: the values SetAttributes takes, checked as a 16550 UART would,
// and their termios form for a host terminal.
#pragma once

#include <termios.h>

#include <cstdint>

#include "Protocol/SerialIo.h"

namespace kapuhost {

struct SerialSettings {
  uint64_t BaudRate;
  uint32_t ReceiveFifoDepth;
  uint32_t Timeout;  // microseconds to wait for each byte
  uint32_t Parity;   // EFI_PARITY_TYPE, never DefaultParity
  uint8_t DataBits;
  uint32_t StopBits;  // EFI_STOP_BITS_TYPE, never DefaultStopBits
  bool operator==(const SerialSettings &) const = default;
};

// What a port starts with, and what 0 (or the default parity and stop bits) asks for.
inline constexpr SerialSettings kSerialDefaults = {115200, 1, 1000000, NoParity, 8, OneStopBit};
inline constexpr uint32_t kSerialFifoDepth = 16;          // a 16550's receive FIFO
inline constexpr uint32_t kSerialMaxTimeout = 100000000;  // 100 s for one byte

// The settings SetAttributes asks for, with 0s replaced by the defaults: EFI_INVALID_PARAMETER when
// a rate is not one the host's tty layer knows, the FIFO is deeper than 16 bytes, the timeout is
// above 100 s, parity is above SpaceParity, data bits are outside 5-8, stop bits above two, 1.5
// stop bits with other than 5 data bits or 2 stop bits with 5 data bits.
EFI_STATUS ResolveSerialSettings(uint64_t BaudRate, uint32_t ReceiveFifoDepth, uint32_t Timeout, uint32_t Parity,
                                 uint8_t DataBits, uint32_t StopBits, SerialSettings &Settings);

// The termios speed of a rate; false when the tty layer has none.
bool SerialSpeed(uint64_t BaudRate, speed_t &Speed);

// Speed, character size, parity and stop bits of Settings in Mode (the rest of Mode stays).
void SerialSettingsToTermios(const SerialSettings &Settings, bool HardwareFlowControl, struct termios &Mode);

}  // namespace kapuhost
