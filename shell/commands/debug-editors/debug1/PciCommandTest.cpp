// pci through the runner over kapu-host's PCI space, built from fixture functions: an endpoint
// with a PCI Express capability and extended capabilities, a multi-function bridge, and
// functions whose lists loop or claim more bytes than the space holds.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/host/pci/HostPci.h"
#include "shell/commands/script-files-config-network/level2/FileCommandsTestSupport.h"

namespace filecommandstest {
namespace {

using Space = std::vector<uint8_t>;

void Put(Space &S, size_t Offset, uint64_t Value, size_t Size) {
  for (size_t Index = 0; Index < Size; Index++) S[Offset + Index] = (uint8_t)(Value >> (8 * Index));
}

Space Function(uint16_t Vendor, uint16_t Device, uint32_t Class, uint8_t HeaderType, size_t Size) {
  Space S(Size, 0);
  Put(S, 0, Vendor, 2);
  Put(S, 2, Device, 2);
  Put(S, 9, Class, 3);  // programming interface, subclass, base class
  S[0xE] = HeaderType;
  return S;
}

// A PCI Express endpoint at 0x40: 256-byte payloads, an 8 GT/s x4 link now at 5 GT/s x4.
void AddPcieCapability(Space &S, uint8_t Type) {
  Put(S, 6, 0x0010, 2);  // capability list
  S[0x34] = 0x40;
  Put(S, 0x40, 0x0010, 2);              // id 0x10, no next
  Put(S, 0x42, 0x0002 | Type << 4, 2);  // version 2, device/port type
  Put(S, 0x44, 0x00000001, 4);          // Max_Payload_Size Supported 256
  Put(S, 0x4C, 0x00000043, 4);          // link: 8 GT/s, x4
  Put(S, 0x52, 0x0042, 2);              // status: 5 GT/s, x4
}

// A decoded field's line: the label, blanks up to the value's column, the value.
std::string Field(const std::string &Label, size_t Column, const std::string &Value) {
  std::string Line = "  " + Label + ":";
  return Line + std::string(Column > Line.size() ? Column - Line.size() : 0, ' ') + Value + "\r\n";
}

class PciCommandTest : public FileCommandsTest {
 protected:
  void Install() {
    Fixture = Bed.Folder.Path.string() + "-pci";  // beside FS0, as unique as it
    std::filesystem::create_directories(Fixture);
    Space Endpoint = Function(0x1AF4, 0x1041, 0x020000, 0x00, 0x1000);
    AddPcieCapability(Endpoint, 0);
    Put(Endpoint, 0x100, 0x14810001, 4);  // AER, version 1, next 0x148
    for (size_t Offset = 4; Offset < 0x48; Offset += 4) Put(Endpoint, 0x100 + Offset, 0xA0000000 + Offset, 4);
    Put(Endpoint, 0x148, 0x00010003, 4);  // serial number, last
    Put(Endpoint, 0x14C, 0x0123456789ABCDEFull, 8);
    Write("0000:00:03.0", Endpoint);

    Write("0000:00:04.0", Function(0x8086, 0x1234, 0x060400, 0x81, 256));  // bridge, multi-function
    Write("0000:00:04.1", Function(0x8086, 0x1235, 0x0C0330, 0x00, 256));  // xHCI

    Space Looping = Function(0x1111, 0x2222, 0x118000, 0x00, 256);
    Put(Looping, 6, 0x0010, 2);
    Looping[0x34] = 0x40;
    Put(Looping, 0x40, 0x5001, 2);  // power management, next 0x50
    Put(Looping, 0x50, 0x4005, 2);  // MSI, next 0x40 again
    Write("0000:00:05.0", Looping);

    Space Hostile = Function(0x3333, 0x4444, 0xFF0000, 0x00, 0x1000);
    AddPcieCapability(Hostile, 0);
    Hostile[0x40] = 0x10;
    Hostile[0x41] = 0xFC;                // a capability so close to the end its registers leave the header
    Put(Hostile, 0x100, 0xF001000B, 4);  // vendor specific, next 0xF00
    Put(Hostile, 0x104, 0xFFF00000, 4);  // claims 0xFFF bytes
    Put(Hostile, 0xF00, 0x1001000B, 4);  // vendor specific again, next 0x100: a loop
    Put(Hostile, 0xF04, 0xFFF00000, 4);
    Write("0000:00:06.0", Hostile);

    kapuhost::PciOptions Options;
    Options.Sources = {Fixture.string()};
    std::string Error;
    ASSERT_TRUE(kapuhost::PciInstall(Options, Error)) << Error;
    Installed = true;
  }
  void Write(const char *Name, const Space &S) {
    std::ofstream(Fixture / Name, std::ios::binary).write((const char *)S.data(), S.size());
  }
  void TearDown() override {
    if (Installed) kapuhost::PciShutdown();
    if (!Fixture.empty()) std::filesystem::remove_all(Fixture);
    FileCommandsTest::TearDown();
  }
  std::string Run(const std::u16string &Line) {
    RunWithoutLeak(Line + u" >a out.txt");
    return Bed.HostFile("out.txt");
  }
  std::filesystem::path Fixture;
  bool Installed = false;
};

TEST_F(PciCommandTest, ListsEveryFunctionWithItsClass) {
  Install();
  EXPECT_EQ(
      Run(u"pci"),
      "   Seg  Bus  Dev  Func\r\n   ---  ---  ---  ----\r\n"
      "    00   00   03    00 ==> Network Controller - Ethernet controller\r\n"
      "             Vendor 1AF4 Device 1041 Prog Interface 0\r\n"
      "    00   00   04    00 ==> Bridge Device - PCI/PCI bridge\r\n"
      "             Vendor 8086 Device 1234 Prog Interface 0\r\n"
      "    00   00   04    01 ==> Serial Bus Controllers - USB\r\n"
      "             Vendor 8086 Device 1235 Prog Interface 30\r\n"
      "    00   00   05    00 ==> Data Acquisition & Signal Processing Controllers - Other DAQ & SP controllers\r\n"
      "             Vendor 1111 Device 2222 Prog Interface 0\r\n"
      "    00   00   06    00 ==> Device does not fit in any defined classes - UNDEFINED\r\n"
      "             Vendor 3333 Device 4444 Prog Interface 0\r\n");
  EXPECT_EQ(LastError(), u"0x0");
}

TEST_F(PciCommandTest, DumpsAndExplainsOneFunction) {
  Install();
  std::string Output = Run(u"pci 0 3");
  EXPECT_EQ(Output.rfind("  PCI Segment 00 Bus 00 Device 03 Func 00 [EFI 0000030000]\r\n", 0), 0u) << Output;
  EXPECT_NE(Output.find("Start dumping PCIex extended configuration space (0x100 - 0xFFF)."), std::string::npos);
  EXPECT_EQ(Output.find("Vendor ID"), std::string::npos) << "no explanation without -i";

  Output = Run(u"pci 0 3 0 -i");
  const std::string Expectations[] = {
      "Vendor ID(0): 1AF4     Device ID(2): 1041\r\n",
      "Class: Network Controller - Ethernet controller - \r\n",
      "Pci Express device capability structure:\r\n",
      Field("Device/PortType(7:4)", 36, "PCI Express Endpoint"),
      Field("Max_Payload_Size Supported(2:0)", 44, "256 bytes"),
      Field("Maximum Link Speed(3:0)", 54, "8.0 GT/s"),
      Field("Maximum Link Width(9:4)", 54, "x4"),
      Field("Current Link Speed(3:0)", 54, "5.0 GT/s"),
      "  Advanced Error Reporting\r\n    UncorrectableErrorStatus       A0000004\r\n",
      "    TlpPrefixLog4                  A0000044\r\n",
      // Sixteen digits wide, blank-padded: the leading zero nibble shows as a blank.
      "  Serial Number\r\n    SerialNumber                    123456789ABCDEF\r\n",
  };
  for (const std::string &Expected : Expectations) {
    EXPECT_NE(Output.find(Expected), std::string::npos) << Expected;
  }
  EXPECT_EQ(LastError(), u"0x0");
  Output = Run(u"pci 0 3 0 -i -ec 3");
  EXPECT_EQ(Output.find("Advanced Error Reporting"), std::string::npos);
  EXPECT_NE(Output.find("SerialNumber"), std::string::npos);
}

TEST_F(PciCommandTest, HostileFunctionsEndCleanly) {
  Install();
  for (const char16_t *Line : {u"pci 0 5 0 -i", u"pci 0 6 0 -i"}) {
    SCOPED_TRACE(testsupport::Narrow(Line));
    const std::string Output = Run(Line);
    EXPECT_NE(Output.find("Vendor ID(0)"), std::string::npos);
    EXPECT_EQ(LastError(), u"0x0");
  }
  // The looping list has no PCI Express capability; the vendor-specific loop is walked once.
  EXPECT_EQ(Run(u"pci 0 5 0 -i").find("Pci Express device capability structure"), std::string::npos);
  const std::string Hostile = Run(u"pci 0 6 0 -i");
  size_t Vendor = 0;
  for (size_t At = Hostile.find("Vendor Specific"); At != std::string::npos;
       At = Hostile.find("Vendor Specific", At + 1))
    Vendor++;
  EXPECT_EQ(Vendor, 2u);
}

TEST_F(PciCommandTest, BadArgumentsAreReported) {
  Check({{u"pci", "pci: Protocol - PciRootBridgeIo not found.\r\n", u"0xE"}});
  Install();
  Check({
      {u"pci 0", "pci: Too few arguments.\r\n", u"0x2"},
      {u"pci 0 0 0 0", "pci: Too many arguments.\r\n", u"0x2"},
      {u"pci 0 20", "pci: Invalid argument - '20'\r\n", u"0x2"},
      {u"pci 100 0", "pci: Invalid argument - '100'\r\n", u"0x2"},
      {u"pci 10005 0", "pci: Invalid argument - '10005'\r\n", u"0x2"},
      {u"pci 0 0 zz", "pci: Invalid parameter - 'zz'. Must be hexadecimal.\r\n", u"0x2"},
      {u"pci 0 0 -ec", "pci: Missing argument for flag - '-ec'\r\n", u"0x2"},
      {u"pci 0 0 -s 10000", "pci: Cannot find protocol interface for segment 10000, bus 0.\r\n", u"0xE"},
      {u"pci -x", "pci: Unknown flag - '-x'\r\n", u"0x2"},
  });
  EXPECT_EQ(Run(u"pci 0 1f 7").rfind("  PCI Segment 00 Bus 00 Device 1F Func 07", 0), 0u);
}

}  // namespace
}  // namespace filecommandstest
