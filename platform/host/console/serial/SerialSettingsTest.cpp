// The 16550 rules of SetAttributes and the termios form of the settings.
#include <gtest/gtest.h>

#include "platform/host/console/serial/SerialSettings.h"

namespace kapuhost {
namespace {

// Table-driven checks of the two steps a settings request goes through: resolving it into full
// settings or a refusal, then writing those settings into termios flags. The first test walks
// accepted requests at the edges of the ranges and refused ones just beyond them, and also checks
// that a refusal leaves the output alone. The second starts from a termios mode full of old flags,
// so it shows that bits are cleared as well as set.
TEST(SerialSettings, SixteenFiftyRules) {
  struct Case {
    uint64_t Baud;
    uint32_t Fifo, Timeout, Parity;
    uint8_t DataBits;
    uint32_t StopBits;
    EFI_STATUS Status;
    // Compared only in rows that expect success; refused rows leave it empty.
    SerialSettings Resolved;
  } Cases[] = {
      {0, 0, 0, DefaultParity, 0, DefaultStopBits, EFI_SUCCESS, kSerialDefaults},
      {9600, 0, 0, EvenParity, 7, TwoStopBits, EFI_SUCCESS, {9600, 1, 1000000, EvenParity, 7, TwoStopBits}},
      {50,
       16,
       100000000,
       SpaceParity,
       5,
       OneFiveStopBits,
       EFI_SUCCESS,
       {50, 16, 100000000, SpaceParity, 5, OneFiveStopBits}},
      {134, 1, 1, OddParity, 6, OneStopBit, EFI_SUCCESS, {134, 1, 1, OddParity, 6, OneStopBit}},
      {4000000, 8, 500, MarkParity, 8, TwoStopBits, EFI_SUCCESS, {4000000, 8, 500, MarkParity, 8, TwoStopBits}},
      {5, 0, 0, NoParity, 5, OneStopBit, EFI_INVALID_PARAMETER, {}},  // no such rate in the tty layer
      {9601, 0, 0, NoParity, 8, OneStopBit, EFI_INVALID_PARAMETER, {}},
      {4000001, 0, 0, NoParity, 8, OneStopBit, EFI_INVALID_PARAMETER, {}},
      {9600, 17, 0, NoParity, 8, OneStopBit, EFI_INVALID_PARAMETER, {}},  // deeper than the FIFO
      {9600, 0, 100000001, NoParity, 8, OneStopBit, EFI_INVALID_PARAMETER, {}},
      {9600, 0, 0, 6, 8, OneStopBit, EFI_INVALID_PARAMETER, {}},
      {9600, 0, 0, NoParity, 4, OneStopBit, EFI_INVALID_PARAMETER, {}},
      {9600, 0, 0, NoParity, 9, OneStopBit, EFI_INVALID_PARAMETER, {}},
      {9600, 0, 0, NoParity, 6, OneFiveStopBits, EFI_INVALID_PARAMETER, {}},  // 1.5 only with 5 bits
      {9600, 0, 0, NoParity, 0, OneFiveStopBits, EFI_INVALID_PARAMETER, {}},  // the default is 8 bits
      {9600, 0, 0, NoParity, 5, TwoStopBits, EFI_INVALID_PARAMETER, {}},      // 2 never with 5 bits
      {9600, 0, 0, NoParity, 8, 4, EFI_INVALID_PARAMETER, {}},
  };
  for (const Case &C : Cases) {
    // Recognisable filler, different in each field, so that a refused call which wrote even one of
    // them would show up against Before.
    SerialSettings Settings = {1, 2, 3, 4, 5, 6};
    SerialSettings Before = Settings;
    EFI_STATUS Status = ResolveSerialSettings(C.Baud, C.Fifo, C.Timeout, C.Parity, C.DataBits, C.StopBits, Settings);
    EXPECT_EQ(Status, C.Status) << C.Baud << " " << int(C.DataBits) << " " << C.StopBits;
    // A success must match the whole resolved struct, filled-in defaults included: the 9600 row
    // passes 0 for FIFO depth and timeout and expects 1 and 1000000.
    EXPECT_EQ(Settings, C.Status == EFI_SUCCESS ? C.Resolved : Before) << C.Baud;
  }
}

// Each row lists flags that must be on and flags that must be off afterwards, as a check of the
// first alone would miss leftovers from the previous mode.
TEST(SerialSettings, TermiosForm) {
  struct Case {
    SerialSettings Settings;
    bool Flow;
    speed_t Speed;
    tcflag_t Set, Clear;
  } Cases[] = {
      {{9600, 1, 1, EvenParity, 7, TwoStopBits}, false, B9600, CS7 | PARENB | CSTOPB, PARODD | CMSPAR | CRTSCTS},
      {{115200, 1, 1, NoParity, 8, OneStopBit}, false, B115200, CS8, PARENB | CSTOPB | CRTSCTS},
      {{57600, 1, 1, OddParity, 6, OneStopBit}, true, B57600, CS6 | PARENB | PARODD | CRTSCTS, CMSPAR | CSTOPB},
      {{300, 1, 1, MarkParity, 5, OneFiveStopBits}, false, B300, PARENB | PARODD | CMSPAR | CSTOPB, CSIZE & ~CS5},
      {{1200, 1, 1, SpaceParity, 8, TwoStopBits}, false, B1200, CS8 | PARENB | CMSPAR | CSTOPB, PARODD},
  };
  for (const Case &C : Cases) {
    struct termios Mode {};
    // These flags contradict most rows: the 115200 row, for example, must lose both CSTOPB and
    // CRTSCTS.
    Mode.c_cflag = PARODD | CMSPAR | CSTOPB | CRTSCTS | CS8;  // left over from before
    SerialSettingsToTermios(C.Settings, C.Flow, Mode);
    EXPECT_EQ(cfgetospeed(&Mode), C.Speed) << C.Settings.BaudRate;
    EXPECT_EQ(cfgetispeed(&Mode), C.Speed) << C.Settings.BaudRate;
    EXPECT_EQ(Mode.c_cflag & C.Set, C.Set) << C.Settings.BaudRate;
    EXPECT_EQ(Mode.c_cflag & C.Clear, 0u) << C.Settings.BaudRate;
    // The size needs its own comparison over the full CSIZE mask. On Linux CS8 contains the bits
    // of CS7, so the Set check would pass for the 9600 row even if the old CS8 had stayed. CS5 is
    // 0 there, so the 300 row can leave it out of Set and still expect it here.
    EXPECT_EQ(Mode.c_cflag & CSIZE, C.Set & CSIZE) << C.Settings.BaudRate;
  }
}

}  // namespace
}  // namespace kapuhost
