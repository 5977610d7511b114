// The driver model over kapu-host's devices: the platform bus owns the fixed devices and keeps
// them through disconnects; the partition driver's children go with a disconnect of their disk
// and come back, on new handles, with a connect.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Protocol/BlockIo.h"
#include "Protocol/ComponentName.h"
#include "Protocol/DevicePath.h"
#include "Protocol/PartitionInfo.h"
#include "platform/host/console/TextGrid.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/storage/Storage.h"
#include "platform/host/testing/HostTesting.h"
#include "platform/host/text/DevicePathText.h"

namespace kapuhost {
namespace {

// A 1 MiB disk with an MBR of two primary partitions.
std::vector<uint8_t> TwoPartitionDisk() {
  std::vector<uint8_t> Disk(2048 * 512, 0);
  auto Entry = [&](int Slot, uint8_t Type, uint32_t Start, uint32_t Size) {
    size_t At = 446 + size_t(Slot) * 16;
    Disk[At + 4] = Type;
    std::memcpy(&Disk[At + 8], &Start, 4);
    std::memcpy(&Disk[At + 12], &Size, 4);
  };
  Entry(0, 0xEF, 64, 512);
  Entry(1, 0x83, 640, 1024);
  Disk[510] = 0x55;
  Disk[511] = 0xAA;
  return Disk;
}

struct Opener {
  EFI_HANDLE Agent, Controller;
  UINT32 Attributes;
};

std::vector<Opener> OpenersOf(EFI_HANDLE Handle, const EFI_GUID &Protocol) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  std::vector<Opener> Found;
  if (BootServices()->OpenProtocolInformation(Handle, &Protocol, &Entries, &Count) != EFI_SUCCESS) return Found;
  for (UINTN I = 0; I < Count; I++)
    Found.push_back({Entries[I].AgentHandle, Entries[I].ControllerHandle, Entries[I].Attributes});
  testing::FreePool(Entries);
  return Found;
}

std::set<EFI_HANDLE> Partitions() {
  std::set<EFI_HANDLE> Found;
  for (EFI_HANDLE Handle : testing::AllHandles()) {
    if (testing::InterfaceOn(Handle, gEfiPartitionInfoProtocolGuid)) Found.insert(Handle);
  }
  return Found;
}

std::u16string DriverName(EFI_HANDLE Driver) {
  auto *Names =
      static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(testing::InterfaceOn(Driver, gEfiComponentName2ProtocolGuid));
  CHAR16 *Name = nullptr;
  if (!Names || Names->GetDriverName(Names, const_cast<CHAR8 *>("en"), &Name) != EFI_SUCCESS) return u"<none>";
  return Name;
}

class BusDriversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::DeviceTablesInit();
    Baseline = testing::AllHandles().size();
  }
  void TearDown() override {
    StorageShutdown();
    EXPECT_EQ(testing::AllHandles().size(), Baseline);  // the drivers' handles too
    EXPECT_EQ(testing::LivePool(), 0u);
    testing::DeviceTablesShutdown();
    for (const std::string &Path : Files) std::remove(Path.c_str());
  }
  std::string Write(const std::vector<uint8_t> &Disk) {
    std::string Path = ::testing::TempDir() + "bus-" + std::to_string(getpid()) + "-" + std::to_string(Files.size());
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char *>(Disk.data()), std::streamsize(Disk.size()));
    Files.push_back(Path);
    return Path;
  }
  std::vector<std::string> Files;
  size_t Baseline = 0;
};

TEST_F(BusDriversTest, DisconnectingADiskTakesItsPartitionsAndConnectingBringsNewOnes) {
  EFI_HANDLE Disk = AddDiskImage(Write(TwoPartitionDisk()), {u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)"});
  ASSERT_NE(Disk, nullptr);
  ASSERT_NE(PartitionDriverHandle(), nullptr);
  EXPECT_EQ(DriverName(PartitionDriverHandle()), u"Kapu Partition Driver");
  EXPECT_EQ(DriverName(PlatformBusHandle()), u"Kapu Platform Bus");
  std::set<EFI_HANDLE> First = Partitions();
  ASSERT_EQ(First.size(), 2u);
  // The partition driver holds the disk I/O; each partition is its child on the block I/O.
  std::vector<Opener> DiskIo = OpenersOf(Disk, gEfiDiskIoProtocolGuid);
  ASSERT_EQ(DiskIo.size(), 1u);
  EXPECT_EQ(DiskIo[0].Agent, PartitionDriverHandle());
  EXPECT_EQ(DiskIo[0].Attributes, UINT32(EFI_OPEN_PROTOCOL_BY_DRIVER));
  std::set<EFI_HANDLE> Children;
  for (const Opener &O : OpenersOf(Disk, gEfiBlockIoProtocolGuid)) {
    if (O.Attributes == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER && O.Agent == PartitionDriverHandle())
      Children.insert(O.Controller);
  }
  EXPECT_EQ(Children, First);

  ASSERT_EQ(BootServices()->DisconnectController(Disk, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Partitions().empty());
  EXPECT_TRUE(OpenersOf(Disk, gEfiDiskIoProtocolGuid).empty());
  EXPECT_NE(testing::InterfaceOn(Disk, gEfiBlockIoProtocolGuid), nullptr);  // the disk stays

  ASSERT_EQ(BootServices()->ConnectController(Disk, nullptr, nullptr, TRUE), EFI_SUCCESS);
  std::set<EFI_HANDLE> Second = Partitions();
  ASSERT_EQ(Second.size(), 2u);
  for (EFI_HANDLE Handle : Second) EXPECT_EQ(First.count(Handle), 0u) << "a handle value came back";
  std::vector<std::u16string> Texts;
  for (EFI_HANDLE Handle : Second) {
    auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(testing::InterfaceOn(Handle, gEfiDevicePathProtocolGuid));
    Texts.push_back(DevicePathToText(Path, false, false));
  }
  std::sort(Texts.begin(), Texts.end());
  EXPECT_EQ(Texts, (std::vector<std::u16string>{
                       u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x00000000,0x40,0x200)",
                       u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(2,MBR,0x00000000,0x280,0x400)"}));
  EXPECT_EQ(BootServices()->ConnectController(Disk, nullptr, nullptr, FALSE), EFI_SUCCESS);  // already started
  EXPECT_EQ(Partitions(), Second);
}

TEST_F(BusDriversTest, ThePlatformBusOwnsTheFixedDevicesAndKeepsThem) {
  char Template[] = "/tmp/kapu-bus-XXXXXX";
  std::string Folder = mkdtemp(Template);
  EFI_HANDLE Volume = AddFolderVolumeAt(Folder, u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)/HD(1,MBR,0x1,0x800,0x8000)");
  ASSERT_NE(Volume, nullptr);
  EFI_HANDLE Vendor = AddFolderVolume(Folder);
  EFI_HANDLE Disk = AddDiskImage(Write(TwoPartitionDisk()));
  ASSERT_NE(Vendor, nullptr);
  ASSERT_NE(Disk, nullptr);
  std::vector<EFI_HANDLE> Fixed;
  for (EFI_HANDLE Handle : testing::AllHandles()) {
    if (testing::InterfaceOn(Handle, gEfiDevicePathProtocolGuid) &&
        !testing::InterfaceOn(Handle, gEfiPartitionInfoProtocolGuid))
      Fixed.push_back(Handle);
  }
  // The root, the USB host function, the USB device, the placed volume, the vendor volume, the disk.
  ASSERT_EQ(Fixed.size(), 6u);
  for (EFI_HANDLE Handle : Fixed) {
    std::vector<Opener> Openers = OpenersOf(Handle, gEfiDevicePathProtocolGuid);
    EXPECT_TRUE(std::any_of(Openers.begin(), Openers.end(), [](const Opener &O) {
      return O.Agent == PlatformBusHandle() && O.Attributes == EFI_OPEN_PROTOCOL_BY_DRIVER;
    }));
    // Every driver and child record there is the bus's (a child's, for the nodes above another).
    for (const Opener &O : Openers) {
      if (O.Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER)) {
        EXPECT_EQ(O.Agent, PlatformBusHandle());
      }
    }
  }
  // As `disconnect -r` would: every handle is disconnected, and only the partitions go.
  size_t Partitioned = Partitions().size();
  EXPECT_EQ(Partitioned, 2u);
  std::vector<EFI_HANDLE> All = testing::AllHandles();
  for (EFI_HANDLE Handle : All) BootServices()->DisconnectController(Handle, nullptr, nullptr);
  EXPECT_TRUE(Partitions().empty());
  for (EFI_HANDLE Handle : Fixed) EXPECT_NE(testing::InterfaceOn(Handle, gEfiDevicePathProtocolGuid), nullptr);
  EXPECT_EQ(BootServices()->DisconnectController(Fixed[0], PlatformBusHandle(), nullptr), EFI_DEVICE_ERROR);
  EXPECT_EQ(testing::AllHandles().size(), All.size() - Partitioned);
  StorageShutdown();
  rmdir(Folder.c_str());
}

}  // namespace
}  // namespace kapuhost
