// Serial I/O over a host line: settings checked like a 16550's and applied to a host terminal,
// the UART node of the port's path kept in step, loopback, control lines, timed transfers.
#include <algorithm>

#include "platform/host/console/serial/SerialDevices.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost {

namespace {

// Ports open now, found by the protocol pointer a caller passes in. SerialIoInit adds a port and
// fills its function table, each protocol function looks its port up here first and answers
// EFI_INVALID_PARAMETER without one, and SerialIoClose takes it out. Data goes to the host line,
// or to the port's Looped queue while a loopback bit is set. New settings go to the line first,
// then into Mode and last into the device path.
devices::LiveRecords<SerialPort> mPorts;

constexpr uint32_t kSettableControl = EFI_SERIAL_DATA_TERMINAL_READY | EFI_SERIAL_REQUEST_TO_SEND |
                                      EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE | EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE |
                                      EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE;
constexpr uint32_t kLoopback = EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE | EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE;
// Mode.ControlMask reports these bits: the settable ones and the status bits that only GetControl
// returns. SetControl checks against kSettableControl instead.
constexpr uint32_t kControlMask = kSettableControl | EFI_SERIAL_CLEAR_TO_SEND | EFI_SERIAL_DATA_SET_READY |
                                  EFI_SERIAL_RING_INDICATE | EFI_SERIAL_CARRIER_DETECT | EFI_SERIAL_INPUT_BUFFER_EMPTY |
                                  EFI_SERIAL_OUTPUT_BUFFER_EMPTY;

// The protocol is the first member of its port.
SerialPort *Port(EFI_SERIAL_IO_PROTOCOL *This) { return mPorts.Find(This); }

SerialSettings SettingsOf(const EFI_SERIAL_IO_MODE &Mode) {
  return {Mode.BaudRate, Mode.ReceiveFifoDepth, Mode.Timeout, Mode.Parity, uint8_t(Mode.DataBits), Mode.StopBits};
}

bool ApplyToLine(SerialPort &P, const SerialSettings &Settings) {
  return P.Line.Apply(Settings, (P.Control & EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE) != 0);
}

// The port's path with its last node, Uart(...), stating Settings; reinstalled when it changed, so
// drivers on the port see the new path (the terminal driver starts again on it).
void UpdateUartNode(SerialPort &P, const SerialSettings &Settings) {
  // Counts back from the end, so the path must end with one UART node and the end node. For
  // PciRoot/Pci/Serial/Uart that is 53 - 4 - 19 = 30, which keeps the 12 + 6 + 12 bytes of the
  // nodes above.
  size_t UartAt = P.DevicePath.size() - END_DEVICE_PATH_LENGTH - sizeof(UART_DEVICE_PATH);
  dp::Bytes Path(P.DevicePath.begin(), P.DevicePath.begin() + std::ptrdiff_t(UartAt));
  dp::Bytes Uart = dp::Uart(Settings.BaudRate, Settings.DataBits, uint8_t(Settings.Parity), uint8_t(Settings.StopBits));
  dp::Bytes End = dp::Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE);
  Path.insert(Path.end(), Uart.begin(), Uart.end());
  Path.insert(Path.end(), End.begin(), End.end());
  if (Path == P.DevicePath) return;
  // Without a handle or boot services there is no interface to reinstall, so replacing the bytes
  // is enough.
  if (!P.Handle || !devices::Boot()) {
    P.DevicePath = Path;
    return;
  }
  P.DevicePath.swap(Path);  // the new bytes in place before the drivers look at them
  // Swapping vectors keeps their buffers: Path.data() is now the pointer installed before, by
  // which the old interface is found. Those old bytes must live until the call returns.
  EFI_STATUS Status = devices::Boot()->ReinstallProtocolInterface(P.Handle, &gEfiDevicePathProtocolGuid, Path.data(),
                                                                  P.DevicePath.data());
  if (EFI_ERROR(Status)) {
    // Swap back so that DevicePath owns the buffer still installed on the handle; otherwise it
    // would be freed with Path.
    P.DevicePath.swap(Path);
    devices::Note("serial port " + std::to_string(P.Uid) + ": the device path could not be updated");
  }
}

EFI_STATUS EFIAPI SerialReset(EFI_SERIAL_IO_PROTOCOL *This) {
  SerialPort *P = Port(This);
  if (!P) return EFI_INVALID_PARAMETER;
  // Control is cleared first because ApplyToLine reads the flow control bit from it. Mode is kept,
  // so a port set to 9600 baud is still at 9600 after a reset.
  P->Control = 0;
  P->Looped.clear();
  P->Line.DropInput();
  P->Line.SetLines(false, false);
  return ApplyToLine(*P, SettingsOf(P->Mode)) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI SerialSetAttributes(EFI_SERIAL_IO_PROTOCOL *This, UINT64 BaudRate, UINT32 ReceiveFifoDepth,
                                      UINT32 Timeout, EFI_PARITY_TYPE Parity, UINT8 DataBits,
                                      EFI_STOP_BITS_TYPE StopBits) {
  SerialPort *P = Port(This);
  if (!P) return EFI_INVALID_PARAMETER;
  SerialSettings Settings;
  EFI_STATUS Status = ResolveSerialSettings(BaudRate, ReceiveFifoDepth, Timeout, Parity, DataBits, StopBits, Settings);
  if (EFI_ERROR(Status)) return Status;
  // The line is tried before Mode is touched, so a failure here leaves Mode and the path at the
  // old settings.
  if (!ApplyToLine(*P, Settings)) return EFI_DEVICE_ERROR;
  P->Mode.BaudRate = Settings.BaudRate;
  P->Mode.ReceiveFifoDepth = Settings.ReceiveFifoDepth;
  P->Mode.Timeout = Settings.Timeout;
  P->Mode.Parity = Settings.Parity;
  P->Mode.DataBits = Settings.DataBits;
  P->Mode.StopBits = Settings.StopBits;
  UpdateUartNode(*P, Settings);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SerialSetControl(EFI_SERIAL_IO_PROTOCOL *This, UINT32 Control) {
  SerialPort *P = Port(This);
  if (!P) return EFI_INVALID_PARAMETER;
  if (Control & ~kSettableControl) return EFI_UNSUPPORTED;
  // The exclusive or leaves the bits that differ, so the settings are applied again only when flow
  // control was switched, not on a change of DTR or RTS alone.
  bool FlowChanged = ((P->Control ^ Control) & EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE) != 0;
  P->Control = Control;
  // Without this, bytes left over from one loopback session would be read in the next one.
  if (!(Control & kLoopback)) P->Looped.clear();
  P->Line.SetLines(Control & EFI_SERIAL_DATA_TERMINAL_READY, Control & EFI_SERIAL_REQUEST_TO_SEND);
  if (FlowChanged && !ApplyToLine(*P, SettingsOf(P->Mode))) return EFI_DEVICE_ERROR;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SerialGetControl(EFI_SERIAL_IO_PROTOCOL *This, UINT32 *Control) {
  SerialPort *P = Port(This);
  if (!P || !Control) return EFI_INVALID_PARAMETER;
  uint32_t Bits = P->Control | EFI_SERIAL_OUTPUT_BUFFER_EMPTY;
  if (P->Control & kLoopback) {
    // The port's own output lines drive its inputs.
    if (P->Control & EFI_SERIAL_REQUEST_TO_SEND) Bits |= EFI_SERIAL_CLEAR_TO_SEND;
    if (P->Control & EFI_SERIAL_DATA_TERMINAL_READY) Bits |= EFI_SERIAL_DATA_SET_READY | EFI_SERIAL_CARRIER_DETECT;
    if (P->Looped.empty()) Bits |= EFI_SERIAL_INPUT_BUFFER_EMPTY;
  } else {
    Bits |= P->Line.ModemLines();
    if (!P->Line.InputWaiting()) Bits |= EFI_SERIAL_INPUT_BUFFER_EMPTY;
  }
  *Control = Bits;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SerialWrite(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  SerialPort *P = Port(This);
  if (!P || !BufferSize || (*BufferSize && !Buffer)) return EFI_INVALID_PARAMETER;
  const auto *Bytes = static_cast<const uint8_t *>(Buffer);
  // The queue takes the whole buffer at once, so BufferSize stays as the caller set it and no
  // timeout can happen.
  if (P->Control & kLoopback) {
    P->Looped.insert(P->Looped.end(), Bytes, Bytes + *BufferSize);
    return EFI_SUCCESS;
  }
  size_t Wanted = *BufferSize;
  *BufferSize = P->Line.Write(Bytes, Wanted, P->Mode.Timeout);
  // A part written is reported as a timeout, with BufferSize telling how far it got.
  return *BufferSize == Wanted ? EFI_SUCCESS : EFI_TIMEOUT;
}

EFI_STATUS EFIAPI SerialRead(EFI_SERIAL_IO_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  SerialPort *P = Port(This);
  if (!P || !BufferSize || (*BufferSize && !Buffer)) return EFI_INVALID_PARAMETER;
  auto *Bytes = static_cast<uint8_t *>(Buffer);
  size_t Wanted = *BufferSize;
  if (P->Control & kLoopback) {
    // Nothing else can loop bytes back while the caller waits: what is there is all there is.
    size_t Count = std::min(Wanted, P->Looped.size());
    std::copy_n(P->Looped.begin(), Count, Bytes);
    // With 3 bytes wanted and 2 looped, Count is 2: both leave the queue, BufferSize becomes 2 and
    // the result is EFI_TIMEOUT without any waiting.
    P->Looped.erase(P->Looped.begin(), P->Looped.begin() + std::ptrdiff_t(Count));
    *BufferSize = Count;
  } else {
    *BufferSize = P->Line.Read(Bytes, Wanted, P->Mode.Timeout);
  }
  return *BufferSize == Wanted ? EFI_SUCCESS : EFI_TIMEOUT;
}

}  // namespace

void SerialIoInit(SerialPort &P) {
  mPorts.Add(&P);
  P.Protocol = {};
  P.Protocol.Revision = EFI_SERIAL_IO_PROTOCOL_REVISION1p1;
  P.Protocol.Reset = SerialReset;
  P.Protocol.SetAttributes = SerialSetAttributes;
  P.Protocol.SetControl = SerialSetControl;
  P.Protocol.GetControl = SerialGetControl;
  P.Protocol.Write = SerialWrite;
  P.Protocol.Read = SerialRead;
  // Points into the port itself, as does the entry in mPorts, so a port must not move in memory
  // between SerialIoInit and SerialIoClose.
  P.Protocol.Mode = &P.Mode;
  P.Protocol.DeviceTypeGuid = nullptr;
  // The values are given by position in the member order of EFI_SERIAL_IO_MODE, which differs from
  // that of SerialSettings in SettingsOf.
  P.Mode = {kControlMask,
            kSerialDefaults.Timeout,
            kSerialDefaults.BaudRate,
            kSerialDefaults.ReceiveFifoDepth,
            kSerialDefaults.DataBits,
            kSerialDefaults.Parity,
            kSerialDefaults.StopBits};
  ApplyToLine(P, kSerialDefaults);
}

void SerialIoClose(SerialPort &P) { mPorts.Remove(&P); }

}  // namespace kapuhost
