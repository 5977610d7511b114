// Connecting along device paths and the console variables against kapu-host in-process: its
// console's own device path, folder volumes placed in the machine, and paths nothing answers.
#include "Protocol/SimpleTextOut.h"
#include "library/bootmanager/BootManagerTestSupport.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"
#include "platform/host/console/HostConsole.h"
#include "platform/host/services/HostServices.h"

namespace {

using namespace bmtest;

Bytes Instances(const std::vector<Bytes> &Paths) { return kapuhost::dp::Instances(Paths); }

class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DxeLibForgetProtocols();
    Console = kapuhost::ConsoleDevicePath();
    ASSERT_FALSE(Console.empty());
    Volume = Folder.AddVolumeAt("", u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
    ASSERT_NE(Volume, nullptr);
  }
  void TearDown() override {
    DxeLibForgetProtocols();
    kapuhost::testing::ExpectNoAssertions();
  }
  kapuhost::testing::HostBed Bed;
  kapuhost::testing::HostFolder Folder{"bm-connect"};
  EFI_HANDLE Volume = nullptr;
  Bytes Console;
  Bytes Missing = PathOf(u"PciRoot(0x7)/Pci(0x9,0x0)");
  Bytes UsbShort = PathOf(u"UsbClass(0xFFFF,0xFFFF,0x3,0xFF,0xFF)");
};

TEST_F(ConnectTest, ConnectFollowsThePathAndStopsWhereNothingAnswers) {
  EXPECT_EQ(ConnectByDevicePath(nullptr, nullptr), EFI_INVALID_PARAMETER);
  Bytes VolumePath = PathOf(u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
  EFI_HANDLE Matching = nullptr;
  EXPECT_EQ(ConnectByDevicePath(AsPath(VolumePath), &Matching), EFI_SUCCESS);
  EXPECT_EQ(Matching, Volume);

  // One node more than any handle has: no driver makes it. At application level the
  // dispatcher is asked once for new drivers (it has none); above it, never.
  int Dispatches = 0;
  kapuhost::SetDxeDispatchHandler([&Dispatches] {
    Dispatches++;
    return EFI_NOT_FOUND;
  });
  Bytes Deeper = PathOf(u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/Pci(0x5,0x0)");
  EXPECT_EQ(ConnectByDevicePath(AsPath(Deeper), &Matching), EFI_NOT_FOUND);
  EXPECT_EQ(Matching, Volume);
  EXPECT_EQ(Dispatches, 1);
  EFI_TPL Old = gBS->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(ConnectByDevicePath(AsPath(Deeper), nullptr), EFI_NOT_FOUND);
  gBS->RestoreTPL(Old);
  EXPECT_EQ(Dispatches, 1);
  kapuhost::SetDxeDispatchHandler(nullptr);

  EXPECT_EQ(ConnectByDevicePath(AsPath(Missing), nullptr), EFI_NOT_FOUND);
}

TEST_F(ConnectTest, ConsoleInstancesThatFailAreDroppedButUsbShortFormsStay) {
  EXPECT_EQ(ConnectConsoleVariable(ConsoleTypeOut), EFI_UNSUPPORTED);  // no ConOut yet

  ASSERT_EQ(WriteVariable(u"ConOut", Instances({Missing, Console, UsbShort})), EFI_SUCCESS);
  EXPECT_EQ(ConnectConsoleVariable(ConsoleTypeOut), EFI_SUCCESS);
  UINT32 Attributes = 0;
  EXPECT_EQ(ReadVariable(u"ConOut", &Attributes), Instances({Console, UsbShort}));
  EXPECT_EQ(Attributes, 7u);

  // Every instance fails: the variable goes.
  ASSERT_EQ(WriteVariable(u"ErrOut", Instances({Missing, PathOf(u"PciRoot(0x8)")})), EFI_SUCCESS);
  EXPECT_EQ(ConnectConsoleVariable(ConsoleTypeErr), EFI_NOT_FOUND);
  EXPECT_FALSE(ReadVariable(u"ErrOut").has_value());

  // Only a short form that finds no USB controller: kept, but nothing connected.
  ASSERT_EQ(WriteVariable(u"ConIn", Instances({UsbShort})), EFI_SUCCESS);
  EXPECT_EQ(ConnectConsoleVariable(ConsoleTypeIn), EFI_NOT_FOUND);
  EXPECT_EQ(ReadVariable(u"ConIn"), Instances({UsbShort}));
  EXPECT_EQ(ConnectUsbShortForm(AsPath(Console)), EFI_INVALID_PARAMETER);
}

TEST_F(ConnectTest, SystemTableFollowsTheFirstWorkingInstance) {
  EFI_HANDLE ConsoleHandle = kapuhost::HandleWithPath(Console);
  ASSERT_NE(ConsoleHandle, nullptr);
  ASSERT_EQ(WriteVariable(u"ConOut", Instances({Missing, Console})), EFI_SUCCESS);
  ASSERT_EQ(WriteVariable(u"ConIn", Instances({Console})), EFI_SUCCESS);

  // Still working: nothing changes.
  EFI_HANDLE Handle = gST->ConsoleOutHandle;
  VOID *Interface = gST->ConOut;
  EXPECT_FALSE(UpdateSystemTableConsole(u"ConOut", &gEfiSimpleTextOutProtocolGuid, &Handle, &Interface));

  Handle = nullptr;
  Interface = nullptr;
  EXPECT_TRUE(UpdateSystemTableConsole(u"ConOut", &gEfiSimpleTextOutProtocolGuid, &Handle, &Interface));
  EXPECT_EQ(Handle, ConsoleHandle);
  VOID *Expected = nullptr;
  gBS->HandleProtocol(ConsoleHandle, &gEfiSimpleTextOutProtocolGuid, &Expected);
  EXPECT_EQ(Interface, Expected);

  Handle = nullptr;
  EXPECT_FALSE(UpdateSystemTableConsole(u"ErrOut", &gEfiSimpleTextOutProtocolGuid, &Handle, &Interface));
  EXPECT_EQ(Handle, nullptr);

  // The whole round: the table points at the console and its CRC is right again.
  gST->ConsoleOutHandle = nullptr;
  EXPECT_EQ(ConnectAllDefaultConsoles(), EFI_SUCCESS);
  EXPECT_EQ(gST->ConsoleOutHandle, ConsoleHandle);
  UINT32 Stored = gST->Hdr.CRC32, Crc = 0;
  gST->Hdr.CRC32 = 0;
  gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &Crc);
  gST->Hdr.CRC32 = Stored;
  EXPECT_EQ(Stored, Crc);
}

TEST_F(ConnectTest, InstancesMatchOnlyWhole) {
  Bytes Multi = Instances({Missing, Console});
  EXPECT_TRUE(DevicePathMatchInstance(AsPath(Multi), AsPath(Console)));
  EXPECT_FALSE(DevicePathMatchInstance(AsPath(Multi), AsPath(PathOf(u"PciRoot(0x7)"))));
  EFI_DEVICE_PATH_PROTOCOL *Rest = DevicePathRemoveMatchingInstances(AsPath(Multi), AsPath(Console));
  ASSERT_NE(Rest, nullptr);
  EXPECT_EQ(Bytes((uint8_t *)Rest, (uint8_t *)Rest + DevicePathSize(Rest)), Missing);
  PoolFree(Rest);
  // Over the shorter length: a prefix removes the longer instance.
  Rest = DevicePathRemoveMatchingInstances(AsPath(Multi), AsPath(PathOf(u"PciRoot(0x7)")));
  ASSERT_NE(Rest, nullptr);
  EXPECT_EQ(Bytes((uint8_t *)Rest, (uint8_t *)Rest + DevicePathSize(Rest)), Console);
  PoolFree(Rest);
}

}  // namespace
