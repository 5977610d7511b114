// 16550 rules for the line settings, and their termios form.
#include "platform/host/console/serial/SerialSettings.h"

namespace kapuhost {

namespace {

// Checks requested line settings against the UART's limits and turns accepted ones into termios
// flags. kRates decides which baud rates exist: ResolveSerialSettings refuses a rate that
// SerialSpeed cannot find there, and SerialSettingsToTermios uses the same lookup to get the speed
// constant. Settings should pass through ResolveSerialSettings first, as the conversion does no
// range checks of its own.
struct Rate {
  uint64_t BaudRate;
  speed_t Speed;
};
constexpr Rate kRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

}  // namespace

bool SerialSpeed(uint64_t BaudRate, speed_t &Speed) {
  // Exact matches only: 9600 is found, 9601 is not, and Speed then keeps the caller's value.
  for (const Rate &Known : kRates) {
    if (Known.BaudRate == BaudRate) {
      Speed = Known.Speed;
      return true;
    }
  }
  return false;
}

EFI_STATUS ResolveSerialSettings(uint64_t BaudRate, uint32_t ReceiveFifoDepth, uint32_t Timeout, uint32_t Parity,
                                 uint8_t DataBits, uint32_t StopBits, SerialSettings &Settings) {
  // Defaults go in before the checks, so combinations are judged on the final values: 0 data bits
  // with 1.5 stop bits becomes 8 with 1.5 and is refused.
  SerialSettings Wanted = {
      BaudRate ? BaudRate : kSerialDefaults.BaudRate,
      ReceiveFifoDepth ? ReceiveFifoDepth : kSerialDefaults.ReceiveFifoDepth,
      Timeout ? Timeout : kSerialDefaults.Timeout,
      Parity != DefaultParity ? Parity : kSerialDefaults.Parity,
      DataBits ? DataBits : kSerialDefaults.DataBits,
      StopBits != DefaultStopBits ? StopBits : kSerialDefaults.StopBits,
  };
  speed_t Speed;
  if (!SerialSpeed(Wanted.BaudRate, Speed) || Wanted.ReceiveFifoDepth > kSerialFifoDepth ||
      Wanted.Timeout > kSerialMaxTimeout || Wanted.Parity > SpaceParity || Wanted.DataBits < 5 || Wanted.DataBits > 8 ||
      Wanted.StopBits > TwoStopBits) {
    return EFI_INVALID_PARAMETER;
  }
  // The UART's one stop-bit switch means 1.5 stop bits with 5-bit characters and 2 with the others.
  if ((Wanted.StopBits == OneFiveStopBits && Wanted.DataBits != 5) ||
      (Wanted.StopBits == TwoStopBits && Wanted.DataBits == 5)) {
    return EFI_INVALID_PARAMETER;
  }
  // Written only on success; after a refusal the caller still has its former settings.
  Settings = Wanted;
  return EFI_SUCCESS;
}

void SerialSettingsToTermios(const SerialSettings &Settings, bool HardwareFlowControl, struct termios &Mode) {
  // Stays in force when the lookup fails.
  speed_t Speed = B115200;
  SerialSpeed(Settings.BaudRate, Speed);
  cfsetispeed(&Mode, Speed);
  cfsetospeed(&Mode, Speed);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  // The old bits must go first, as the size is a multi-bit field: CS7 ORed onto a leftover CS8
  // would still read as CS8.
  Mode.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  // DataBits must be 5 to 8 here: 7 gives index 2, CS7. CLOCAL makes the terminal ignore the
  // carrier line.
  Mode.c_cflag |= kSizes[Settings.DataBits - 5] | CREAD | CLOCAL;
  switch (Settings.Parity) {
    case EvenParity:
      Mode.c_cflag |= PARENB;
      break;
    case OddParity:
      Mode.c_cflag |= PARENB | PARODD;
      break;
    // With CMSPAR the parity bit is constant, and PARODD picks 1 (mark) over 0 (space).
    case MarkParity:
      Mode.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case SpaceParity:
      Mode.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  // One flag serves both 1.5 and 2 stop bits; the character size tells them apart.
  if (Settings.StopBits != OneStopBit) Mode.c_cflag |= CSTOPB;
  if (HardwareFlowControl) Mode.c_cflag |= CRTSCTS;
}

}  // namespace kapuhost
