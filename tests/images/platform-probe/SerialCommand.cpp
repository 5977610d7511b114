// "serial [SECONDS]": the first serial port's path, set to 9600 baud, 7 data bits, even parity and
// 2 stop bits; its mode and path after that; a line written to it; then up to SECONDS one-second
// reads for a byte from the far end.
#include "Protocol/DevicePath.h"
#include "Protocol/SerialIo.h"
#include "library/globals/UefiGlobals.h"
#include "tests/images/platform-probe/PlatformProbe.h"

namespace {

// Looks the path up afresh on each call, so the call after SetAttributes shows the line settings
// that the UART node of the path then carries.
VOID SayPath(EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path))) ||
      EFI_ERROR(gBS->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, nullptr, reinterpret_cast<VOID **>(&ToText)))) {
    ProbeSay(u"serial: no device path text\n");
    return;
  }
  CHAR16 *Text = ToText->ConvertDevicePathToText(Path, FALSE, FALSE);
  ProbeSay(u"serial: %s\n", Text != nullptr ? Text : u"?");
  // The converter allocates the text from pool and leaves it to the caller to free.
  if (Text != nullptr) gBS->FreePool(Text);
}

}  // namespace

extern "C" EFI_STATUS ProbeSerial(const PROBE_ARGUMENTS *Arguments) {
  UINTN Seconds = 0;
  // Without an argument Seconds is 0 and the read loop at the end is skipped.
  if (Arguments->Count > 1 || !ProbeNumber(Arguments, 0, 0, &Seconds)) {
    ProbeSay(u"usage: PlatformProbe.efi serial [SECONDS]\n");
    return EFI_INVALID_PARAMETER;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiSerialIoProtocolGuid, nullptr, &Count, &Handles)) ||
      Count == 0) {
    ProbeSay(u"serial: no serial port\n");
    return EFI_NOT_FOUND;
  }
  // The handle is copied out before the array is freed. Only this first port is used; Count is
  // just printed.
  EFI_HANDLE Handle = Handles[0];
  gBS->FreePool(Handles);
  EFI_SERIAL_IO_PROTOCOL *Port = nullptr;
  gBS->HandleProtocol(Handle, &gEfiSerialIoProtocolGuid, reinterpret_cast<VOID **>(&Port));
  ProbeSay(u"serial: %lu ports\n", Count);
  SayPath(Handle);
  // The two zeroes ask for the device's default receive FIFO depth and timeout. A refusal is
  // printed and the command goes on with whatever mode the port has.
  EFI_STATUS Status = Port->SetAttributes(Port, 9600, 0, 0, EvenParity, 7, TwoStopBits);
  ProbeSay(u"serial: 9600 7 even 2: %r\n", Status);
  const EFI_SERIAL_IO_MODE *Mode = Port->Mode;
  ProbeSay(u"serial: mode %lu baud, %u bits, parity %u, stop bits %u, timeout %u\n", Mode->BaudRate, Mode->DataBits,
           Mode->Parity, Mode->StopBits, Mode->Timeout);
  SayPath(Handle);
  static const char kLine[] = "kapu serial probe\r\n";
  // Leaves out the terminator: 19 bytes are sent. Write puts the number actually written back into
  // Size, which the next line prints.
  UINTN Size = sizeof(kLine) - 1;
  Status = Port->Write(Port, &Size, const_cast<char *>(kLine));
  ProbeSay(u"serial: wrote %lu bytes: %r\n", Size, Status);
  // Each Read waits for the port's timeout, whose UEFI default is one second, so the number of
  // tries stands for seconds. The first byte received ends the command.
  for (UINTN Try = 0; Try < Seconds; Try++) {
    UINT8 Byte = 0;
    // Read changes Size to the count received, so it is set to 1 again before each try.
    Size = 1;
    if (Port->Read(Port, &Size, &Byte) == EFI_SUCCESS && Size == 1) {
      ProbeSay(u"serial: read 0x%02x\n", Byte);
      return EFI_SUCCESS;
    }
  }
  // Silence from the far end is reported but is not a failure of the command.
  if (Seconds > 0) ProbeSay(u"serial: read nothing in %lu s\n", Seconds);
  return EFI_SUCCESS;
}
