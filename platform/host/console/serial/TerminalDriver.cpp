// The terminal driver: on a serial port connected with a terminal-type node (or none: PC-ANSI,
// or the type the port had before), a child handle with text input and output over the port.
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>

#include "Protocol/ComponentName.h"
#include "Protocol/DriverBinding.h"
#include "Protocol/TerminalTypes.h"
#include "platform/host/console/serial/SerialDevices.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost {

namespace {

// One terminal: its text devices, and the escape sequences its output sends over the port.
struct Terminal final : TextOutSink {
  // Handle stays null until MakeTerminal installs the protocols on a new child handle, while
  // Controller is the port that child hangs from.
  EFI_HANDLE Controller = nullptr, Handle = nullptr;
  EFI_SERIAL_IO_PROTOCOL *Serial = nullptr;
  TerminalType Type = TerminalType::PcAnsi;
  // The installed device path interface points straight into this buffer, so it must not be
  // resized or reassigned while the child exists.
  dp::Bytes DevicePath;
  TextOutDevice Out;
  TextInDevice In;

  // Succeeds only when the port took every byte, so a short write counts as a failure even if its
  // status is good. Empty text, such as a string whose characters TerminalText all dropped,
  // succeeds without touching the port.
  bool Send(const std::string &Bytes) {
    UINTN Size = Bytes.size();
    if (Size == 0) return true;
    EFI_STATUS Status = Serial->Write(Serial, &Size, const_cast<char *>(Bytes.data()));
    return !EFI_ERROR(Status) && Size == Bytes.size();
  }
  // A TTY terminal gets plain text only: colour, cursor and clear requests are dropped without any
  // error, and just Text reaches the port.
  bool Escapes() const { return Type != TerminalType::Tty; }
  bool Text(std::u16string_view Text) override { return Send(TerminalText(Type, Text)); }
  void Attribute(uint8_t Attribute) override {
    if (Escapes()) Send(TerminalAttribute(Attribute));
  }
  void Cursor(unsigned Column, unsigned Row) override {
    // Callers count from zero with the column first, the sequence counts from one with the row
    // first: column 3, row 2 becomes ESC[3;4H.
    if (Escapes()) Send("\x1b[" + std::to_string(Row + 1) + ";" + std::to_string(Column + 1) + "H");
  }
  void CursorVisible(bool Visible) override {
    if (Escapes()) Send(Visible ? "\x1b[?25h" : "\x1b[?25l");
  }
  void Clear(uint8_t Attribute) override {
    // The attribute goes first so that terminals which erase with the current background fill the
    // screen in the new colour. The cursor is sent home separately because ESC[2J need not move
    // it.
    if (Escapes()) Send(TerminalAttribute(Attribute) + "\x1b[2J\x1b[1;1H");
  }
};

struct Driver {
  EFI_DRIVER_BINDING_PROTOCOL Binding;
  EFI_COMPONENT_NAME2_PROTOCOL Names;
  EFI_HANDLE Handle = nullptr;
  // Held by pointer because the sink and the installed protocols point into each Terminal; its
  // address must not change when the vector grows.
  std::vector<std::unique_ptr<Terminal>> Terminals;
  std::map<EFI_HANDLE, TerminalType> Types;  // the type each port was last connected with
};

// Null except between TerminalDriverInstall and TerminalDriverUninstall. Find and MakeTerminal use
// it unchecked, so they may run only in that time.
std::unique_ptr<Driver> mDriver;

// The bytes the port has now, reading one at a time while it says more are there (a longer read
// would wait out the port's timeout); waits up to WaitMs of the host clock for the first.
std::string ReadPort(EFI_SERIAL_IO_PROTOCOL *Serial, int WaitMs) {
  std::string Bytes;
  auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
  for (;;) {
    UINT32 Control = 0;
    // The cap of 256 bytes bounds one call when the far end keeps sending; what is left stays in
    // the port for the next call.
    while (Bytes.size() < 256 && !EFI_ERROR(Serial->GetControl(Serial, &Control)) &&
           !(Control & EFI_SERIAL_INPUT_BUFFER_EMPTY)) {
      uint8_t Byte = 0;
      UINTN Size = 1;
      // This leaves the inner loop only. Bytes already read are returned below, and with none the
      // wait goes on until its time is up.
      if (Serial->Read(Serial, &Size, &Byte) != EFI_SUCCESS || Size != 1) break;
      Bytes += char(Byte);
    }
    // With WaitMs 0 the deadline has already come, so the port is polled once and an empty string
    // means nothing was there.
    if (!Bytes.empty() || std::chrono::steady_clock::now() >= Until) return Bytes;
    usleep(1000);
  }
}

// Gives nullptr for a handle that is not one of this driver's children. The result may belong to
// another port, so callers also compare Controller.
Terminal *Find(EFI_HANDLE Child) {
  for (auto &T : mDriver->Terminals) {
    if (T->Handle == Child) return T.get();
  }
  return nullptr;
}

EFI_STATUS EFIAPI TerminalSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                    EFI_DEVICE_PATH_PROTOCOL *Remaining) {
  TerminalType Type;
  // No node and an end node both pass, and Type is only scratch here; TerminalStart works out the
  // real type again.
  if (Remaining && !dp::IsEndEntire(Remaining) && !TerminalTypeOfNode(Remaining, Type)) return EFI_UNSUPPORTED;
  EFI_BOOT_SERVICES *Bs = devices::Boot();
  VOID *Interface = nullptr;
  // The child's path is built from the port's, so a port without one is refused. A test open
  // leaves no record and needs no close.
  if (EFI_ERROR(Bs->OpenProtocol(Controller, &gEfiDevicePathProtocolGuid, nullptr, This->DriverBindingHandle,
                                 Controller, EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    return EFI_UNSUPPORTED;
  }
  // Opening by driver is the real test: it fails when a driver already holds the port. A
  // successful open is closed again at once, because TerminalStart makes its own and would
  // otherwise collide with this one.
  EFI_STATUS Status = Bs->OpenProtocol(Controller, &gEfiSerialIoProtocolGuid, &Interface, This->DriverBindingHandle,
                                       Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) return Status == EFI_UNSUPPORTED ? EFI_UNSUPPORTED : Status;
  Bs->CloseProtocol(Controller, &gEfiSerialIoProtocolGuid, This->DriverBindingHandle, Controller);
  return EFI_SUCCESS;
}

// Expects the port to be open by driver already. The new record joins mDriver only once its
// protocols are installed; on failure it is freed here and the caller closes the port.
EFI_STATUS MakeTerminal(EFI_HANDLE Controller, EFI_SERIAL_IO_PROTOCOL *Serial, const EFI_DEVICE_PATH_PROTOCOL *Parent,
                        TerminalType Type) {
  auto T = std::make_unique<Terminal>();
  T->Controller = Controller;
  T->Serial = Serial;
  T->Type = Type;
  size_t ParentSize = dp::PathSize(Parent);
  const auto *Bytes = reinterpret_cast<const uint8_t *>(Parent);
  // Copies the port's path without its end node, then adds the terminal type node and a new end
  // node. Parent must not have size 0, or the subtraction would wrap; TerminalStart checks this.
  T->DevicePath.assign(Bytes, Bytes + (ParentSize - END_DEVICE_PATH_LENGTH));
  dp::Bytes Node = dp::Vendor(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, TerminalTypeGuid(Type));
  dp::Bytes End = dp::Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE);
  T->DevicePath.insert(T->DevicePath.end(), Node.begin(), Node.end());
  T->DevicePath.insert(T->DevicePath.end(), End.begin(), End.end());
  TextOutInit(T->Out, {{80, 25, true}, {80, 50, true}, {100, 31, true}});
  // A raw pointer to the record. It stays valid when T is moved into the list below, since that
  // moves the owner and not the object.
  T->Out.Sink = T.get();
  // With this decoder ESC followed by a character can be a function key: ESC 1 reads as F1, where
  // the other types read Alt-1.
  if (Type == TerminalType::Vt100Plus || Type == TerminalType::VtUtf8) T->In.Decoder = TerminalKeyDecoder(true);
  // The reader keeps the port's interface pointer, so input must be closed before that interface
  // goes away.
  T->In.ReadBytes = [Serial](int WaitMs) { return ReadPort(Serial, WaitMs); };
  TextInInit(T->In);
  EFI_STATUS Status = devices::Install(&T->Handle, {{&gEfiDevicePathProtocolGuid, T->DevicePath.data()},
                                                    {&gEfiSimpleTextInProtocolGuid, &T->In.Protocol},
                                                    {&gEfiSimpleTextInputExProtocolGuid, &T->In.ProtocolEx},
                                                    {&gEfiSimpleTextOutProtocolGuid, &T->Out.Protocol}});
  if (EFI_ERROR(Status)) {
    TextInClose(T->In);
    TextOutClose(T->Out);
    return Status;
  }
  VOID *Interface = nullptr;
  // Records the child as a user of the port. This is how DisconnectController finds it and hands
  // it to TerminalStop.
  devices::Boot()->OpenProtocol(Controller, &gEfiSerialIoProtocolGuid, &Interface, mDriver->Handle, T->Handle,
                                EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  mDriver->Terminals.push_back(std::move(T));
  return EFI_SUCCESS;
}

// On success both protocols stay open by driver until TerminalStop is called with no children;
// each failure path closes what was opened.
EFI_STATUS EFIAPI TerminalStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                EFI_DEVICE_PATH_PROTOCOL *Remaining) {
  EFI_BOOT_SERVICES *Bs = devices::Boot();
  EFI_HANDLE Agent = This->DriverBindingHandle;
  EFI_SERIAL_IO_PROTOCOL *Serial = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Parent = nullptr;
  EFI_STATUS Status = Bs->OpenProtocol(Controller, &gEfiSerialIoProtocolGuid, reinterpret_cast<VOID **>(&Serial), Agent,
                                       Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) return Status;
  // The path too, so that a port whose settings change (a new UART node) gets its terminal again.
  Status = Bs->OpenProtocol(Controller, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Parent), Agent,
                            Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  // A path of size 0 was opened successfully, so it needs its own close, and its good status has
  // to be turned into an error.
  if (EFI_ERROR(Status) || dp::PathSize(Parent) == 0) {
    if (!EFI_ERROR(Status)) Bs->CloseProtocol(Controller, &gEfiDevicePathProtocolGuid, Agent, Controller);
    Bs->CloseProtocol(Controller, &gEfiSerialIoProtocolGuid, Agent, Controller);
    return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
  }
  auto Known = mDriver->Types.find(Controller);
  // The node decides first, then the type remembered for this port, then PC-ANSI.
  // TerminalTypeOfNode writes Type only on a match, so a port last used as VT-100 and now
  // connected without a node is VT-100 again.
  TerminalType Type = Known != mDriver->Types.end() ? Known->second : TerminalType::PcAnsi;
  TerminalTypeOfNode(Remaining, Type);
  // Stored even when no terminal follows, and kept after a stop: TerminalDriverUninstall walks
  // this map to find the ports to disconnect.
  mDriver->Types[Controller] = Type;
  if (Remaining && dp::IsEndEntire(Remaining)) return EFI_SUCCESS;  // the port only, no terminal yet
  Status = MakeTerminal(Controller, Serial, Parent, Type);
  if (EFI_ERROR(Status)) {
    Bs->CloseProtocol(Controller, &gEfiDevicePathProtocolGuid, Agent, Controller);
    Bs->CloseProtocol(Controller, &gEfiSerialIoProtocolGuid, Agent, Controller);
  }
  return Status;
}

// DisconnectController calls this first with the children to stop, then with Count 0 to release
// the port itself.
EFI_STATUS EFIAPI TerminalStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Count,
                               EFI_HANDLE *Children) {
  EFI_BOOT_SERVICES *Bs = devices::Boot();
  EFI_HANDLE Agent = This->DriverBindingHandle;
  if (Count == 0) {
    Bs->CloseProtocol(Controller, &gEfiDevicePathProtocolGuid, Agent, Controller);
    Bs->CloseProtocol(Controller, &gEfiSerialIoProtocolGuid, Agent, Controller);
    return EFI_SUCCESS;
  }
  bool AllStopped = true;
  for (UINTN Index = 0; Index < Count; Index++) {
    Terminal *T = Find(Children[Index]);
    // A handle that is no terminal of this port is passed over and does not count as a failure.
    if (!T || T->Controller != Controller) continue;
    Bs->CloseProtocol(Controller, &gEfiSerialIoProtocolGuid, Agent, T->Handle);
    // The reverse of the order they were installed in. With the device path last, the handle still
    // carries a protocol whenever an earlier removal fails.
    std::pair<const EFI_GUID *, void *> Protocols[] = {{&gEfiSimpleTextOutProtocolGuid, &T->Out.Protocol},
                                                       {&gEfiSimpleTextInputExProtocolGuid, &T->In.ProtocolEx},
                                                       {&gEfiSimpleTextInProtocolGuid, &T->In.Protocol},
                                                       {&gEfiDevicePathProtocolGuid, T->DevicePath.data()}};
    size_t Removed = 0;
    for (const auto &[Protocol, Interface] : Protocols) {
      // Stopping at the first refusal makes Removed the number of leading entries taken off, which
      // is what the code below has to put back.
      if (EFI_ERROR(Bs->UninstallProtocolInterface(T->Handle, Protocol, Interface))) break;
      Removed++;
    }
    if (Removed != std::size(Protocols)) {
      // Someone holds the terminal: put back what was taken and keep it.
      for (size_t Back = Removed; Back-- > 0;) {
        // With Removed 2, entry 1 goes back and then entry 0, on the same handle.
        Bs->InstallProtocolInterface(&T->Handle, Protocols[Back].first, EFI_NATIVE_INTERFACE, Protocols[Back].second);
      }
      VOID *Interface = nullptr;
      // Renews the child's record on the port, closed before the removal began, so that a later
      // disconnect finds the terminal again.
      Bs->OpenProtocol(Controller, &gEfiSerialIoProtocolGuid, &Interface, Agent, T->Handle,
                       EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
      AllStopped = false;
      continue;
    }
    // Only after all four protocols are gone, because their interfaces live inside this record.
    // The erase below frees it, and T must not be used after that.
    TextInClose(T->In);
    TextOutClose(T->Out);
    std::erase_if(mDriver->Terminals, [T](const std::unique_ptr<Terminal> &Each) { return Each.get() == T; });
  }
  return AllStopped ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

// Compares two letters only, so "en" and "en-US" both match. An empty string fails at its
// terminator and is not read further.
bool English(const CHAR8 *Language) { return Language && Language[0] == 'e' && Language[1] == 'n'; }

EFI_STATUS EFIAPI TerminalDriverName(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name) {
  if (!Language || !Name) return EFI_INVALID_PARAMETER;
  if (!English(Language)) return EFI_UNSUPPORTED;
  *Name = const_cast<CHAR16 *>(u"Kapu Terminal Driver");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TerminalControllerName(EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                         CHAR8 *Language, CHAR16 **Name) {
  if (!Language || !Name || !Controller) return EFI_INVALID_PARAMETER;
  if (!English(Language)) return EFI_UNSUPPORTED;
  // Without a child the question is about the port itself, which this driver does not name, so the
  // answer is unsupported.
  Terminal *T = Child ? Find(Child) : nullptr;
  if (!T || T->Controller != Controller) return EFI_UNSUPPORTED;
  *Name = const_cast<CHAR16 *>(TerminalTypeName(T->Type));
  return EFI_SUCCESS;
}

}  // namespace

void TerminalDriverInstall() {
  // A second call changes nothing, and neither does one made before the boot services exist.
  if (mDriver || !devices::Boot()) return;
  mDriver = std::make_unique<Driver>();
  Driver &D = *mDriver;
  D.Binding = {TerminalSupported, TerminalStart, TerminalStop, 0x10, nullptr, nullptr};
  D.Names = {TerminalDriverName, TerminalControllerName, const_cast<CHAR8 *>("en")};
  // D.Handle is null, so the install creates the handle; the two handle fields of the binding can
  // be filled in only afterwards.
  if (EFI_ERROR(devices::Install(
          &D.Handle, {{&gEfiDriverBindingProtocolGuid, &D.Binding}, {&gEfiComponentName2ProtocolGuid, &D.Names}}))) {
    mDriver.reset();
    return;
  }
  // No image of its own: the binding's handle stands for it.
  D.Binding.ImageHandle = D.Binding.DriverBindingHandle = D.Handle;
}

void TerminalDriverUninstall() {
  if (!mDriver) return;
  Driver &D = *mDriver;
  // Must come before the binding is uninstalled, since it works by calling TerminalStop through
  // it. TerminalStop leaves Types alone, so the loop may go on over it.
  for (const auto &[Port, Type] : D.Types) devices::Boot()->DisconnectController(Port, D.Handle, nullptr);
  devices::Uninstall(D.Handle,
                     {{&gEfiComponentName2ProtocolGuid, &D.Names}, {&gEfiDriverBindingProtocolGuid, &D.Binding}});
  for (auto &T : D.Terminals) {  // still held by someone: their records go with the tables
    TextInClose(T->In);
    TextOutClose(T->Out);
  }
  mDriver.reset();
}

// Returns copies in the order the terminals were made, or an empty list when the driver is not
// installed.
std::vector<dp::Bytes> TerminalDevicePaths() {
  std::vector<dp::Bytes> Paths;
  if (mDriver) {
    for (auto &T : mDriver->Terminals) Paths.push_back(T->DevicePath);
  }
  return Paths;
}

}  // namespace kapuhost
