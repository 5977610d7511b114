// Serial ports placed in the device tree: the ISA device Serial(UID) below the LPC bridge, and the
// port itself one node further, with the UART settings in its path.
#include <memory>
#include <vector>

#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/serial/HostSerial.h"
#include "platform/host/console/serial/SerialDevices.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/storage/Storage.h"
#include "platform/host/text/DevicePathText.h"

namespace kapuhost {

namespace {

// Opens host ends as serial ports and publishes them as device handles that stay listed in mPorts
// until shutdown. AddSerialPort opens the line, builds the device path, places the parent device
// and installs the protocols; ConnectSerialPorts then lets drivers bind to the listed ports.
// SerialShutdown undoes this through RemovePort. A port enters the list only after each step that
// can fail has succeeded.
std::vector<std::unique_ptr<SerialPort>> mPorts;

// LocateDevicePath moves Remaining past the part that matched, so a mere parent match leaves nodes
// over. Only a remainder that is just the end node means the whole path is in use.
bool PathTaken(const dp::Bytes &Path) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp::AsPath(Path));
  EFI_HANDLE Handle = nullptr;
  return !EFI_ERROR(devices::Boot()->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Handle)) &&
         dp::IsEndEntire(Remaining);
}

void RemovePort(SerialPort &P) {
  EFI_BOOT_SERVICES *Bs = devices::Boot();
  if (P.Handle) {
    // Drivers are disconnected while the protocols are still installed, and the line closes last.
    Bs->DisconnectController(P.Handle, nullptr, nullptr);
    PlatformBusRelease(P.Handle, P.Parent);
    devices::Uninstall(P.Handle,
                       {{&gEfiSerialIoProtocolGuid, &P.Protocol}, {&gEfiDevicePathProtocolGuid, P.DevicePath.data()}});
  }
  SerialIoClose(P);
  P.Line.Close();
}

}  // namespace

EFI_HANDLE AddSerialPort(const std::string &HostPath, std::string &Error) {
  if (!devices::Boot()) {
    Error = "no boot services";
    return nullptr;
  }
  // The installed protocols point into this heap object, so its address must hold when mPorts
  // grows.
  auto Port = std::make_unique<SerialPort>();
  SerialPort &P = *Port;
  // The index of the next entry: 0 for the first port. A failed call adds nothing, so its number
  // is used again.
  P.Uid = uint32_t(mPorts.size());
  if (!P.Line.Open(HostPath, Error)) return nullptr;
  dp::Bytes Isa = dp::Path({dp::PciRoot(0), dp::Pci(0x1F, 0), dp::Serial(P.Uid)});
  SerialIoInit(P);
  P.DevicePath =
      dp::Path({dp::PciRoot(0), dp::Pci(0x1F, 0), dp::Serial(P.Uid),
                dp::Uart(P.Mode.BaudRate, uint8_t(P.Mode.DataBits), uint8_t(P.Mode.Parity), uint8_t(P.Mode.StopBits))});
  std::string PathText = Utf16ToUtf8(DevicePathToText(dp::AsPath(P.DevicePath), false, false));
  if (PathTaken(P.DevicePath)) {
    Error = "another device has the device path " + PathText;
    SerialIoClose(P);
    return nullptr;
  }
  P.Parent = PlaceDevice(Isa, Error);
  if (!P.Parent || EFI_ERROR(devices::Install(&P.Handle, {{&gEfiDevicePathProtocolGuid, P.DevicePath.data()},
                                                          {&gEfiSerialIoProtocolGuid, &P.Protocol}}))) {
    // A reason already given by PlaceDevice is kept.
    if (Error.empty()) Error = "cannot make a handle for " + PathText;
    SerialIoClose(P);
    return nullptr;
  }
  PlatformBusAdopt(P.Handle, P.Parent, false);  // its path follows its settings
  if (P.Line.Type() == SerialLine::PseudoTerminal) {
    // NotedPseudoTerminal in the tests searches the log for this wording, so the two must change
    // together.
    devices::Note("kapu-host: serial port " + std::to_string(P.Uid) + " (" + PathText + ") is " + P.Line.Name());
  }
  TerminalDriverInstall();
  mPorts.push_back(std::move(Port));
  return mPorts.back()->Handle;
}

void ConnectSerialPorts() {
  for (auto &Port : mPorts) devices::Boot()->ConnectController(Port->Handle, nullptr, nullptr, TRUE);
}

void SerialShutdown() {
  if (!devices::Boot()) {
    mPorts.clear();
    return;
  }
  TerminalDriverUninstall();
  // Last added, first removed.
  for (auto It = mPorts.rbegin(); It != mPorts.rend(); ++It) RemovePort(**It);
  mPorts.clear();
}

}  // namespace kapuhost
