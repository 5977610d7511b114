// The Driver1 commands through the runner, over a small driver model the test installs in
// kapu-host's handle database: a bus driver that makes one child on each root it starts on, and
// a device driver with configuration and diagnostics (version 2 only) on those children.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Protocol/ComponentName.h"
#include "Protocol/DriverBinding.h"
#include "Protocol/DriverConfiguration.h"
#include "Protocol/DriverDiagnostics.h"
#include "shell/commands/drivers-handles/driver1/DrvCfgInternal.h"
#include "shell/commands/script-files-config-network/level2/FileCommandsTestSupport.h"
#include "shell/core/handle-parsing/HandleParsing.h"

namespace filecommandstest {
namespace {

using testsupport::Narrow;

// VenHw(<guid>) and VenHw(<guid>)/Ctrl(0x0), each with its end node.
struct ROOT_PATH {
  // Byte arrays leave no padding between the nodes, which matters because a device path is read as
  // one continuous run of bytes.
  UINT8 Vendor[20];
  UINT8 End[4];
};
struct CHILD_PATH {
  // The child path repeats its root's vendor node and adds a controller node, so the root's path
  // is a prefix of it.
  UINT8 Vendor[20];
  UINT8 Controller[8];
  UINT8 End[4];
};
// AddRoot replaces the last byte with the root's own number, so two roots get different paths.
constexpr UINT8 kVendorNode[20] = {1,    4,    20,   0,    0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                   0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};

const EFI_GUID kRootProtocol = shelltest::TestGuid(0x51);   // on each root; the bus driver opens it
const EFI_GUID kChildProtocol = shelltest::TestGuid(0x52);  // on each child; the device driver opens it

// The fixture supplies the driver model that the commands act on. The driver callbacks are static
// because the boot services call them as plain functions; they reach the running test through
// Current(). Connecting root A makes BusStart create a child, on which DeviceStart can then run,
// and each successful start and each stop adds a line to Log. Tests compare Log with the order of
// events they expect and compare the command output with handle numbers taken from the live
// handles.
class Driver1CommandsTest : public FileCommandsTest {
 protected:
  struct ROOT {
    // Null means the root was never added; TearDown skips such a root.
    EFI_HANDLE Handle = nullptr;
    ROOT_PATH Path{};
    // BusStart sets this and BusStop clears it, so tests also use it to see whether the bus driver
    // is running.
    EFI_HANDLE Child = nullptr;
    CHILD_PATH ChildPath{};
    // The address of this field serves as the interface pointer for both test protocols; the value
    // itself is not used.
    UINT32 Marker = 0;
  };

  void SetUp() override {
    // The handle numbers, names and strings of an earlier bed are not this one's.
    shelltest::ForgetHandleParsingState();
    FileCommandsTest::SetUp();
    // The callbacks dereference Current(), so it is set before a driver is installed that could be
    // called.
    Current() = this;
    // The numbers 0x10 and 0x20 are the driver versions that the reports must show. The last two
    // fields are filled in once the driver's handle exists.
    BusBinding = {BusSupported, BusStart, BusStop, 0x10, nullptr, nullptr};
    DeviceBinding = {DeviceSupported, DeviceStart, DeviceStop, 0x20, nullptr, nullptr};
    BusNames = {DriverName, ControllerName, (CHAR8 *)"en-US"};
    DeviceNames = {DriverName, ControllerName, (CHAR8 *)"en-US"};
    Configuration = {SetOptions, OptionsValid, ForceDefaults, (CHAR8 *)"en-US"};
    Diagnostics = {RunDiagnostics, (CHAR8 *)"en-US"};
    // Bus is null at this point, so the call creates a new handle and stores it there.
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&Bus, &gEfiDriverBindingProtocolGuid, &BusBinding,
                                                     &gEfiComponentName2ProtocolGuid, &BusNames, nullptr),
              EFI_SUCCESS);
    // The start functions pass DriverBindingHandle as the agent when opening protocols, so it must
    // be set before the first connect; otherwise the opens would not be recorded under this
    // driver.
    BusBinding.ImageHandle = BusBinding.DriverBindingHandle = Bus;
    // Configuration and diagnostics are installed under their version 2 GUIDs alone. The drvdiag
    // test relies on the first version being absent.
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&Device, &gEfiDriverBindingProtocolGuid, &DeviceBinding,
                                                     &gEfiComponentName2ProtocolGuid, &DeviceNames,
                                                     &gEfiDriverConfiguration2ProtocolGuid, &Configuration,
                                                     &gEfiDriverDiagnostics2ProtocolGuid, &Diagnostics, nullptr),
              EFI_SUCCESS);
    DeviceBinding.ImageHandle = DeviceBinding.DriverBindingHandle = Device;
    // Just one root is present at the start. B keeps a null handle until a test adds it.
    AddRoot(&A, 0xA);
    // openinfo shows named protocols only.
    InitHandleParsingStrings();
    AddGuidName(&kRootProtocol, u"KapuTestRoot");
    AddGuidName(&kChildProtocol, u"KapuTestChild");
    // The first lines number every handle and add the GUID names' strings, which stay.
    Bed.Run(u"dh -d -v");
    Bed.Run(u"devtree");
  }
  void TearDown() override {
    // Disconnecting comes first, so the drivers close their opens and the child disappears before
    // the root's protocols are removed.
    for (ROOT *Root : {&A, &B}) {
      if (Root->Handle != nullptr) {
        gBS->DisconnectController(Root->Handle, nullptr, nullptr);
        gBS->UninstallMultipleProtocolInterfaces(Root->Handle, &gEfiDevicePathProtocolGuid, &Root->Path, &kRootProtocol,
                                                 &Root->Marker, nullptr);
      }
    }
    // The drivers go after the roots, because disconnecting a root still calls their stop
    // functions.
    gBS->UninstallMultipleProtocolInterfaces(Bus, &gEfiDriverBindingProtocolGuid, &BusBinding,
                                             &gEfiComponentName2ProtocolGuid, &BusNames, nullptr);
    gBS->UninstallMultipleProtocolInterfaces(Device, &gEfiDriverBindingProtocolGuid, &DeviceBinding,
                                             &gEfiComponentName2ProtocolGuid, &DeviceNames,
                                             &gEfiDriverConfiguration2ProtocolGuid, &Configuration,
                                             &gEfiDriverDiagnostics2ProtocolGuid, &Diagnostics, nullptr);
    // This is cleared only after the last call that could reach a driver callback.
    Current() = nullptr;
    FileCommandsTest::TearDown();
    shelltest::ForgetHandleParsingState();
  }

  // Root->Handle must be null on entry so that a new handle is created. An assertion that fails in
  // here leaves this helper but not the test that called it.
  void AddRoot(ROOT *Root, UINT8 Id) {
    std::memcpy(Root->Path.Vendor, kVendorNode, sizeof(kVendorNode));
    // This is the last byte of the vendor GUID, so Id 0xB gives a path whose text ends in 0B.
    Root->Path.Vendor[19] = Id;
    const UINT8 End[4] = {0x7F, 0xFF, 4, 0};
    std::memcpy(Root->Path.End, End, 4);
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&Root->Handle, &gEfiDevicePathProtocolGuid, &Root->Path,
                                                     &kRootProtocol, &Root->Marker, nullptr),
              EFI_SUCCESS);
  }

  // Handle numbers as the commands show and take them.
  static std::string Number(EFI_HANDLE Handle) {
    char Text[16];
    // At least two digits are written: 5 becomes "05", 0x1F becomes "1F" and 0x123 becomes "123".
    std::snprintf(Text, sizeof(Text), "%02X", (unsigned)IndexFromHandle(Handle));
    return Text;
  }
  static std::u16string Word(EFI_HANDLE Handle) { return testsupport::Wide(Number(Handle).c_str()); }

  // Runs a line that changes nothing twice: the first run numbers handles made since and
  // fetches names the handle-parsing library keeps; the second must leave the pool as it was.
  std::string Run(const std::u16string &Line) {
    Bed.Run(Line);
    // The checked run is the second one, and the text returned below is read after it.
    RunWithoutLeak(Line);
    return Bed.Output();
  }
  // A line that makes handles: the handle index grows by them, so the pool is not compared.
  std::string RunGrowing(const std::u16string &Line) {
    Bed.Run(Line);
    return Bed.Output();
  }
  void ExpectHas(const std::string &Output, const std::vector<std::string> &Parts) {
    // Each part must occur somewhere in the output; their order is not checked.
    for (const std::string &Part : Parts) {
      EXPECT_NE(Output.find(Part), std::string::npos) << "missing: " << Part << "\nin:\n" << Output;
    }
  }

  // ---- the bus driver: one child per root, opened BY_CHILD_CONTROLLER
  static ROOT *RootOf(EFI_HANDLE Controller) {
    // A root that has not been added has a null handle, so it does not match a real controller.
    // Children and other handles yield null.
    for (ROOT *Root : {&Current()->A, &Current()->B}) {
      if (Root->Handle == Controller) return Root;
    }
    return nullptr;
  }
  static EFI_STATUS EFIAPI BusSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                        EFI_DEVICE_PATH_PROTOCOL *Remaining) {
    // Refusing everything but the roots keeps the bus driver off its own children during a
    // recursive connect.
    return RootOf(Controller) != nullptr ? EFI_SUCCESS : EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI BusStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                    EFI_DEVICE_PATH_PROTOCOL *Remaining) {
    // Root is used below without a null check, relying on BusSupported having accepted this
    // controller first.
    ROOT *Root = RootOf(Controller);
    VOID *Interface = nullptr;
    // This open claims the root for the driver. If the root is already claimed it fails here,
    // before a second child could be made.
    EFI_STATUS Status = gBS->OpenProtocol(Controller, &kRootProtocol, &Interface, This->DriverBindingHandle, Controller,
                                          EFI_OPEN_PROTOCOL_BY_DRIVER);
    if (EFI_ERROR(Status)) return Status;
    std::memcpy(Root->ChildPath.Vendor, Root->Path.Vendor, 20);
    const UINT8 Ctrl[8] = {1, 5, 8, 0, 0, 0, 0, 0};
    std::memcpy(Root->ChildPath.Controller, Ctrl, 8);
    const UINT8 End[4] = {0x7F, 0xFF, 4, 0};
    std::memcpy(Root->ChildPath.End, End, 4);
    // A null handle makes the install below create a new one rather than add to an existing
    // handle.
    Root->Child = nullptr;
    gBS->InstallMultipleProtocolInterfaces(&Root->Child, &gEfiDevicePathProtocolGuid, &Root->ChildPath, &kChildProtocol,
                                           &Root->Marker, nullptr);
    // Opening the root's protocol on behalf of the child is what records the parent and child
    // relation that dh, devtree and openinfo report. It needs the child's handle, so it follows
    // the install.
    gBS->OpenProtocol(Controller, &kRootProtocol, &Interface, This->DriverBindingHandle, Root->Child,
                      EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    Current()->Log.push_back("bus start");
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI BusStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Count,
                                   EFI_HANDLE *Children) {
    ROOT *Root = RootOf(Controller);
    // Disconnecting a bus driver calls stop first with the children and then with a count of 0.
    // The two branches match those two calls and leave separate lines in Log.
    if (Count > 0) {
      // The open made for the child is closed before the child's protocols go. The Children array
      // is not read because a root has a single child.
      gBS->CloseProtocol(Controller, &kRootProtocol, This->DriverBindingHandle, Root->Child);
      EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces(
          Root->Child, &gEfiDevicePathProtocolGuid, &Root->ChildPath, &kChildProtocol, &Root->Marker, nullptr);
      // On failure Root->Child keeps its value, so the record still matches the handle that
      // exists.
      if (EFI_ERROR(Status)) return Status;
      Root->Child = nullptr;
      Current()->Log.push_back("bus stop children");
      return EFI_SUCCESS;
    }
    // This releases the claim on the root itself, so the driver can be started on it again.
    gBS->CloseProtocol(Controller, &kRootProtocol, This->DriverBindingHandle, Controller);
    Current()->Log.push_back("bus stop");
    return EFI_SUCCESS;
  }

  // ---- the device driver: BY_DRIVER|EXCLUSIVE on each child
  static EFI_STATUS EFIAPI DeviceSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                           EFI_DEVICE_PATH_PROTOCOL *Remaining) {
    // The test attribute asks just whether the protocol is present, so no interface pointer is
    // needed and no open is left behind.
    return gBS->OpenProtocol(Controller, &kChildProtocol, nullptr, This->DriverBindingHandle, Controller,
                             EFI_OPEN_PROTOCOL_TEST_PROTOCOL);
  }
  static EFI_STATUS EFIAPI DeviceStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                       EFI_DEVICE_PATH_PROTOCOL *Remaining) {
    VOID *Interface = nullptr;
    // The exclusive flag makes openinfo print "DriverEx" for this open, where the bus driver's
    // open prints "Driver".
    EFI_STATUS Status = gBS->OpenProtocol(Controller, &kChildProtocol, &Interface, This->DriverBindingHandle,
                                          Controller, EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE);
    // A refused start leaves no line, so Log counts real starts.
    if (!EFI_ERROR(Status)) Current()->Log.push_back("device start");
    return Status;
  }
  static EFI_STATUS EFIAPI DeviceStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Count,
                                      EFI_HANDLE *Children) {
    // The line is added before the close, so it records the call whatever the close returns.
    Current()->Log.push_back("device stop");
    return gBS->CloseProtocol(Controller, &kChildProtocol, This->DriverBindingHandle, Controller);
  }

  // ---- names, configuration and diagnostics
  static EFI_STATUS EFIAPI DriverName(EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **Name) {
    // Names exist for "en-US" alone. Both drivers share this function, and the address of This
    // tells which of them is being asked.
    if (Language == nullptr || std::strcmp(Language, "en-US") != 0) return EFI_UNSUPPORTED;
    *Name = This == &Current()->BusNames ? (CHAR16 *)u"Kapu Test Bus Driver" : (CHAR16 *)u"Kapu Test Device Driver";
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI ControllerName(EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                          CHAR8 *Language, CHAR16 **Name) {
    // The device driver names no controllers, so a child's name has to come from the bus driver
    // that produced it.
    if (This != &Current()->BusNames) return EFI_UNSUPPORTED;
    for (ROOT *Root : {&Current()->A, &Current()->B}) {
      // A null Child asks for the name of the root itself.
      if (Root->Handle == Controller && Child == nullptr) {
        *Name = Root == &Current()->A ? (CHAR16 *)u"Kapu Test Bus A" : (CHAR16 *)u"Kapu Test Bus B";
        return EFI_SUCCESS;
      }
      // The child must be the root's current one; a handle left over from before a stop gets no
      // name.
      if (Root->Handle == Controller && Child != nullptr && Child == Root->Child) {
        *Name = Root == &Current()->A ? (CHAR16 *)u"Kapu Test Device A1" : (CHAR16 *)u"Kapu Test Device B1";
        return EFI_SUCCESS;
      }
    }
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI SetOptions(EFI_DRIVER_CONFIGURATION_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                      CHAR8 *Language, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *Action) {
    *Action = EfiDriverConfigurationActionRestartController;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI OptionsValid(EFI_DRIVER_CONFIGURATION_PROTOCOL *This, EFI_HANDLE Controller,
                                        EFI_HANDLE Child) {
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI ForceDefaults(EFI_DRIVER_CONFIGURATION_PROTOCOL *This, EFI_HANDLE Controller,
                                         EFI_HANDLE Child, UINT32 Type,
                                         EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *Action) {
    // Types 0 to 2 are passed back as the action of the same number: 0 asks for nothing and 2 for
    // a controller restart. Type 3 would stand for a platform restart, so it is turned into no
    // action.
    if (Type > 3) return EFI_UNSUPPORTED;
    *Action = Type == 3 ? EfiDriverConfigurationActionNone : Type;  // never a platform reset here
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI RunDiagnostics(EFI_DRIVER_DIAGNOSTICS_PROTOCOL *This, EFI_HANDLE Controller,
                                          EFI_HANDLE Child, EFI_DRIVER_DIAGNOSTIC_TYPE Type, CHAR8 *Language,
                                          EFI_GUID **ErrorType, UINTN *Size, CHAR16 **Buffer) {
    *Buffer = nullptr;
    *Size = 0;
    // The kinds give different results, so the status text in the output shows which kind the
    // command asked for: standard succeeds, extended reports a device error and the rest are
    // unsupported.
    return Type == EfiDriverDiagnosticTypeStandard
               ? EFI_SUCCESS
               : (Type == EfiDriverDiagnosticTypeExtended ? EFI_DEVICE_ERROR : EFI_UNSUPPORTED);
  }

  // Returning a reference lets SetUp and TearDown assign through the call. One fixture is current
  // at a time.
  static Driver1CommandsTest *&Current() {
    static Driver1CommandsTest *Test = nullptr;
    return Test;
  }

  // These structures are members because the handle database keeps their addresses until TearDown
  // uninstalls them.
  EFI_DRIVER_BINDING_PROTOCOL BusBinding{}, DeviceBinding{};
  EFI_COMPONENT_NAME2_PROTOCOL BusNames{}, DeviceNames{};
  EFI_DRIVER_CONFIGURATION2_PROTOCOL Configuration{};
  EFI_DRIVER_DIAGNOSTICS2_PROTOCOL Diagnostics{};
  EFI_HANDLE Bus = nullptr, Device = nullptr;
  ROOT A, B;
  // Events are kept in call order. Tests clear it before the command they want to observe.
  std::vector<std::string> Log;
};

TEST_F(Driver1CommandsTest, ConnectAndDisconnectDriveTheDriverModel) {
  // The text is taken now and reused, since the root keeps its number throughout the test.
  const std::string RootNumber = Number(A.Handle);
  // Connecting creates the child handle, so this run is one whose pool use may grow.
  ExpectHas(RunGrowing(u"connect -r " + Word(A.Handle)), {"Connect - Handle [" + RootNumber + "] Result Success.\r\n"});
  EXPECT_EQ(LastError(), u"0x0");
  ASSERT_NE(A.Child, nullptr) << "the bus driver started on the root";
  // The second entry proves the recursion: the device driver can start only on the child that the
  // bus driver has just made.
  EXPECT_EQ(Log, (std::vector<std::string>{"bus start", "device start"})) << "connected recursively";

  const std::string Tree = Run(u"devtree");
  // The two leading spaces in the second line show that the child is nested under its root.
  ExpectHas(Tree, {"Ctrl[" + RootNumber + "] Kapu Test Bus A\r\n",
                   "  Ctrl[" + Number(A.Child) + "] Kapu Test Device A1\r\n"});

  Log.clear();
  // The two 00 fields stand for the driver and child that were not given on the command line.
  ExpectHas(Run(u"disconnect " + Word(A.Handle)), {"Disconnect - (" + RootNumber + ",00,00) Result Success.\r\n"});
  EXPECT_EQ(A.Child, nullptr);
  // The driver on the child stops before the child is removed, and the bus driver releases the
  // root last.
  EXPECT_EQ(Log, (std::vector<std::string>{"device stop", "bus stop children", "bus stop"}));

  // A controller given as the driver is no driver.
  Check({{u"connect " + Word(A.Handle) + u" " + Word(A.Handle), "connect: Handle - '" + RootNumber + "' not found\r\n",
          u"0x2"},
         {u"connect -c -r", "connect: Too many arguments\r\n", u"0x2"},
         {u"connect 1 2 3", "connect: Too many arguments\r\n", u"0x2"},
         {u"disconnect -nc", "disconnect: Too few arguments\r\n", u"0x2"},
         {u"disconnect -r 1", "disconnect: Too many arguments\r\n", u"0x2"},
         {u"disconnect " + Word(A.Handle) + u" ZZ", "disconnect: Handle - 'ZZ' not found\r\n", u"0x2"},
         {u"disconnect -x", "disconnect: Unknown flag - '-x'\r\n", u"0x2"}});

  // The driver given and the device driver's own: connect with one driver only.
  ExpectHas(RunGrowing(u"connect " + Word(A.Handle) + u" " + Word(Bus)),
            {"Connect - Handle [" + RootNumber + "] Result Success.\r\n"});
  ASSERT_NE(A.Child, nullptr);
  // reconnect stops the bus driver and starts it again.
  Log.clear();
  Bed.Run(u"reconnect " + Word(A.Handle));
  EXPECT_EQ(LastError(), u"0x0") << Bed.Output();
  // There is no device entry because the preceding connect named the bus driver and was not
  // recursive, so nothing was running on the child.
  EXPECT_EQ(Log, (std::vector<std::string>{"bus stop children", "bus stop", "bus start"}));
}

// Handle numbers are hexadecimal wherever they are shown: a driver word of decimal digits is not
// read as decimal in the message.
TEST_F(Driver1CommandsTest, DisconnectShowsNumbersAsTyped) {
  // A plain handle whose number is written with decimal digits only (0x20, say).
  const EFI_GUID Plain = shelltest::TestGuid(0x61);
  // All handles made here are kept so that they can be removed at the end, not just the one that
  // is picked.
  std::vector<EFI_HANDLE> Made;
  EFI_HANDLE NotADriver = nullptr;
  // New handles are made until one has a suitable number; the limit ends the search if none turns
  // up.
  while (NotADriver == nullptr && Made.size() < 300) {
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &Plain, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
    Made.push_back(Handle);
    const std::string Text = Number(Handle);
    // Below 0x10 a number made of decimal digits reads the same in both bases. From there on they
    // differ: 0x20 is 32, so a message using the wrong base would show other digits. A number such
    // as 0x1A is passed over because it contains a letter.
    if (IndexFromHandle(Handle) >= 0x10 && Text.find_first_not_of("0123456789") == std::string::npos) {
      NotADriver = Handle;
    }
  }
  ASSERT_NE(NotADriver, nullptr);
  // The root is a valid first word, so the refusal can come only from the second one, which must
  // appear exactly as it was typed.
  Check({{u"disconnect " + Word(A.Handle) + u" " + Word(NotADriver),
          "disconnect: Handle [" + Number(NotADriver) + "] is not a valid driver handle\r\n", u"0x2"}});
  for (EFI_HANDLE Handle : Made) gBS->UninstallProtocolInterface(Handle, &Plain, nullptr);
}

TEST_F(Driver1CommandsTest, DhShowsHandlesProtocolsAndTheDriverModel) {
  // The connection gives the reports below a root, a child and a managing driver to show.
  RunGrowing(u"connect -r " + Word(A.Handle));
  const std::string ByName = Run(u"dh -p blockio");
  EXPECT_EQ(Run(u"dh -p 964E5B21-6459-11D2-8E39-00A0C969723B"), ByName) << "a GUID selects as its name does";
  // An unknown protocol name sets 0xE, while faulty arguments set 0x2. The last row finds the name
  // and sets 0x0.
  Check({{u"dh -p nosuch", "Protocol Name 'nosuch' could not be identified.\r\n", u"0xE"},
         {u"dh 1 -p x", "dh: Too many arguments\r\n", u"0x2"},
         {u"dh -l", "dh: Missing argument for flag - '-l'\r\n", u"0x2"},
         {u"dh zz", "dh: Handle - 'zz' not found\r\n", u"0x2"},
         {u"dh decode -p blockio", "blockio: 964E5B21-6459-11D2-8E39-00A0C969723B\r\n", u"0x0"}});
  // Short GUID text is looked up as a name.
  ExpectHas(Run(u"dh decode -p 964E5B21-6459-11D2-8E39-00A0C96972"),
            {"Protocol Name '964E5B21-6459-11D2-8E39-00A0C96972' could not be identified."});

  // The root has a child but no parent, which is the case where the type must be ROOT and not BUS.
  ExpectHas(
      Run(u"dh -d " + Word(A.Handle)),
      {Number(A.Handle) + ": DevicePath", "   Controller Name    : Kapu Test Bus A\r\n",
       "   Controller Type    : ROOT\r\n", "     Drv[" + Number(Bus) + "]          : Kapu Test Bus Driver\r\n",
       "   Parent Controllers : <None>\r\n", "     Child[" + Number(A.Child) + "]        : Kapu Test Device A1\r\n"});
  // Configuration is NO here because the protocol sits on the driver's handle and not on the
  // child's.
  ExpectHas(Run(u"dh -d " + Word(A.Child)),
            {"   Controller Type    : DEVICE\r\n", "   Configuration      : NO\r\n",
             "     Parent[" + Number(A.Handle) + "]       : Kapu Test Bus A\r\n",
             "     Drv[" + Number(Device) + "]          : Kapu Test Device Driver\r\n"});
  // The version 0x20 from SetUp appears as eight digits. The driver manages a controller but has
  // no children, so its type is Device.
  ExpectHas(Run(u"dh -d " + Word(Device)), {"   Driver Name [" + Number(Device) + "]   : Kapu Test Device Driver\r\n",
                                            "   Driver Version     : 00000020\r\n   Driver Type        : Device\r\n"
                                            "   Configuration      : YES\r\n   Diagnostics        : YES\r\n",
                                            "     Ctrl[" + Number(A.Child) + "]         : Kapu Test Device A1\r\n"});
  // The child is listed beneath its controller with deeper indentation, and its existence makes
  // the type Bus.
  ExpectHas(Run(u"dh -d " + Word(Bus)),
            {"   Driver Type        : Bus\r\n", "     Ctrl[" + Number(A.Handle) + "]         : Kapu Test Bus A\r\n",
             "       Child[" + Number(A.Child) + "]      : Kapu Test Device A1\r\n"});
  const std::string Sfo = Run(u"dh -sfo");
  EXPECT_EQ(Sfo.find("Handle dump"), std::string::npos);
  // Protocols in this form are each followed by ";", so the match holds whether or not others come
  // after DevicePath.
  ExpectHas(Sfo, {"HandlesInfo, DriverName, ControllerName, " + Number(A.Handle) + ", DevPath, DevicePath;"});
}

TEST_F(Driver1CommandsTest, DriversAndDevicesCountWhatEachDriverManages) {
  // A second root makes the expected counts 2, which tells a real count from a mere yes or no.
  AddRoot(&B, 0xB);
  RunGrowing(u"connect -r");
  // A bus driver on two roots with a child on each; the device driver shows configuration 2.
  char Bus2[8], Device2[8];
  // The drivers table pads numbers with a space where Number() pads with a zero, so the text is
  // built separately: 5 becomes " 5".
  std::snprintf(Bus2, sizeof(Bus2), "%2X", (unsigned)IndexFromHandle(Bus));
  std::snprintf(Device2, sizeof(Device2), "%2X", (unsigned)IndexFromHandle(Device));
  // The bus driver manages two roots and has two children. The device driver manages those two
  // children and has none of its own, shown as "-".
  ExpectHas(Run(u"drivers"), {std::string(Bus2) + " 00000010 B - -  2  2 Kapu Test Bus Driver",
                              std::string(Device2) + " 00000020 D X X  2  - Kapu Test Device Driver"});
  // This form has no leading zero. The comparison yields 1 or 0 as the start position, so "0C"
  // becomes "C" while "1C" stays whole.
  ExpectHas(Run(u"drivers -sfo"),
            {"ShellCommand,\"drivers\"\r\n", "DriversInfo,\"" + Number(Bus).substr(Number(Bus)[0] == '0') +
                                                 "\",\"10\",\"B\",\"N\",\"N\",\"2\",\"2\",\"Kapu Test Bus Driver\","});
  Check({{u"drivers 1", "drivers: Too many arguments\r\n", u"0x2"},
         {u"drivers -l", "drivers: Missing argument for flag - '-l'\r\n", u"0x2"},
         {u"devices 1", "devices: Too many arguments\r\n", u"0x2"}});
  const std::string Devices = Run(u"devices");
  char Row[80];
  // The three counts are parents, drivers and children: the root has no parent, one driver and one
  // child.
  std::snprintf(Row, sizeof(Row), "%4X R - -  0  1   1 Kapu Test Bus A", (unsigned)IndexFromHandle(A.Handle));
  ExpectHas(Devices, {Row});
  // The child has one parent, one driver and no children. The X marks appear because its driver
  // offers configuration and diagnostics.
  std::snprintf(Row, sizeof(Row), "%4X D X X  1  1   0 Kapu Test Device B1", (unsigned)IndexFromHandle(B.Child));
  ExpectHas(Devices, {Row});
  // The surrounding spaces keep the number from matching inside a longer one.
  EXPECT_EQ(Devices.find(" " + Number(Bus) + " "), std::string::npos) << "a driver is no device";
}

// A handle made after the numbers were given (and after a number fell free) is still a root
// devtree shows; a loop of child opens ends instead of running the stack out.
TEST_F(Driver1CommandsTest, DevTreeReachesNewHandlesAndSurvivesLoops) {
  RunWithoutLeak(u"devtree");
  const EFI_GUID Plain = shelltest::TestGuid(0x60);
  EFI_HANDLE Gone = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Gone, &Plain, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
  // Asking for the index gives the handle a number, which becomes free when the handle is removed
  // in the next step.
  ASSERT_NE(IndexFromHandle(Gone), 0u);
  ASSERT_EQ(gBS->UninstallProtocolInterface(Gone, &Plain, nullptr), EFI_SUCCESS);
  AddRoot(&B, 0xB);
  // B is not connected, so it has no component name and is shown by its path. The closing 0B is
  // the Id passed to AddRoot.
  ExpectHas(RunGrowing(u"devtree"), {"] VenHw(44332211-6655-8877-99AA-BBCCDDEEF00B)\r\n"});

  // Y is X's child through the bus driver; the device driver makes X a child of Y as well.
  RunGrowing(u"connect -r " + Word(A.Handle));
  const EFI_HANDLE X = A.Handle, Y = A.Child;
  VOID *Interface = nullptr;
  // The open is made on Y with X as the child, which closes the circle: X leads to Y and Y leads
  // back to X.
  ASSERT_EQ(gBS->OpenProtocol(Y, &kChildProtocol, &Interface, Device, X, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
            EFI_SUCCESS);
  const std::string Tree = Run(u"devtree " + Word(X));
  EXPECT_EQ(LastError(), u"0x0");
  ExpectHas(Tree, {"Ctrl[" + Number(X) + "] Kapu Test Bus A\r\n"});
  // A walk that kept following the circle would print far more than this. The exact depth at which
  // it ends is left open.
  EXPECT_LT(Tree.size(), 2000u) << Tree;
  EXPECT_NE(Tree.find("  Ctrl[" + Number(Y) + "] Kapu Test Device A1\r\n"), std::string::npos) << Tree;
  // The loop is taken apart before TearDown disconnects the root, so the drivers stop over the
  // ordinary tree.
  gBS->CloseProtocol(Y, &kChildProtocol, Device, X);
}

TEST_F(Driver1CommandsTest, OpenInfoAndUnload) {
  RunGrowing(u"connect -r " + Word(A.Handle));
  // The child has one opener, the device driver, which holds it exclusively.
  ExpectHas(Run(u"openinfo " + Word(A.Child)),
            {"Handle " + Number(A.Child) + " (", "  Drv[" + Number(Device) + "] Ctrl[" + Number(A.Child) +
                                                     "] Cnt(01) DriverEx  Image(Kapu Test Device Driver)\r\n"});
  // The bus driver appears twice on the root, once for its own claim and once for the open it made
  // on behalf of the child.
  ExpectHas(Run(u"openinfo " + Word(A.Handle)),
            {"  Drv[" + Number(Bus) + "] Ctrl[" + Number(A.Handle) + "] Cnt(01) Driver    Image(Kapu Test Bus Driver)",
             "  Drv[" + Number(Bus) + "] Ctrl[" + Number(A.Child) + "] Cnt(01) Child     Image(Kapu Test Bus Driver)"});
  Check({{u"openinfo", "openinfo: Too few arguments\r\n", u"0x2"},
         {u"openinfo 1 2", "openinfo: Too many arguments\r\n", u"0x2"},
         {u"unload", "unload: Too few arguments\r\n", u"0x2"},
         {u"unload zz", "unload: Handle - 'zz' not found\r\n", u"0x2"}});
  // The question names the handle's number; a no leaves it loaded.
  Bed.WriteHostFile("no.txt", redirecttest::Unicode(u"n"));
  // The redirected file supplies the answer, so the test does not wait for a key.
  ExpectHas(Run(u"unload " + Word(A.Handle) + u" < no.txt"), {"Unload - Handle [" + Number(A.Handle) + "].  [y/n]?"});
  EXPECT_EQ(LastError(), u"0x0");
  // A handle that is no image cannot be unloaded.
  ExpectHas(Run(u"unload -n " + Word(A.Handle)), {"Unload - Handle [" + Number(A.Handle) + "] Result Unsupported."});
  EXPECT_EQ(LastError(), u"0xE");
}

TEST_F(Driver1CommandsTest, DrvCfgForcesDefaultsAndCarriesOutTheAction) {
  RunGrowing(u"connect -r " + Word(A.Handle));
  // The same driver, controller and language prefix starts the lines checked in both of the next
  // steps.
  const std::string Header = "Driver[" + Number(Device) + "]  Ctrl[" + Number(A.Child) + "]  Lang[en-US]";
  ExpectHas(Run(u"drvcfg"), {Header + "    Driver Configuration\r\n"});
  // ForceDefaults passes type 0 back as the action, which is reported as None, so no key press is
  // needed.
  ExpectHas(Run(u"drvcfg -f 0 " + Word(Device) + u" " + Word(A.Child)),
            {"Force Default Configuration to DefaultType 00000000\r\n",
             Header + "    Driver Configuration - Defaults forced.  Action Required is None\r\n"});
  Log.clear();
  Bed.WriteHostFile("enter.txt", redirecttest::Unicode(u"\r"));
  // Type 2 comes back as a restart request. The command waits for ENTER, which the redirected file
  // provides, and then restarts the controller.
  ExpectHas(
      RunGrowing(u"drvcfg -f 2 " + Word(Device) + u" " + Word(A.Child) + u" < enter.txt"),
      {"Action Required is Restart controller\r\n", "Press [ENTER] to restart controller", "Controller restarted\r\n"});
  // The restart touches just the child. A bus entry here would mean that the root had been
  // restarted as well.
  EXPECT_EQ(Log, (std::vector<std::string>{"device stop", "device start"}));
  Check({{u"drvcfg -f 0 -v", "drvcfg: Flags conflict with - '-v' and '-f'\r\n", u"0x2"},
         {u"drvcfg -f xyz", "drvcfg: Bad value - 'xyz' for flag - '-f'\r\n", u"0x2"},
         // A word that is no number is refused, not taken as "every driver".
         {u"drvcfg -f 0 zz", "drvcfg: Handle - 'zz' not found\r\n", u"0x2"},
         {u"drvcfg -i", "drvcfg: Missing argument for flag - '-i'\r\n", u"0x2"},
         {u"drvcfg -i fs0:\\none.bin", "drvcfg: File not found - 'fs0:\\none.bin'\r\n", u"0x2"},
         {u"drvcfg -q", "drvcfg: Unknown flag - '-q'\r\n", u"0x2"}});
}

// Export writes every package list; the file imports back whole; a file whose lengths do not
// hold together is refused before anything is updated.
TEST_F(Driver1CommandsTest, DrvCfgExportsAndChecksImports) {
  // The rows depend on their order: the first creates the file, the second must refuse to
  // overwrite it, and the third reads it back.
  Check({{u"drvcfg -o fs0:\\hii.bin", "DrvCfg - operation complete.\r\n", u"0x0"},
         {u"drvcfg -o fs0:\\hii.bin", "drvcfg: File already exists - 'fs0:\\hii.bin'\r\n", u"0x2"},
         {u"drvcfg -i fs0:\\hii.bin", "DrvCfg - operation complete.\r\n", u"0x0"}});
  const std::string Exported = Bed.HostFile("hii.bin");
  // A list header takes 20 bytes and an end package 4, so anything holding more than an empty list
  // exceeds 24.
  ASSERT_GT(Exported.size(), 24u);
  // Dropping three bytes leaves the last list claiming more than the file still holds.
  Bed.WriteHostFile("cut.bin", Exported.substr(0, Exported.size() - 3));
  Check({{u"drvcfg -i fs0:\\cut.bin", "drvcfg: Read file error - 'fs0:\\cut.bin'\r\n", u"0x7"}});
}

struct ImportCase {
  // This is printed when the case fails, since the loop would otherwise not say which one it was.
  const char *Name;
  std::vector<UINT8> Bytes;
  bool Valid;
};

// LengthDelta changes the stored length but not the bytes, which is how lists that misstate their
// size are made.
std::vector<UINT8> List(std::vector<std::vector<UINT8>> Packages, int LengthDelta = 0) {
  std::vector<UINT8> Bytes(16, 0xAB);  // the list's GUID
  // The header is 16 bytes of GUID and 4 bytes of length, and the stored length includes it.
  size_t Length = 20;
  for (auto &Package : Packages) Length += Package.size();
  Length += LengthDelta;
  // The length is stored low byte first: a list holding one 4-byte package stores 24, 0, 0, 0.
  for (int Shift = 0; Shift < 32; Shift += 8) Bytes.push_back((UINT8)(Length >> Shift));
  for (auto &Package : Packages) Bytes.insert(Bytes.end(), Package.begin(), Package.end());
  return Bytes;
}
// The header holds a 24-bit length, low byte first, and then the type. The length counts the
// header too.
std::vector<UINT8> Package(UINT32 Length, UINT8 Type) {
  std::vector<UINT8> Bytes = {(UINT8)Length, (UINT8)(Length >> 8), (UINT8)(Length >> 16), Type};
  // Package(12, 8) is its 4-byte header and 8 zero bytes. A length below 4 still gets a whole
  // header.
  Bytes.resize(Length < 4 ? 4 : Length, 0);
  return Bytes;
}

TEST(DrvCfgImportFileTest, LengthsMustHoldTogether) {
  const std::vector<UINT8> End = Package(4, 0xDF);
  // Two complete lists are placed one after the other, so the check must carry on past the first
  // end package.
  std::vector<UINT8> Two = List({Package(12, 8), End});
  std::vector<UINT8> Second = List({End});
  Two.insert(Two.end(), Second.begin(), Second.end());
  // The length 4 fits in the lowest byte, so clearing that one byte makes the whole package length
  // 0.
  std::vector<UINT8> ZeroLength = List({Package(4, 8), End});
  ZeroLength[20] = 0;  // a package of length 0 would be walked for ever
  // The bad lengths work out as follows. A single end package takes 24 bytes, and a delta of 8
  // makes the list claim 32. A 40-byte package and an end package make 64, and a delta of -36
  // makes the list claim 28, so its first package runs past it.
  const ImportCase Cases[] = {
      {"one list", List({Package(12, 8), End}), true},
      {"two lists", Two, true},
      {"empty file", {}, false},
      {"header cut", std::vector<UINT8>(10, 0), false},
      {"list longer than the file", List({End}, 8), false},
      {"package past its list", List({Package(40, 8), End}, -36), false},
      {"zero-length package", ZeroLength, false},
      {"no end package", List({Package(8, 8)}), false},
      {"bytes after the end package", List({End, Package(4, 8)}), false},
  };
  for (const ImportCase &Case : Cases) {
    // Comparing with FALSE turns the BOOLEAN into a bool for the comparison with Valid. For the
    // empty file the data pointer may be null, with a size of 0.
    EXPECT_EQ(HiiPackageListFileValid(Case.Bytes.data(), Case.Bytes.size()) != FALSE, Case.Valid) << Case.Name;
  }
}

TEST_F(Driver1CommandsTest, DrvDiagRunsEachKindOfDiagnostics) {
  RunGrowing(u"connect -r " + Word(A.Handle));
  // The fields are driver, controller and child; 00 means that no child was given.
  const std::string Triple = Number(Device) + "," + Number(A.Child) + ",00";
  // Without a kind of diagnostics the command lists what is available and runs nothing.
  ExpectHas(Run(u"drvdiag"), {"Available Diagnostics.\r\n", "Driver [" + Number(Device) + "]: ",
                              "  Drv[" + Number(Device) + "] Ctrl[" + Number(A.Child) + "] Child[00]\r\n"});
  // The success and device error texts come from RunDiagnostics, so they show that -s and -e
  // reached the driver as different kinds.
  Check(
      {{u"drvdiag -s " + Word(Device) + u" " + Word(A.Child), "DrvDiag - (" + Triple + ") Result Success.\r\n", u"0x0"},
       {u"drvdiag -e " + Word(Device) + u" " + Word(A.Child), "DrvDiag - (" + Triple + ") Result Device Error.\r\n",
        u"0xE"},
       // The first version only, which this driver does not have.
       {u"drvdiag -l eng -s " + Word(Device) + u" " + Word(A.Child),
        "DrvDiag - (" + Triple + ") Result Unsupported.\r\n", u"0xE"},
       {u"drvdiag -s -e", "drvdiag: Too many arguments\r\n", u"0x2"},
       {u"drvdiag -s zz", "drvdiag: Handle - 'zz' not found\r\n", u"0x2"}});
}

}  // namespace
}  // namespace filecommandstest
