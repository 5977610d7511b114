// Serial ports as images see them: the place in the device tree, Mode and SetAttributes with the
// UART node and the host terminal's settings, transfers with timeouts over a pseudo-terminal, a
// FIFO and a file, loopback and the control bits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "Protocol/SerialIo.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/serial/HostSerial.h"
#include "platform/host/console/serial/SerialTestLine.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/testing/HostTesting.h"
#include "platform/host/text/DevicePathText.h"

namespace kapuhost {
namespace {

// Drives serial ports through the protocol an image would call and checks the result at the other
// end of the line. Add makes a port and stores its handle, so Handles[0] is the first port made in
// a test, and PathText shows its device path as it is at that moment. The static helpers wrap the
// in-and-out size arguments of the protocol. For pseudo-terminals a FarEnd opened on the noted
// path plays the connected device. Each test starts with fresh device tables, and TearDown takes
// everything down again.
class SerialIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    St = testing::DeviceTablesInit();
    DebugLogOpen("");
  }
  void TearDown() override {
    SerialShutdown();
    StorageShutdown();
    // Checked after both shutdowns, when pool memory still held would be a leak, and before the
    // tables go.
    EXPECT_EQ(testing::LivePool(), 0u);
    testing::DeviceTablesShutdown();
    for (const std::string &Path : Remove) std::remove(Path.c_str());
  }
  EFI_SERIAL_IO_PROTOCOL *Add(const std::string &Path) {
    std::string Error;
    EFI_HANDLE Handle = AddSerialPort(Path, Error);
    EXPECT_NE(Handle, nullptr) << Error;
    if (!Handle) return nullptr;
    Handles.push_back(Handle);
    return static_cast<EFI_SERIAL_IO_PROTOCOL *>(testing::InterfaceOn(Handle, gEfiSerialIoProtocolGuid));
  }
  std::string PathText(EFI_HANDLE Handle) {
    auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(testing::InterfaceOn(Handle, gEfiDevicePathProtocolGuid));
    return Path ? Utf16ToUtf8(DevicePathToText(Path, false, false)) : "";
  }
  std::string Temp(const std::string &Name) {
    // The process id keeps test runs at the same time apart. A leftover of that name is deleted
    // first, so a test can create a FIFO there or let the port create a file.
    std::string Path = ::testing::TempDir() + Name + "-" + std::to_string(getpid());
    std::remove(Path.c_str());
    Remove.push_back(Path);
    return Path;
  }
  static EFI_STATUS Write(EFI_SERIAL_IO_PROTOCOL *Port, const std::string &Bytes, UINTN *Written = nullptr) {
    UINTN Size = Bytes.size();
    EFI_STATUS Status = Port->Write(Port, &Size, const_cast<char *>(Bytes.data()));
    // Size now holds the count the port took, which matters when the status is EFI_TIMEOUT.
    if (Written) *Written = Size;
    return Status;
  }
  static EFI_STATUS Read(EFI_SERIAL_IO_PROTOCOL *Port, size_t Size, std::string &Bytes) {
    Bytes.assign(Size, '\0');
    UINTN Got = Size;
    EFI_STATUS Status = Port->Read(Port, &Got, Bytes.data());
    // Cut to what arrived, so a read that timed out can be compared with the exact bytes it
    // returned.
    Bytes.resize(Got);
    return Status;
  }
  static UINT32 Control(EFI_SERIAL_IO_PROTOCOL *Port) {
    UINT32 Bits = 0;
    EXPECT_EQ(Port->GetControl(Port, &Bits), EFI_SUCCESS);
    return Bits;
  }

  EFI_SYSTEM_TABLE *St = nullptr;
  std::vector<EFI_HANDLE> Handles;
  std::vector<std::string> Remove;
};

TEST_F(SerialIoTest, PortsSitBelowTheLpcBridgeWithDefaultSettings) {
  EFI_SERIAL_IO_PROTOCOL *First = Add("pty");
  EFI_SERIAL_IO_PROTOCOL *Second = Add("pty");
  ASSERT_TRUE(First && Second);
  EXPECT_EQ(PathText(Handles[0]), "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(115200,8,N,1)");
  EXPECT_EQ(PathText(Handles[1]), "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x1)/Uart(115200,8,N,1)");
  // The nodes above are handles of their own; the ISA device is the port's parent.
  dp::Bytes Isa = TextToDevicePath(u"PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)");
  auto *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp::AsPath(Isa));
  EFI_HANDLE Parent = nullptr;
  ASSERT_EQ(St->BootServices->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Parent), EFI_SUCCESS);
  // LocateDevicePath moves Remaining past the nodes it matched. Only the end node being left means
  // that a handle has exactly the ISA path, not just a part of it such as the bridge.
  EXPECT_TRUE(dp::IsEndEntire(Remaining));
  EXPECT_NE(Parent, Handles[0]);
  EXPECT_NE(testing::NotedPseudoTerminal(0), testing::NotedPseudoTerminal(1));
  EXPECT_EQ(testing::NotedPseudoTerminal(1).rfind("/dev/pts/", 0), 0u);

  EXPECT_EQ(First->Revision, EFI_SERIAL_IO_PROTOCOL_REVISION1p1);
  ASSERT_NE(First->Mode, nullptr);
  EXPECT_EQ(First->Mode->BaudRate, 115200u);
  EXPECT_EQ(First->Mode->DataBits, 8u);
  EXPECT_EQ(First->Mode->Parity, uint32_t(NoParity));
  EXPECT_EQ(First->Mode->StopBits, uint32_t(OneStopBit));
  // Timeouts are in microseconds, so the default is one second.
  EXPECT_EQ(First->Mode->Timeout, 1000000u);
  EXPECT_EQ(First->Mode->ReceiveFifoDepth, 1u);
  EXPECT_NE(First->Mode->ControlMask & EFI_SERIAL_INPUT_BUFFER_EMPTY, 0u);
  testing::FarEnd Far(testing::NotedPseudoTerminal(0));
  ASSERT_TRUE(Far.Open());
  struct termios Mode;
  ASSERT_TRUE(Far.Mode(Mode));
  EXPECT_EQ(cfgetospeed(&Mode), B115200);
  EXPECT_EQ(Mode.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(Mode.c_lflag & (ECHO | ICANON), 0u);  // a line, not a shell's terminal: nothing echoed back
}

TEST_F(SerialIoTest, SetAttributesUpdatesModeThePathAndTheTerminal) {
  EFI_SERIAL_IO_PROTOCOL *Port = Add("pty");
  ASSERT_NE(Port, nullptr);
  testing::FarEnd Far(testing::NotedPseudoTerminal(0));
  ASSERT_TRUE(Far.Open());
  ASSERT_EQ(Port->SetAttributes(Port, 9600, 0, 0, EvenParity, 7, TwoStopBits), EFI_SUCCESS);
  EXPECT_EQ(Port->Mode->BaudRate, 9600u);
  EXPECT_EQ(Port->Mode->DataBits, 7u);
  EXPECT_EQ(Port->Mode->Parity, uint32_t(EvenParity));
  EXPECT_EQ(Port->Mode->StopBits, uint32_t(TwoStopBits));
  // The zero passed as timeout chose the default, not a wait of zero.
  EXPECT_EQ(Port->Mode->Timeout, 1000000u);
  EXPECT_EQ(PathText(Handles[0]), "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(9600,7,E,2)");
  struct termios Mode;
  ASSERT_TRUE(Far.Mode(Mode));
  EXPECT_EQ(cfgetospeed(&Mode), B9600);
  // PARODD clear stands for even parity and CSTOPB set for two stop bits. PARENB and the character
  // size are checked apart, since a pseudo-terminal may not keep them.
  EXPECT_EQ(Mode.c_cflag & (PARODD | CSTOPB), tcflag_t(CSTOPB));
  if (testing::PseudoTerminalsKeepCharacterFormat()) {
    EXPECT_EQ(Mode.c_cflag & (CSIZE | PARENB), tcflag_t(CS7 | PARENB));
  }

  // A refused setting changes nothing.
  EXPECT_EQ(Port->SetAttributes(Port, 9600, 0, 0, NoParity, 5, TwoStopBits), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Port->SetAttributes(Port, 12345, 0, 0, NoParity, 8, OneStopBit), EFI_INVALID_PARAMETER);
  // The refused calls asked for 5 and 8 data bits, so 7 shows that neither was stored in part.
  EXPECT_EQ(Port->Mode->DataBits, 7u);
  EXPECT_EQ(PathText(Handles[0]), "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(9600,7,E,2)");
  // Zeros go back to the defaults.
  ASSERT_EQ(Port->SetAttributes(Port, 0, 0, 0, DefaultParity, 0, DefaultStopBits), EFI_SUCCESS);
  EXPECT_EQ(PathText(Handles[0]), "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(115200,8,N,1)");
  ASSERT_TRUE(Far.Mode(Mode));
  EXPECT_EQ(cfgetospeed(&Mode), B115200);
}

TEST_F(SerialIoTest, TransfersOverAPseudoTerminalHonourTheTimeout) {
  EFI_SERIAL_IO_PROTOCOL *Port = Add("pty");
  ASSERT_NE(Port, nullptr);
  testing::FarEnd Far(testing::NotedPseudoTerminal(0));
  ASSERT_TRUE(Far.Open());
  // 20000 microseconds is 20 ms, short enough to let transfers run into the timeout on purpose.
  // The other zero and default arguments keep the default settings.
  ASSERT_EQ(Port->SetAttributes(Port, 0, 0, 20000, DefaultParity, 0, DefaultStopBits), EFI_SUCCESS);
  EXPECT_EQ(Write(Port, "hello\r\n"), EFI_SUCCESS);
  EXPECT_EQ(Far.Take(), "hello\r\n");
  EXPECT_NE(Control(Port) & EFI_SERIAL_INPUT_BUFFER_EMPTY, 0u);
  ASSERT_TRUE(Far.Type("xyz"));
  // Gives the typed bytes time to cross the pseudo-terminal, because GetControl looks at the input
  // once and does not wait.
  usleep(20000);
  EXPECT_EQ(Control(Port) & EFI_SERIAL_INPUT_BUFFER_EMPTY, 0u);
  std::string Bytes;
  // Three bytes were typed and two are taken; the z must stay waiting for the next read.
  EXPECT_EQ(Read(Port, 2, Bytes), EFI_SUCCESS);
  EXPECT_EQ(Bytes, "xy");
  // One byte is there of the four asked for: it comes back with a timeout after 20 ms.
  auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(Read(Port, 4, Bytes), EFI_TIMEOUT);
  auto Waited = std::chrono::steady_clock::now() - Start;
  EXPECT_EQ(Bytes, "z");
  // One millisecond below the timeout leaves room for clock rounding. The upper limit of 500 ms
  // would catch a port still using the default second.
  EXPECT_GE(Waited, std::chrono::milliseconds(19));
  EXPECT_LT(Waited, std::chrono::milliseconds(500));
  // Nobody reads: the terminal's buffer fills and the write stops at the timeout, part written.
  std::string Lots(1 << 20, 'a');
  UINTN Written = 0;
  Start = std::chrono::steady_clock::now();
  // The 1 MiB written is far more than a pseudo-terminal buffers, so the write cannot finish while
  // Far takes nothing.
  EXPECT_EQ(Write(Port, Lots, &Written), EFI_TIMEOUT);
  EXPECT_GT(Written, 0u);
  EXPECT_LT(Written, Lots.size());
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(2000));
  EXPECT_EQ(Port->Write(Port, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

// A terminal named by its path: raw while it is a port, its own mode back afterwards.
TEST_F(SerialIoTest, TerminalPathIsRawWhileItIsAPort) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  int Master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(Master, 0);
  ASSERT_EQ(grantpt(Master), 0);
  ASSERT_EQ(unlockpt(Master), 0);
  std::string Slave = ptsname(Master);
  testing::FarEnd Keep(Slave);  // holds the terminal as a shell on it would
  struct termios Before;
  ASSERT_TRUE(Keep.Mode(Before));
  // Echo has to be on at the start, or finding it off later would prove nothing about the port.
  ASSERT_NE(Before.c_lflag & ECHO, 0u);
  EFI_SERIAL_IO_PROTOCOL *Port = Add(Slave);
  ASSERT_NE(Port, nullptr);
  struct termios During;
  ASSERT_TRUE(Keep.Mode(During));
  EXPECT_EQ(During.c_lflag & (ECHO | ICANON), 0u);
  ASSERT_EQ(Port->SetAttributes(Port, 19200, 0, 0, NoParity, 8, TwoStopBits), EFI_SUCCESS);
  ASSERT_TRUE(Keep.Mode(During));
  EXPECT_EQ(cfgetospeed(&During), B19200);
  EXPECT_NE(During.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(Write(Port, "to the master"), EFI_SUCCESS);
  char Buffer[64] = {};
  usleep(20000);
  // "to the master" is 13 bytes. The zeroed buffer is larger than that, so it also ends the string
  // compared next.
  EXPECT_EQ(read(Master, Buffer, sizeof(Buffer)), 13);
  EXPECT_EQ(std::string(Buffer), "to the master");
  // Called here and not left to TearDown, because the restored mode has to be read while Keep and
  // Master still hold the terminal. TearDown calls it a second time, so a repeated shutdown has to
  // work.
  SerialShutdown();
  struct termios After;
  ASSERT_TRUE(Keep.Mode(After));
  EXPECT_EQ(After.c_lflag, Before.c_lflag);
  EXPECT_EQ(cfgetospeed(&After), cfgetospeed(&Before));
  close(Master);
}

TEST_F(SerialIoTest, LoopbackAndControlBits) {
  EFI_SERIAL_IO_PROTOCOL *Port = Add("pty");
  ASSERT_NE(Port, nullptr);
  testing::FarEnd Far(testing::NotedPseudoTerminal(0));
  ASSERT_EQ(Port->SetControl(Port, EFI_SERIAL_CLEAR_TO_SEND), EFI_UNSUPPORTED);  // an input line
  // Request to send comes back as clear to send, and data terminal ready as data set ready, so
  // both inputs can be expected without anything at the far end.
  ASSERT_EQ(Port->SetControl(Port, EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE | EFI_SERIAL_REQUEST_TO_SEND |
                                       EFI_SERIAL_DATA_TERMINAL_READY),
            EFI_SUCCESS);
  UINT32 Bits = Control(Port);
  EXPECT_EQ(Bits & (EFI_SERIAL_CLEAR_TO_SEND | EFI_SERIAL_DATA_SET_READY | EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE),
            UINT32(EFI_SERIAL_CLEAR_TO_SEND | EFI_SERIAL_DATA_SET_READY | EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE));
  // Nothing has been written yet, so the loopback queue is empty; the write of two bytes below
  // must clear this bit.
  EXPECT_NE(Bits & EFI_SERIAL_INPUT_BUFFER_EMPTY, 0u);
  EXPECT_EQ(Write(Port, "ab"), EFI_SUCCESS);
  EXPECT_EQ(Control(Port) & EFI_SERIAL_INPUT_BUFFER_EMPTY, 0u);
  std::string Bytes;
  EXPECT_EQ(Read(Port, 3, Bytes), EFI_TIMEOUT);  // two came back; the third never comes
  EXPECT_EQ(Bytes, "ab");
  EXPECT_EQ(Far.Take(50), "");  // nothing went out on the line
  // Left unread so that the reset has looped bytes to drop.
  EXPECT_EQ(Write(Port, "cd"), EFI_SUCCESS);
  EXPECT_EQ(Port->Reset(Port), EFI_SUCCESS);  // drops the looped bytes and the control bits
  EXPECT_EQ(Control(Port) & (EFI_SERIAL_SOFTWARE_LOOPBACK_ENABLE | EFI_SERIAL_REQUEST_TO_SEND), 0u);
  // With loopback off the bytes reach the line again. Receiving just "ef" also shows that "cd" did
  // not slip out.
  EXPECT_EQ(Write(Port, "ef"), EFI_SUCCESS);
  EXPECT_EQ(Far.Take(), "ef");
}

TEST_F(SerialIoTest, FifoWithoutReaderStopsNothing) {
  std::string Fifo = Temp("serial-fifo");
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  EFI_SERIAL_IO_PROTOCOL *Port = Add(Fifo);
  ASSERT_NE(Port, nullptr);
  ASSERT_EQ(Port->SetAttributes(Port, 0, 0, 10000, DefaultParity, 0, DefaultStopBits), EFI_SUCCESS);
  auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(Write(Port, "lost"), EFI_SUCCESS);  // nobody listening: gone, as on an open line
  // On a FIFO carrier detect follows the reader: off here, on once Reader has it open.
  EXPECT_EQ(Control(Port) & EFI_SERIAL_CARRIER_DETECT, 0u);
  {
    testing::FarEnd Reader(Fifo, O_RDONLY);
    ASSERT_TRUE(Reader.Open());
    EXPECT_NE(Control(Port) & EFI_SERIAL_CARRIER_DETECT, 0u);
    EXPECT_EQ(Write(Port, "seen"), EFI_SUCCESS);
    EXPECT_EQ(Reader.Take(), "seen");
  }
  EXPECT_EQ(Write(Port, "after"), EFI_SUCCESS);  // the reader went away: no SIGPIPE, no error
  std::string Bytes;
  EXPECT_EQ(Read(Port, 1, Bytes), EFI_TIMEOUT);  // an output-only line
  // The limit covers the whole test. With the default timeout of one second the single read above
  // would already exceed it, so this also shows that the 10 ms setting is used.
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(1000));
}

TEST_F(SerialIoTest, FileTakesTheOutput) {
  std::string File = Temp("serial-file");
  EFI_SERIAL_IO_PROTOCOL *Port = Add(File);
  ASSERT_NE(Port, nullptr);
  EXPECT_EQ(Write(Port, "boot log\r\n"), EFI_SUCCESS);
  // Read while the port is still open, so the bytes must be in the file as soon as Write returns,
  // not only after a shutdown.
  std::ifstream In(File, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>()), "boot log\r\n");
  EXPECT_EQ(Port->SetAttributes(Port, 9600, 0, 0, EvenParity, 7, TwoStopBits), EFI_SUCCESS);  // nothing to set
  // A file has no line settings, yet Mode and the UART node must still follow the call: 9600 baud,
  // 7 bits, even parity, 2 stop bits.
  EXPECT_EQ(PathText(Handles[0]), "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(9600,7,E,2)");
}

TEST_F(SerialIoTest, PathsThatCannotBePorts) {
  // One path exists but is a folder, the other lies in a folder that does not exist. A missing
  // file alone is no error, as FileTakesTheOutput shows.
  struct Case {
    std::string Path, Error;
  } Cases[] = {
      {::testing::TempDir(), "cannot use " + ::testing::TempDir() + " as a serial port: a folder"},
      {"/nonexistent-folder/port", "cannot use /nonexistent-folder/port as a serial port: No such file or directory"},
  };
  for (const Case &C : Cases) {
    std::string Error;
    EXPECT_EQ(AddSerialPort(C.Path, Error), nullptr) << C.Path;
    // The text is compared in full, so a change of wording in the port code has to be made here
    // too.
    EXPECT_EQ(Error, C.Error);
  }
  // The first port that is made still gets UID 0.
  ASSERT_NE(Add("pty"), nullptr);
  EXPECT_EQ(PathText(Handles[0]), "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(115200,8,N,1)");
}

}  // namespace
}  // namespace kapuhost
