// Terminals on serial ports: the child the driver makes for each terminal type, what its output
// sends and its input reads over a pseudo-terminal, reconnection after new settings, and the
// console variables that list the terminals.
#include <gtest/gtest.h>

#include "Protocol/ComponentName.h"
#include "Protocol/DriverBinding.h"
#include "Protocol/SerialIo.h"
#include "Protocol/SimpleTextIn.h"
#include "Protocol/SimpleTextOut.h"
#include "Protocol/TerminalTypes.h"
#include "Uefi/GlobalVariable.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/HostConsole.h"
#include "platform/host/console/serial/HostSerial.h"
#include "platform/host/console/serial/SerialTestLine.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/storage/Storage.h"
#include "platform/host/testing/HostTesting.h"
#include "platform/host/text/DevicePathText.h"

namespace kapuhost {
namespace {

// Gives each test fresh UEFI tables, and helpers that find a port's terminals by device path text
// instead of asking the driver, so the tests see what any other UEFI code would see.
class TerminalDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    St = testing::DeviceTablesInit();
    DebugLogOpen("");
  }
  void TearDown() override {
    SerialShutdown();
    StorageShutdown();
    ConsoleShutdown();
    // Counted after the three shutdowns, so that a pool allocation one of them leaves behind fails
    // the test, and before the tables themselves go.
    EXPECT_EQ(testing::LivePool(), 0u);
    testing::DeviceTablesShutdown();
  }
  // Ports are numbered from 0 in the order they are added; the tests use the same number to open
  // the far end of the pseudo-terminal.
  EFI_HANDLE AddPort() {
    std::string Error;
    EFI_HANDLE Port = AddSerialPort("pty", Error);
    EXPECT_NE(Port, nullptr) << Error;
    Ports.push_back(Port);
    return Port;
  }
  // The child handles below Port: the handles whose path starts with Port's.
  std::vector<EFI_HANDLE> Children(EFI_HANDLE Port) {
    std::vector<EFI_HANDLE> Found;
    std::string Parent = PathText(Port);
    for (EFI_HANDLE Handle : testing::AllHandles()) {
      std::string Text = PathText(Handle);
      // The slash makes the match end at a node boundary and leaves out a path equal to the
      // port's. The search is pinned to position 0, so it tests the prefix only, and deeper
      // descendants would match too.
      if (Handle != Port && !Parent.empty() && Text.rfind(Parent + "/", 0) == 0) Found.push_back(Handle);
    }
    return Found;
  }
  // The count is a non-fatal check, so the test goes on after a wrong one. Callers that use the
  // handle assert that it is not null.
  EFI_HANDLE OnlyChild(EFI_HANDLE Port) {
    std::vector<EFI_HANDLE> Found = Children(Port);
    EXPECT_EQ(Found.size(), 1u);
    return Found.empty() ? nullptr : Found[0];
  }
  // Empty for a handle without a device path, which Children relies on to skip such handles.
  std::string PathText(EFI_HANDLE Handle) {
    auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(testing::InterfaceOn(Handle, gEfiDevicePathProtocolGuid));
    return Path ? Utf16ToUtf8(DevicePathToText(Path, false, false)) : "";
  }
  // Passes the node as the remaining path, with no driver named and without recursion. The bytes
  // must live until ConnectController returns, hence the local.
  EFI_STATUS Connect(EFI_HANDLE Port, const char16_t *Node) {
    dp::Bytes Remaining = TextToDevicePath(Node);
    return St->BootServices->ConnectController(Port, nullptr,
                                               const_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp::AsPath(Remaining)), FALSE);
  }
  static EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *OutOf(EFI_HANDLE Child) {
    return static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *>(testing::InterfaceOn(Child, gEfiSimpleTextOutProtocolGuid));
  }

  EFI_SYSTEM_TABLE *St = nullptr;
  std::vector<EFI_HANDLE> Ports;
};

TEST_F(TerminalDriverTest, PcAnsiTerminalOverAPseudoTerminal) {
  EFI_HANDLE Port = AddPort();
  testing::FarEnd Far(testing::NotedPseudoTerminal(0));
  ASSERT_TRUE(Far.Open());
  ConnectSerialPorts();
  EFI_HANDLE Child = OnlyChild(Port);
  ASSERT_NE(Child, nullptr);
  EXPECT_EQ(PathText(Child), "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(115200,8,N,1)/VenPcAnsi()");
  // The short wait is enough to show silence; the terminal must not clear the screen or set
  // colours just by being connected.
  EXPECT_EQ(Far.Take(20), "");  // connecting sends nothing
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = OutOf(Child);
  ASSERT_NE(Out, nullptr);
  // The modes are 80x25, 80x50 and 100x31, numbered 0 to 2.
  EXPECT_EQ(Out->Mode->MaxMode, 3);
  // On PC-ANSI the two drawing characters become the single bytes C4 and C9, while the letters and
  // the line end pass unchanged.
  EXPECT_EQ(Out->OutputString(Out, const_cast<CHAR16 *>(u"hi\x2500\x2554\r\n")), EFI_SUCCESS);
  EXPECT_EQ(Far.Take(), "hi\xC4\xC9\r\n");
  Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE));
  Out->SetCursorPosition(Out, 3, 2);
  Out->EnableCursor(Out, FALSE);
  Out->ClearScreen(Out);
  // Yellow on blue is attribute 0x1E: bit 3 adds the 1, the rest of the low half gives 33 and the
  // high half 44. Column 3, row 2 appears as 3;4, and clearing sends the attribute a second time
  // before it erases.
  EXPECT_EQ(Far.Take(), "\x1b[0;1;33;44m\x1b[3;4H\x1b[?25l\x1b[0;1;33;44m\x1b[2J\x1b[1;1H");
  EXPECT_EQ(Out->Mode->CursorRow, 0);

  auto *In = static_cast<EFI_SIMPLE_TEXT_INPUT_PROTOCOL *>(testing::InterfaceOn(Child, gEfiSimpleTextInProtocolGuid));
  auto *InEx =
      static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *>(testing::InterfaceOn(Child, gEfiSimpleTextInputExProtocolGuid));
  ASSERT_TRUE(In && InEx);
  EFI_INPUT_KEY Key;
  // Nothing typed yet: reading reports this at once and does not block.
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_NOT_READY);
  // Three keys in one burst: the up arrow, Ctrl-C as byte 3, and ESC h. They must come out in this
  // order although the reads below switch between the two input protocols.
  ASSERT_TRUE(Far.Type("\x1b[A\x03\x1bh"));
  // Gives the bytes time to cross the pseudo-terminal before the event is checked.
  usleep(20000);
  EXPECT_EQ(St->BootServices->CheckEvent(In->WaitForKey), EFI_SUCCESS);
  ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.ScanCode, SCAN_UP);
  EFI_KEY_DATA Data;
  ASSERT_EQ(InEx->ReadKeyStrokeEx(InEx, &Data), EFI_SUCCESS);
  EXPECT_EQ(Data.Key.UnicodeChar, u'c');
  // The valid bit 0x80000000 with the left-Ctrl bit 8. The extended protocol reports the letter c
  // with this state, not character 3.
  EXPECT_EQ(Data.KeyState.KeyShiftState, 0x80000008u);
  ASSERT_EQ(InEx->ReadKeyStrokeEx(InEx, &Data), EFI_SUCCESS);  // no VT100+ keys on PC-ANSI: Alt-h
  EXPECT_EQ(Data.Key.UnicodeChar, u'h');
  EXPECT_EQ(Data.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_LEFT_ALT_PRESSED);

  // The driver's names (the platform bus, which placed the port, is the other driver).
  std::vector<EFI_HANDLE> Drivers;
  for (EFI_HANDLE Handle : testing::AllHandles()) {
    if (Handle != PlatformBusHandle() && testing::InterfaceOn(Handle, gEfiDriverBindingProtocolGuid)) {
      Drivers.push_back(Handle);
    }
  }
  ASSERT_EQ(Drivers.size(), 1u);
  auto *Names =
      static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(testing::InterfaceOn(Drivers[0], gEfiComponentName2ProtocolGuid));
  ASSERT_NE(Names, nullptr);
  CHAR16 *Name = nullptr;
  ASSERT_EQ(Names->GetDriverName(Names, const_cast<CHAR8 *>("en"), &Name), EFI_SUCCESS);
  EXPECT_EQ(Utf16ToUtf8(Name), "Kapu Terminal Driver");
  // The longer tag is accepted because the driver compares only the first two letters.
  ASSERT_EQ(Names->GetControllerName(Names, Port, Child, const_cast<CHAR8 *>("en-US"), &Name), EFI_SUCCESS);
  EXPECT_EQ(Utf16ToUtf8(Name), "PC-ANSI Serial Console");
  EXPECT_EQ(Names->GetDriverName(Names, const_cast<CHAR8 *>("fr"), &Name), EFI_UNSUPPORTED);
}

TEST_F(TerminalDriverTest, EachTerminalTypeGetsTheTextItCanShow) {
  // The accented letter is not in the drawing table, so it turns into a question mark except on
  // VT-UTF8, which sends its two UTF-8 bytes. The last row, the TTY type, expects no colour
  // sequence at all.
  struct Case {
    const char16_t *Node;
    const char *Path;
    std::string Sent;       // for u"\x2500\x00e9" and then yellow on blue
    const char16_t *Typed;  // ESC 1: F1 on VT100+ and VT-UTF8, Alt-1 on the others
    UINT16 Scan;
  } Cases[] = {
      {u"VenPcAnsi()", "VenPcAnsi()", "\xC4?\x1b[0;1;33;44m", u"1", 0},
      {u"VenVt100()", "VenVt100()", "-?\x1b[0;1;33;44m", u"1", 0},
      {u"VenVt100Plus()", "VenVt100Plus()", "-?\x1b[0;1;33;44m", nullptr, SCAN_F1},
      {u"VenUtf8()", "VenUtf8()", "\xE2\x94\x80\xC3\xA9\x1b[0;1;33;44m", nullptr, SCAN_F1},
      {u"VenMsg(7D916D80-5BB1-458C-A48F-E25FDD51EF94)", "VenMsg(7D916D80-5BB1-458C-A48F-E25FDD51EF94)", "-?", u"1", 0},
  };
  // Picks the far end and also appears in the expected path. It is printed in decimal where the
  // path has hexadecimal, which agree only below 10; the ports of earlier cases stay, so it rises
  // by one each time.
  unsigned Uid = 0;
  for (const Case &C : Cases) {
    EFI_HANDLE Port = AddPort();
    testing::FarEnd Far(testing::NotedPseudoTerminal(Uid));
    ASSERT_TRUE(Far.Open());
    ASSERT_EQ(Connect(Port, C.Node), EFI_SUCCESS) << C.Path;
    EFI_HANDLE Child = OnlyChild(Port);
    ASSERT_NE(Child, nullptr);
    EXPECT_EQ(PathText(Child),
              "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x" + std::to_string(Uid) + ")/Uart(115200,8,N,1)/" + C.Path);
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = OutOf(Child);
    Out->OutputString(Out, const_cast<CHAR16 *>(u"\x2500\x00e9"));
    Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE));
    EXPECT_EQ(Far.Take(), C.Sent) << C.Path;
    // Split in two because a hexadecimal escape takes in every hex digit after it: joined, the 1
    // would become part of the escape.
    ASSERT_TRUE(
        Far.Type("\x1b"
                 "1"));
    usleep(20000);
    auto *InEx = static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *>(
        testing::InterfaceOn(Child, gEfiSimpleTextInputExProtocolGuid));
    EFI_KEY_DATA Key;
    ASSERT_EQ(InEx->ReadKeyStrokeEx(InEx, &Key), EFI_SUCCESS) << C.Path;
    EXPECT_EQ(Key.Key.ScanCode, C.Scan) << C.Path;
    // A null Typed means the key is a function key, which has a scan code and character 0.
    EXPECT_EQ(Key.Key.UnicodeChar, C.Typed ? C.Typed[0] : 0) << C.Path;
    EXPECT_EQ(Connect(Port, u"VenVt100()"), EFI_SUCCESS);  // one terminal per port: nothing new
    EXPECT_EQ(Children(Port).size(), 1u);
    Uid++;
  }
}

TEST_F(TerminalDriverTest, NewSettingsGiveTheTerminalTheNewPathAndKeepItsType) {
  EFI_HANDLE Port = AddPort();
  ASSERT_EQ(Connect(Port, u"VenVt100()"), EFI_SUCCESS);
  auto *Serial = static_cast<EFI_SERIAL_IO_PROTOCOL *>(testing::InterfaceOn(Port, gEfiSerialIoProtocolGuid));
  // This makes the driver reconnect, because the port's device path changes with its settings. The
  // child is therefore looked up only afterwards; a handle taken before could be gone.
  ASSERT_EQ(Serial->SetAttributes(Serial, 9600, 0, 0, EvenParity, 7, TwoStopBits), EFI_SUCCESS);
  EFI_HANDLE Child = OnlyChild(Port);
  ASSERT_NE(Child, nullptr);
  EXPECT_EQ(PathText(Child), "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(9600,7,E,2)/VenVt100()");
  // Disconnected, the port has no terminal; connected again it has its type back; an end node
  // connects the port without a terminal.
  ASSERT_EQ(St->BootServices->DisconnectController(Port, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Children(Port).empty());
  // No type is given here, so VenVt100 in the path below, and not the PC-ANSI default, shows that
  // the driver remembered it across the disconnect.
  ConnectSerialPorts();
  ASSERT_EQ(Children(Port).size(), 1u);
  EXPECT_EQ(PathText(Children(Port)[0]), "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(9600,7,E,2)/VenVt100()");
  ASSERT_EQ(St->BootServices->DisconnectController(Port, nullptr, nullptr), EFI_SUCCESS);
  // A path of nothing but the end node: the driver opens the port and returns before it makes a
  // terminal, so success goes with no children.
  dp::Bytes End = dp::Path({});
  EXPECT_EQ(St->BootServices->ConnectController(Port, nullptr, const_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp::AsPath(End)),
                                                FALSE),
            EFI_SUCCESS);
  EXPECT_TRUE(Children(Port).empty());
  // Another kind of node is not a terminal.
  EFI_HANDLE Other = AddPort();
  // The driver's supported check turns this node down, and ConnectController reports not found
  // when no driver starts.
  EXPECT_EQ(Connect(Other, u"Pci(0x0,0x0)"), EFI_NOT_FOUND);
  EXPECT_TRUE(Children(Other).empty());
}

TEST_F(TerminalDriverTest, ConsoleVariablesListTheConsoleAndEachTerminal) {
  ConsoleOptions Options;
  // Keeps the console from mirroring its output to the test's own stdout and from reading keys
  // there.
  Options.Terminal = false;
  ConsoleInstall(Options);
  EFI_HANDLE First = AddPort();
  EFI_HANDLE Second = AddPort();
  ConnectSerialPorts();
  EFI_RUNTIME_SERVICES *Rt = St->RuntimeServices;
  auto Variable = [&](const char16_t *Name, UINT32 &Attributes) {
    std::vector<uint8_t> Data(4096);
    UINTN Size = Data.size();
    // Zeroed first, so a variable that cannot be read yields "(none)" with attributes 0 and not
    // values left from an earlier call.
    Attributes = 0;
    if (Rt->GetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, &Attributes, &Size, Data.data()) !=
        EFI_SUCCESS) {
      return std::string("(none)");
    }
    return Utf16ToUtf8(DevicePathToText(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Data.data()), false, false));
  };
  dp::Bytes Elsewhere = TextToDevicePath(u"PciRoot(0x0)/Pci(0x2,0x0)");
  // Set before WriteConsoleVariables runs, in the role of a choice already made, which that call
  // must not overwrite.
  ASSERT_EQ(
      Rt->SetVariable(const_cast<CHAR16 *>(u"ConOut"), &gEfiGlobalVariableGuid, 7, Elsewhere.size(), Elsewhere.data()),
      EFI_SUCCESS);
  WriteConsoleVariables();
  std::string Console = Utf16ToUtf8(DevicePathToText(dp::AsPath(ConsoleDevicePath()), false, false));
  std::string Error = Utf16ToUtf8(DevicePathToText(dp::AsPath(StandardErrorDevicePath()), false, false));
  // In text form a comma separates the instances of a path; the terminals are expected in the
  // order their ports were added.
  std::string Terminals = PathText(OnlyChild(First)) + "," + PathText(OnlyChild(Second));
  // Attributes 6 are boot-service and runtime access, and 7 adds non-volatile storage: the device
  // lists are volatile, the chosen consoles persist.
  struct {
    const char16_t *Name;
    std::string Value;
    UINT32 Attributes;
  } Expected[] = {
      {u"ConInDev", Console + "," + Terminals, 6},
      {u"ConOutDev", Console + "," + Terminals, 6},
      {u"ErrOutDev", Error + "," + Terminals, 6},
      {u"ConIn", Console, 7},
      {u"ConOut", "PciRoot(0x0)/Pci(0x2,0x0)", 7},  // chosen before: left alone
      {u"ErrOut", Error, 7},
  };
  for (const auto &E : Expected) {
    UINT32 Attributes;
    EXPECT_EQ(Variable(E.Name, Attributes), E.Value) << Utf16ToUtf8(E.Name);
    EXPECT_EQ(Attributes, E.Attributes) << Utf16ToUtf8(E.Name);
  }
  // Makes sure the comparisons above did not succeed on empty terminal paths.
  EXPECT_NE(Terminals.find("VenPcAnsi()"), std::string::npos);
}

}  // namespace
}  // namespace kapuhost
