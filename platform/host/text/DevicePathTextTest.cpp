// Device-path text: round trips over a table of node forms, display-only forms, malformed input,
// and the utilities protocol.
#include <gtest/gtest.h>

#include <cstring>

#include "Protocol/DevicePath.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/TextGrid.h"
#include "platform/host/testing/HostTesting.h"
#include "platform/host/text/DevicePathText.h"

namespace kapuhost {

// Declared here by hand, so the name and namespace must match the definition; a mismatch shows
// only when linking.
EFI_DEVICE_PATH_UTILITIES_PROTOCOL *DevicePathUtilitiesInterface();

namespace {

// Gives UTF-8 so that gtest can compare the result with plain literals and print it. Shortcuts
// stay off in every call.
std::string ToText(const dp::Bytes &Path, bool DisplayOnly = false) {
  return Utf16ToUtf8(DevicePathToText(dp::AsPath(Path), DisplayOnly, false));
}

TEST(DevicePathText, RoundTrips) {
  // The result is compared as a whole string, so each entry must be spelled just as the formatter
  // writes it: 0x1 rather than 0x01, upper-case hex digits, and optional arguments written out.
  const char *Texts[] = {
      "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)",
      "PcieRoot(0x1)/Pci(0x3,0x0)/MAC(525400123456,0x1)",
      "PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)/Vlan(100)/IPv4(192.168.1.10,TCP,DHCP,0.0.0.0,0.0.0.0,0.0.0.0)",
      "PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)/IPv4(10.0.2.15,UDP,Static,10.0.2.2,10.0.2.1,255.255.255.0)/"
      "Uri(http://10.0.2.2/boot.iso)",
      "MAC(525400123456,0x1)/IPv6(2001:db8::1,TCP,StatefulAutoConfigure,fe80::5054:ff:fe12:3456,::,64)",
      "MAC(525400123456,0x1)/IPv4(10.0.0.1,TCP,DHCP,0.0.0.0,0.0.0.0,0.0.0.0)/"
      "iSCSI(iqn.2026-12.org.kapu:disk,0x1,0x0000000000000000,None,CRC32C,CHAP_UNI,TCP)",
      "PciRoot(0x0)/Pci(0x1,0x1)/Ata(Secondary,Slave,0x0)/HD(2,MBR,0x0000ABCD,0x800,0x1000)",
      "PciRoot(0x0)/Pci(0x4,0x0)/Scsi(0x1,0x2)/HD(1,GPT,0FC63DAF-8483-4772-8E79-3D69D8477DE4,0x22,0x7DE)/"
      "\\EFI\\BOOT\\BOOTX64.EFI",
      "PciRoot(0x0)/Pci(0x1D,0x0)/USB(0x1,0x0)/CDROM(0x0,0x1C,0x200)",
      "Acpi(PNP0B00,0x0)/Serial(0x0)/VenMsg(3C9A7F12-8B45-4D0E-A61F-2790C45B1103)",
      "VenHw(6B8E3C1A-2F4D-4E7B-9A31-5C0D7E224101,0400000001)",
      "VenMedia(3C9A7F12-8B45-4D0E-A61F-2790C45B1103)",
      "Fv(7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1)/FvFile(462CAA21-7614-4503-836E-8AB6F4662331)",
      "MemoryMapped(0xB,0xFFC00000,0xFFFFFFFF)/Media(3C9A7F12-8B45-4D0E-A61F-2790C45B1103)",
      "VirtualDisk(0x10000000,0x10FFFFFF,0)",
      "PersistentVirtualCD(0x20000000,0x2000FFFF,1)",
      "RamDisk(0x1000,0x1FFF,0,11111111-2222-3333-4444-555555555555)",
      "AcpiAdr(0x80010100,0x80010200)",
      "Offset(0x200,0x3FF)",
      "PciRoot(0x0)/Pci(0x2,0x0),PciRoot(0x0)/Pci(0x3,0x0)",
      "HardwarePath(9,0102)/Msg(99)/Path(6,1,ABCD)",
  };
  for (const char *Text : Texts) {
    dp::Bytes Path = TextToDevicePath(Utf8ToUtf16(Text));
    // An assertion, not an expectation, because the lines below walk the bytes as a path. A
    // failure here ends the test, and later table entries are not tried.
    ASSERT_FALSE(Path.empty()) << Text;
    // The size found by walking node lengths up to the end node must match the vector's size,
    // which shows that the lengths add up and nothing trails the end node.
    EXPECT_EQ(dp::PathSize(dp::AsPath(Path)), Path.size()) << Text;
    EXPECT_EQ(ToText(Path), Text);
  }
}

// Serial ports, terminals, USB classes and serial numbers, controllers, DNS servers and legacy
// boot entries.
TEST(DevicePathText, PortTerminalUsbDnsAndBbsRoundTrips) {
  // Between them the Uart entries use each parity letter (D, N, E, O, M, S) and each stop-bit form
  // (D, 1, 1.5, 2) that the formatter has a name for.
  const char *Texts[] = {
      "PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(115200,8,N,1)/VenPcAnsi()",
      "Serial(0x1)/Uart(9600,7,E,2)/VenVt100()",
      "Uart(0,0,D,D)/VenVt100Plus()",
      "Uart(57600,5,O,1.5)/VenUtf8()",
      "Uart(300,6,M,1)",
      "Uart(1200,8,S,2)",
      "Serial(0x0)/Uart(115200,8,N,1)/VenMsg(7D916D80-5BB1-458C-A48F-E25FDD51EF94)",
      "VenMsg(E0C14753-F9BE-11D2-9A0C-0090273FC14D,01)",  // vendor data: not the bare terminal node
      "PciRoot(0x0)/Pci(0x1,0x1)/Ctrl(0x0)/Ata(Primary,Master,0x0)",
      "Ctrl(0xFFFFFFFF)",
      "PciRoot(0x0)/Pci(0x1D,0x0)/USB(0x1,0x0)/UsbClass(0x4B50,0x1,0x5,0x0,0x0)",
      "UsbMassStorage(0x4B50,0x1,0x6,0x50)",
      "UsbHID(0xFFFF,0xFFFF,0x1,0x1)",
      "UsbAudio(0x1,0x2,0x3,0x4)",
      "UsbWireless(0x1,0x2,0x1,0x1)",
      "UsbDeviceFirmwareUpdate(0x1234,0x5678,0x1)",
      "UsbTestAndMeasurement(0x1,0x2,0x0)",
      "UsbClass(0x1,0x2,0xFE,0x9,0x0)",
      "USB(0x1,0x0)/UsbWwid(0x4B50,0x1,0x0,\"KAPU0001\")",
      "UsbWwid(0x1,0x2,0x3,\"\")",
      "MAC(525400123456,0x1)/IPv4(10.0.0.2,TCP,DHCP,0.0.0.0,0.0.0.0,0.0.0.0)/Dns(192.168.1.1,10.0.0.1)",
      "Dns(2001:db8::53,fe80::1)",
      "BBS(HD,\"Kapu Disk, primary (1)\",0x0)",
      "BBS(0x80,\"boot\",0x1)",
      "BBS(Network,\"\",0x0)",
  };
  for (const char *Text : Texts) {
    dp::Bytes Path = TextToDevicePath(Utf8ToUtf16(Text));
    ASSERT_FALSE(Path.empty()) << Text;
    EXPECT_EQ(dp::PathSize(dp::AsPath(Path)), Path.size()) << Text;
    EXPECT_EQ(ToText(Path), Text);
  }
  // Other spellings of the same nodes, and the text they come back as.
  struct Case {
    const char *Text;
    // The text expected back: omitted arguments appear with their defaults, and a class with its
    // own name takes that name. UsbClass(0x1,,0x9) leaves out the product, subclass and protocol,
    // so it returns as UsbHub(0x1,0xFFFF,0xFF,0xFF).
    const char *Canonical;
  } Forms[] = {
      {"UsbClass(0x4B50,0x1,0x8,0x6,0x50)", "UsbMassStorage(0x4B50,0x1,0x6,0x50)"},
      {"UsbClass()", "UsbClass(0xFFFF,0xFFFF,0xFF,0xFF,0xFF)"},
      {"UsbClass(0x1,,0x9)", "UsbHub(0x1,0xFFFF,0xFF,0xFF)"},
      {"UsbIrdaBridge(0x1,0x2)", "UsbIrdaBridge(0x1,0x2,0xFF)"},
      {"UsbWwid(0x1,0x2,0x3,KAPU)", "UsbWwid(0x1,0x2,0x3,\"KAPU\")"},
      {"BBS(HD,Disk)", "BBS(HD,\"Disk\",0x0)"},
      {"BBS(2,\"Disk\",3)", "BBS(HD,\"Disk\",0x3)"},
      {"VenMsg(E0C14753-F9BE-11D2-9A0C-0090273FC14D)", "VenPcAnsi()"},
      {"VenMsg(AD15A0D6-8BEC-4ACF-A073-D01DE77E2D88)", "VenUtf8()"},
      {"Acpi(PNP0501,0x2)", "Serial(0x2)"},
  };
  for (const Case &C : Forms) {
    dp::Bytes Path = TextToDevicePath(Utf8ToUtf16(C.Text));
    ASSERT_FALSE(Path.empty()) << C.Text;
    EXPECT_EQ(ToText(Path), C.Canonical) << C.Text;
  }
  // Display-only text leaves out the last BBS argument, here 0x2, but keeps the type and
  // description.
  EXPECT_EQ(ToText(TextToDevicePath(u"BBS(CDROM,\"Kapu CD\",0x2)"), true), "BBS(CDROM,\"Kapu CD\")");
  // Each entry breaks one rule: an unknown keyword, a missing or surplus argument, a word where a
  // number belongs, or a value too wide for its field (256 data bits for a byte, 0x10000 for a
  // 16-bit id). The mixed Dns entry fails because one flag byte sets the address family for the
  // whole node.
  const char16_t *Bad[] = {u"Uart(115200,8,X,1)",
                           u"Uart(115200,8,N,3)",
                           u"Uart(115200,8,N)",
                           u"Uart(fast,8,N,1)",
                           u"Uart(115200,256,N,1)",
                           u"Dns(1.2.3.4,::1)",
                           u"Dns()",
                           u"VenPcAnsi(1)",
                           u"VenUtf8(AD15A0D6-8BEC-4ACF-A073-D01DE77E2D88)",
                           u"BBS(HD)",
                           u"BBS(Tape,\"x\")",
                           u"Ctrl(x)",
                           u"Ctrl()",
                           u"UsbWwid(0x1,0x2,0x3)",
                           u"UsbClass(0x10000)",
                           u"UsbHID(0x1,0x2,0x3,0x4,0x5)",
                           u"UsbDeviceFirmwareUpdate(0x1,0x2,0x3,0x4)"};
  for (const char16_t *Text : Bad) EXPECT_TRUE(TextToDevicePath(Text).empty()) << Utf16ToUtf8(Text);
}

TEST(DevicePathText, PortTerminalUsbDnsAndBbsLayouts) {
  dp::Bytes Uart = TextToDeviceNode(u"Uart(9600,7,E,2)");
  // After the four header bytes come four reserved bytes, then the 64-bit baud rate, low byte
  // first: 9600 is 0x2580, so 0x80, 0x25. The last three bytes are 7 data bits, parity code 2 for
  // E and stop-bit code 3 for "2".
  const uint8_t UartBytes[] = {0x03, 0x0E, 19, 0, 0, 0, 0, 0, 0x80, 0x25, 0, 0, 0, 0, 0, 0, 7, 2, 3};
  ASSERT_EQ(Uart.size(), sizeof(UartBytes));
  EXPECT_EQ(std::memcmp(Uart.data(), UartBytes, sizeof(UartBytes)), 0);
  // The builder takes the numeric codes directly, so this ties the letters in the text to the same
  // codes.
  EXPECT_EQ(Uart, dp::Uart(9600, 7, 2, 3));

  dp::Bytes Ansi = TextToDeviceNode(u"VenPcAnsi()");
  // The first three GUID fields are stored low byte first, so E0C14753 becomes 53 47 C1 E0, while
  // the last eight bytes keep their written order. The length is 4 + 16 = 20.
  const uint8_t AnsiBytes[] = {0x03, 0x0A, 20,   0,    0x53, 0x47, 0xC1, 0xE0, 0xBE, 0xF9,
                               0xD2, 0x11, 0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D};
  ASSERT_EQ(Ansi.size(), sizeof(AnsiBytes));
  EXPECT_EQ(std::memcmp(Ansi.data(), AnsiBytes, sizeof(AnsiBytes)), 0);

  dp::Bytes Ctrl = TextToDeviceNode(u"Ctrl(0x12345678)");
  // The controller number is a 32-bit little-endian value.
  const uint8_t CtrlBytes[] = {0x01, 0x05, 8, 0, 0x78, 0x56, 0x34, 0x12};
  ASSERT_EQ(Ctrl.size(), sizeof(CtrlBytes));
  EXPECT_EQ(std::memcmp(Ctrl.data(), CtrlBytes, sizeof(CtrlBytes)), 0);

  dp::Bytes Class = TextToDeviceNode(u"UsbMassStorage(0x4B50,0x1,0x6,0x50)");
  // Class byte 0x08 is not among the text's arguments; the parser has to supply it from the node
  // name, ahead of subclass 0x06 and protocol 0x50.
  const uint8_t ClassBytes[] = {0x03, 0x0F, 11, 0, 0x50, 0x4B, 0x01, 0x00, 0x08, 0x06, 0x50};
  ASSERT_EQ(Class.size(), sizeof(ClassBytes));
  EXPECT_EQ(std::memcmp(Class.data(), ClassBytes, sizeof(ClassBytes)), 0);

  // Interface first, then vendor and product; the serial number is UTF-16 without a NUL.
  dp::Bytes Wwid = TextToDeviceNode(u"UsbWwid(0x4B50,0x2,0x1,\"K1\")");
  // The text order differs from the byte order: its third argument, 0x1, is stored first, then
  // 0x4B50 and 0x2. The length is 4 + 6 + 4 = 14, as each serial character takes two bytes.
  const uint8_t WwidBytes[] = {0x03, 0x10, 14, 0, 0x01, 0x00, 0x50, 0x4B, 0x02, 0x00, 'K', 0, '1', 0};
  ASSERT_EQ(Wwid.size(), sizeof(WwidBytes));
  EXPECT_EQ(std::memcmp(Wwid.data(), WwidBytes, sizeof(WwidBytes)), 0);

  dp::Bytes Dns4 = TextToDeviceNode(u"Dns(10.0.0.1,10.0.0.2)");
  // A header, one family flag and two 16-byte slots. IPv4 addresses take full slots too, though
  // they fill only four bytes.
  ASSERT_EQ(Dns4.size(), 4u + 1 + 32);
  EXPECT_EQ(Dns4[4], 0);  // IPv4
  EXPECT_EQ(Dns4[5], 10);
  EXPECT_EQ(Dns4[8], 1);
  EXPECT_EQ(Dns4[9], 0);  // the rest of the first address's 16 bytes
  // The second slot starts at 4 + 1 + 16 = 21, so byte 24 is the last octet of 10.0.0.2.
  EXPECT_EQ(Dns4[21], 10);
  EXPECT_EQ(Dns4[24], 2);
  dp::Bytes Dns6 = TextToDeviceNode(u"Dns(::1)");
  ASSERT_EQ(Dns6.size(), 4u + 1 + 16);
  EXPECT_EQ(Dns6[4], 1);  // IPv6
  // The last byte of the only slot, 5 + 15 = 20, holds the 1 of ::1.
  EXPECT_EQ(Dns6[20], 1);

  dp::Bytes Bbs = TextToDeviceNode(u"BBS(USB,\"Stick\",0x10)");
  // Type code 5 for USB, then the status 0x10, both 16-bit, then the description in single bytes
  // with its NUL: 4 + 4 + 6 = 14.
  const uint8_t BbsBytes[] = {0x05, 0x01, 14, 0, 0x05, 0x00, 0x10, 0x00, 'S', 't', 'i', 'c', 'k', 0};
  ASSERT_EQ(Bbs.size(), sizeof(BbsBytes));
  EXPECT_EQ(std::memcmp(Bbs.data(), BbsBytes, sizeof(BbsBytes)), 0);

  // Nodes too short for their form, or a BBS string without its NUL, take the generic form.
  EXPECT_EQ(ToText(dp::Path({dp::Node(MESSAGING_DEVICE_PATH, 0x0E, "\x01\x02", 2)})), "Msg(14,0102)");
  // The literal is split before "ab" because a hex escape takes every hex digit that follows it,
  // so "\x00ab" would be read as one escape.
  EXPECT_EQ(ToText(dp::Path({dp::Node(BBS_DEVICE_PATH, 0x01,
                                      "\x01\x00\x00\x00"
                                      "ab",
                                      6)})),
            "BbsPath(1,010000006162)");
  // One byte holds a flag but no address, so the DNS formatter gives up and the node is shown as
  // type Msg, subtype 31.
  EXPECT_EQ(ToText(dp::Path({dp::Node(MESSAGING_DEVICE_PATH, 0x1F, "\x02", 1)})), "Msg(31,02)");
}

TEST(DevicePathText, NodeLayoutsMatchTheBinaryForms) {
  dp::Bytes Pci = TextToDevicePath(u"PciRoot(0x0)/Pci(0x1F,0x2)");
  // The 12-byte ACPI node holds the id 0x0A0341D0 low byte first and a zero UID. In the PCI node
  // the function (2) precedes the device (0x1F), the reverse of the text. The last four bytes are
  // the end node.
  const uint8_t Expected[] = {0x02, 0x01, 12,   0, 0xD0, 0x41, 0x03, 0x0A, 0,    0, 0,
                              0,    0x01, 0x01, 6, 0,    0x02, 0x1F, 0x7F, 0xFF, 4, 0};
  ASSERT_EQ(Pci.size(), sizeof(Expected));
  EXPECT_EQ(std::memcmp(Pci.data(), Expected, sizeof(Expected)), 0);
  dp::Bytes Hd = TextToDeviceNode(u"HD(1,MBR,0x12345678,0x3F,0x100)");
  // The node is 4 header bytes plus 38 of data, so an index here is the formatter's data offset
  // plus 4: the signature at offset 20 is read from 24.
  ASSERT_EQ(Hd.size(), 42u);
  EXPECT_EQ(Hd[40], 1);  // MBR partition format
  EXPECT_EQ(Hd[41], 1);  // MBR signature type
  uint32_t Signature;
  std::memcpy(&Signature, &Hd[24], 4);
  EXPECT_EQ(Signature, 0x12345678u);
  // One address is enough for the parser, but the node still has its full fixed size: 4 + 23 bytes
  // here and 4 + 56 for IPv6.
  EXPECT_EQ(TextToDeviceNode(u"IPv4(1.2.3.4)").size(), 27u);
  EXPECT_EQ(TextToDeviceNode(u"IPv6(::1)").size(), 60u);
  dp::Bytes File = TextToDeviceNode(u"\\a.efi");
  // Text with no name and parentheses becomes a file path node. Six characters and a NUL make
  // seven UTF-16 units, or 14 bytes.
  EXPECT_EQ(File.size(), 4u + 14u);
}

TEST(DevicePathText, DisplayOnlyAndUnknownNodes) {
  dp::Bytes Path =
      TextToDevicePath(u"IPv4(10.0.2.15,UDP,Static,10.0.2.2,10.0.2.1,255.255.255.0)/Ata(Primary,Master,0x0)");
  // Only the first IPv4 address and the last Ata argument remain in display-only text.
  EXPECT_EQ(ToText(Path, true), "IPv4(10.0.2.15)/Ata(0x0)");
  // Type 0x33 has no name, so it is printed as a number (51) before subtype 68. The media node has
  // no data, so no comma follows its subtype.
  dp::Bytes Odd = dp::Path({dp::Node(0x33, 0x44, "\x01\x02", 2), dp::Node(MEDIA_DEVICE_PATH, 0x7E)});
  EXPECT_EQ(ToText(Odd), "Path(51,68,0102)/MediaPath(126)");
  // A known type with a wrong length falls back to the generic form instead of reading past the node.
  dp::Bytes Short = dp::Path({dp::Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, "\x01", 1)});
  EXPECT_EQ(ToText(Short), "HardwarePath(1,01)");
}

TEST(DevicePathText, MalformedInput) {
  // Not only range errors: Vlan(4095) fits its 16-bit field and is still refused, a doubled slash
  // leaves an empty node, and a MAC of five digits is not made of whole bytes.
  const char16_t *Bad[] = {u"Pci(0x1)",
                           u"Pci(0x1,0x100)",
                           u"IPv4(300.1.1.1)",
                           u"IPv6(1:::2)",
                           u"HD(1,XYZ,0,0,0)",
                           u"VenHw(nope)",
                           u"Vlan(4095)",
                           u"PciRoot(0x0)//Pci(0x1,0x0)",
                           u"MAC(12345,0x1)",
                           u"Ata(Third,Master,0x0)",
                           u""};
  for (const char16_t *Text : Bad) EXPECT_TRUE(TextToDevicePath(Text).empty()) << Utf16ToUtf8(Text);
  // A path whose node length runs past the limit or is shorter than a header is malformed.
  dp::Bytes Broken = dp::Path({dp::Pci(1, 0)});
  // Byte 2 is the low byte of the first node's length. A length of 2 is below the four-byte
  // header, so a walk could not step past the node.
  Broken[2] = 2;
  EXPECT_EQ(dp::PathSize(dp::AsPath(Broken)), 0u);
  EXPECT_EQ(ToText(Broken), "");
  dp::Bytes Good = dp::Path({dp::Pci(1, 0)});
  // The path is 6 + 4 = 10 bytes long. A limit of 10 just admits it, 9 cuts the end node's last
  // byte, and 7 leaves only one byte of that node's header.
  EXPECT_EQ(dp::PathSize(dp::AsPath(Good), Good.size()), Good.size());
  EXPECT_EQ(dp::PathSize(dp::AsPath(Good), Good.size() - 1), 0u);  // the end node lies past the limit
  EXPECT_EQ(dp::PathSize(dp::AsPath(Good), 7), 0u);                // so does its header
}

// Runs each test between setup and shutdown of the device tables and requires the pool to be empty
// at the end, so a test must free every path the protocol allocates for it.
class DevicePathUtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::DeviceTablesInit();
    // Fetched after the tables are set up. The tests only borrow this pointer and do not free it.
    Utilities = DevicePathUtilitiesInterface();
  }
  void TearDown() override {
    // Checked before the shutdown, while the pool count still reflects what the test left behind.
    EXPECT_EQ(testing::LivePool(), 0u);
    testing::DeviceTablesShutdown();
  }
  // Takes ownership of the path: the text is made first, then the path is freed. Pass only pool
  // allocations, never a pointer into a dp::Bytes; null is accepted and not freed.
  std::string Text(EFI_DEVICE_PATH_PROTOCOL *Path) {
    std::string Result = Utf16ToUtf8(DevicePathToText(Path, false, false));
    if (Path) testing::FreePool(Path);
    return Result;
  }
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL *Utilities = nullptr;
};

TEST_F(DevicePathUtilitiesTest, AppendDuplicateAndInstances) {
  dp::Bytes A = TextToDevicePath(u"PciRoot(0x0)/Pci(0x1,0x0)");
  dp::Bytes B = TextToDevicePath(u"Pci(0x2,0x0)");
  // A lone node without an end node, as AppendDeviceNode takes it; A and B are whole paths.
  dp::Bytes Node = TextToDeviceNode(u"USB(0x1,0x0)");
  // The protocol takes non-const pointers. These point into the vectors above, which must stay
  // alive and unchanged while they are used.
  auto *Pa = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp::AsPath(A));
  auto *Pb = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp::AsPath(B));
  auto *Pn = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp::AsPath(Node));
  EXPECT_EQ(Utilities->GetDevicePathSize(Pa), A.size());
  EXPECT_EQ(Utilities->GetDevicePathSize(nullptr), 0u);
  EXPECT_EQ(Text(Utilities->DuplicateDevicePath(Pa)), "PciRoot(0x0)/Pci(0x1,0x0)");
  // The first path's end node must not survive in the middle, or the text would stop early or show
  // a comma there.
  EXPECT_EQ(Text(Utilities->AppendDevicePath(Pa, Pb)), "PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x2,0x0)");
  EXPECT_EQ(Text(Utilities->AppendDevicePath(nullptr, Pb)), "Pci(0x2,0x0)");
  EXPECT_EQ(Text(Utilities->AppendDevicePath(nullptr, nullptr)), "");
  EXPECT_EQ(Text(Utilities->AppendDeviceNode(Pa, Pn)), "PciRoot(0x0)/Pci(0x1,0x0)/USB(0x1,0x0)");
  EXPECT_EQ(Text(Utilities->AppendDeviceNode(nullptr, Pn)), "USB(0x1,0x0)");
  // Joins the two paths as separate instances, which would read as text with a comma between them,
  // not a slash.
  EFI_DEVICE_PATH_PROTOCOL *Multi = Utilities->AppendDevicePathInstance(Pa, Pb);
  EXPECT_TRUE(Utilities->IsDevicePathMultiInstance(Multi));
  EXPECT_FALSE(Utilities->IsDevicePathMultiInstance(Pa));
  // The calls below move Walk forward, so Multi keeps the start of the allocation for the later
  // free.
  EFI_DEVICE_PATH_PROTOCOL *Walk = Multi;
  UINTN Size = 0;
  EXPECT_EQ(Text(Utilities->GetNextDevicePathInstance(&Walk, &Size)), "PciRoot(0x0)/Pci(0x1,0x0)");
  // The returned instance is a copy with its own end node, so its size equals that of the original
  // path A.
  EXPECT_EQ(Size, A.size());
  ASSERT_NE(Walk, nullptr);
  EXPECT_EQ(Text(Utilities->GetNextDevicePathInstance(&Walk, &Size)), "Pci(0x2,0x0)");
  // Taking the last instance sets the cursor to null, and one more call then returns null instead
  // of starting over.
  EXPECT_EQ(Walk, nullptr);
  EXPECT_EQ(Utilities->GetNextDevicePathInstance(&Walk, &Size), nullptr);
  testing::FreePool(Multi);
  EFI_DEVICE_PATH_PROTOCOL *Created = Utilities->CreateDeviceNode(HARDWARE_DEVICE_PATH, HW_PCI_DP, 6);
  ASSERT_NE(Created, nullptr);
  // The length passed in covers the whole node: 4 header bytes and 2 of data.
  EXPECT_EQ(dp::NodeLength(Created), 6);
  testing::FreePool(Created);
  // A length of 3 cannot hold even the header, so no node is created.
  EXPECT_EQ(Utilities->CreateDeviceNode(1, 1, 3), nullptr);
}

}  // namespace
}  // namespace kapuhost
