// Device-path text: round trips over a table of node forms, display-only forms, malformed input,
// and the utilities protocol.
#include <gtest/gtest.h>

#include <cstring>

#include "Protocol/DevicePath.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/text/DevicePathText.h"
#include "platform/host/testing/HostTesting.h"

#include "platform/host/console/TextGrid.h"

namespace kapuhost {

EFI_DEVICE_PATH_UTILITIES_PROTOCOL *DevicePathUtilitiesInterface();

namespace {

std::string ToText(const dp::Bytes &Path, bool DisplayOnly = false) {
  return Utf16ToUtf8(DevicePathToText(dp::AsPath(Path), DisplayOnly, false));
}

TEST(DevicePathText, RoundTrips) {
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
      "Acpi(PNP0B00,0x0)/Serial(0x0)/VenMsg(E0C14753-F9BE-11D2-9A0C-0090273FC14D)",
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
    ASSERT_FALSE(Path.empty()) << Text;
    EXPECT_EQ(dp::PathSize(dp::AsPath(Path)), Path.size()) << Text;
    EXPECT_EQ(ToText(Path), Text);
  }
}

TEST(DevicePathText, NodeLayoutsMatchTheBinaryForms) {
  dp::Bytes Pci = TextToDevicePath(u"PciRoot(0x0)/Pci(0x1F,0x2)");
  const uint8_t Expected[] = {0x02, 0x01, 12, 0, 0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0,
                              0x01, 0x01, 6,  0, 0x02, 0x1F, 0x7F, 0xFF, 4, 0};
  ASSERT_EQ(Pci.size(), sizeof(Expected));
  EXPECT_EQ(std::memcmp(Pci.data(), Expected, sizeof(Expected)), 0);
  dp::Bytes Hd = TextToDeviceNode(u"HD(1,MBR,0x12345678,0x3F,0x100)");
  ASSERT_EQ(Hd.size(), 42u);
  EXPECT_EQ(Hd[40], 1);  // MBR partition format
  EXPECT_EQ(Hd[41], 1);  // MBR signature type
  uint32_t Signature;
  std::memcpy(&Signature, &Hd[24], 4);
  EXPECT_EQ(Signature, 0x12345678u);
  EXPECT_EQ(TextToDeviceNode(u"IPv4(1.2.3.4)").size(), 27u);
  EXPECT_EQ(TextToDeviceNode(u"IPv6(::1)").size(), 60u);
  dp::Bytes File = TextToDeviceNode(u"\\a.efi");
  EXPECT_EQ(File.size(), 4u + 14u);
}

TEST(DevicePathText, DisplayOnlyAndUnknownNodes) {
  dp::Bytes Path = TextToDevicePath(u"IPv4(10.0.2.15,UDP,Static,10.0.2.2,10.0.2.1,255.255.255.0)/Ata(Primary,Master,0x0)");
  EXPECT_EQ(ToText(Path, true), "IPv4(10.0.2.15)/Ata(0x0)");
  dp::Bytes Odd = dp::Path({dp::Node(0x33, 0x44, "\x01\x02", 2), dp::Node(MEDIA_DEVICE_PATH, 0x7E)});
  EXPECT_EQ(ToText(Odd), "Path(51,68,0102)/MediaPath(126)");
  // A known type with a wrong length falls back to the generic form instead of reading past the node.
  dp::Bytes Short = dp::Path({dp::Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, "\x01", 1)});
  EXPECT_EQ(ToText(Short), "HardwarePath(1,01)");
}

TEST(DevicePathText, MalformedInput) {
  const char16_t *Bad[] = {u"Pci(0x1)",          u"Pci(0x1,0x100)", u"IPv4(300.1.1.1)", u"IPv6(1:::2)",
                           u"HD(1,XYZ,0,0,0)",   u"VenHw(nope)",    u"Vlan(4095)",      u"PciRoot(0x0)//Pci(0x1,0x0)",
                           u"MAC(12345,0x1)",    u"Ata(Third,Master,0x0)", u""};
  for (const char16_t *Text : Bad) EXPECT_TRUE(TextToDevicePath(Text).empty()) << Utf16ToUtf8(Text);
  // A path whose node length runs past the limit or is shorter than a header is malformed.
  dp::Bytes Broken = dp::Path({dp::Pci(1, 0)});
  Broken[2] = 2;
  EXPECT_EQ(dp::PathSize(dp::AsPath(Broken)), 0u);
  EXPECT_EQ(ToText(Broken), "");
  dp::Bytes Good = dp::Path({dp::Pci(1, 0)});
  EXPECT_EQ(dp::PathSize(dp::AsPath(Good), Good.size()), Good.size());
  EXPECT_EQ(dp::PathSize(dp::AsPath(Good), Good.size() - 1), 0u);  // the end node lies past the limit
  EXPECT_EQ(dp::PathSize(dp::AsPath(Good), 7), 0u);                // so does its header
}

class DevicePathUtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::DeviceTablesInit();
    Utilities = DevicePathUtilitiesInterface();
  }
  void TearDown() override {
    EXPECT_EQ(testing::LivePool(), 0u);
    testing::DeviceTablesShutdown();
  }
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
  dp::Bytes Node = TextToDeviceNode(u"USB(0x1,0x0)");
  auto *Pa = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp::AsPath(A));
  auto *Pb = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp::AsPath(B));
  auto *Pn = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp::AsPath(Node));
  EXPECT_EQ(Utilities->GetDevicePathSize(Pa), A.size());
  EXPECT_EQ(Utilities->GetDevicePathSize(nullptr), 0u);
  EXPECT_EQ(Text(Utilities->DuplicateDevicePath(Pa)), "PciRoot(0x0)/Pci(0x1,0x0)");
  EXPECT_EQ(Text(Utilities->AppendDevicePath(Pa, Pb)), "PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x2,0x0)");
  EXPECT_EQ(Text(Utilities->AppendDevicePath(nullptr, Pb)), "Pci(0x2,0x0)");
  EXPECT_EQ(Text(Utilities->AppendDevicePath(nullptr, nullptr)), "");
  EXPECT_EQ(Text(Utilities->AppendDeviceNode(Pa, Pn)), "PciRoot(0x0)/Pci(0x1,0x0)/USB(0x1,0x0)");
  EXPECT_EQ(Text(Utilities->AppendDeviceNode(nullptr, Pn)), "USB(0x1,0x0)");
  EFI_DEVICE_PATH_PROTOCOL *Multi = Utilities->AppendDevicePathInstance(Pa, Pb);
  EXPECT_TRUE(Utilities->IsDevicePathMultiInstance(Multi));
  EXPECT_FALSE(Utilities->IsDevicePathMultiInstance(Pa));
  EFI_DEVICE_PATH_PROTOCOL *Walk = Multi;
  UINTN Size = 0;
  EXPECT_EQ(Text(Utilities->GetNextDevicePathInstance(&Walk, &Size)), "PciRoot(0x0)/Pci(0x1,0x0)");
  EXPECT_EQ(Size, A.size());
  ASSERT_NE(Walk, nullptr);
  EXPECT_EQ(Text(Utilities->GetNextDevicePathInstance(&Walk, &Size)), "Pci(0x2,0x0)");
  EXPECT_EQ(Walk, nullptr);
  EXPECT_EQ(Utilities->GetNextDevicePathInstance(&Walk, &Size), nullptr);
  testing::FreePool(Multi);
  EFI_DEVICE_PATH_PROTOCOL *Created = Utilities->CreateDeviceNode(HARDWARE_DEVICE_PATH, HW_PCI_DP, 6);
  ASSERT_NE(Created, nullptr);
  EXPECT_EQ(dp::NodeLength(Created), 6);
  testing::FreePool(Created);
  EXPECT_EQ(Utilities->CreateDeviceNode(1, 1, 3), nullptr);
}

}  // namespace
}  // namespace kapuhost
