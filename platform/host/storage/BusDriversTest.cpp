// The driver model over kapu-host's devices: the platform bus owns the fixed devices and keeps
// them through disconnects; the partition driver's children go with a disconnect of their disk
// and come back, on new handles, with a connect.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Protocol/BlockIo.h"
#include "Protocol/ComponentName.h"
#include "Protocol/DevicePath.h"
#include "Protocol/PartitionInfo.h"
#include "library/testing/TestSupport.h"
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
  // The disk has 2048 sectors of 512 bytes. Bytes not set below stay zero, the disk signature
  // among them, which is why the partition paths in the tests read 0x00000000.
  std::vector<uint8_t> Disk(2048 * 512, 0);
  // Slot picks one of the 16-byte entries of the partition table at byte 446. The type goes at
  // offset 4, the first sector at 8 and the sector count at 12, so slot 1 starts at byte 462. The
  // numbers are copied in host byte order, which has to be little-endian to match the MBR layout.
  auto Entry = [&](int Slot, uint8_t Type, uint32_t Start, uint32_t Size) {
    size_t At = 446 + size_t(Slot) * 16;
    Disk[At + 4] = Type;
    std::memcpy(&Disk[At + 8], &Start, 4);
    std::memcpy(&Disk[At + 12], &Size, 4);
  };
  // Sectors 64 to 575, then 640 to 1663. The gap between them and the room after the second let
  // the tests tell a partition's own limit from the end of the disk.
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

// Copies the open records of one protocol on a handle. A failed query also gives an empty list, so
// an empty result does not by itself prove that the protocol is still installed.
std::vector<Opener> OpenersOf(EFI_HANDLE Handle, const EFI_GUID &Protocol) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  std::vector<Opener> Found;
  if (BootServices()->OpenProtocolInformation(Handle, &Protocol, &Entries, &Count) != EFI_SUCCESS) return Found;
  for (UINTN I = 0; I < Count; I++)
    Found.push_back({Entries[I].AgentHandle, Entries[I].ControllerHandle, Entries[I].Attributes});
  // OpenProtocolInformation hands its array over to the caller. Without this the live pool check
  // in TearDown would fail.
  testing::FreePool(Entries);
  return Found;
}

// A partition is recognised by its partition info protocol, not by its device path: a folder
// volume placed at a path ending in HD() does not count.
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

// A driver's disk (a RAM disk): block I/O and disk I/O over bytes in memory, none of kapu-host's
// disk images, with a media ID of its own.
struct MemoryDisk {
  // The installed interfaces are pointers into this structure, and BlockIo points at Media as
  // well, so it must stay in place, with Path and Bytes unresized, until the protocols are
  // uninstalled.
  std::vector<uint8_t> Bytes;
  EFI_BLOCK_IO_MEDIA Media{};
  EFI_BLOCK_IO_PROTOCOL BlockIo{};
  EFI_DISK_IO_PROTOCOL DiskIo{};
  dp::Bytes Path;
  EFI_HANDLE Handle = nullptr;
};
// The callbacks below ignore their This argument and work on this disk, so only one can be in use
// at a time, and it must be set before anything connects to it.
MemoryDisk *mMemoryDisk = nullptr;

// All four read and write callbacks end here, with block numbers already turned into byte offsets.
// The media ID is checked before the range, so a stale ID answers EFI_MEDIA_CHANGED even when the
// range is bad too.
EFI_STATUS MemoryTransfer(UINT32 MediaId, UINT64 Offset, UINTN Size, VOID *Buffer, bool Write) {
  if (MediaId != mMemoryDisk->Media.MediaId) return EFI_MEDIA_CHANGED;
  // Written as a subtraction because Offset + Size could wrap around. The first test guarantees
  // that size() - Offset cannot go below zero.
  if (Offset > mMemoryDisk->Bytes.size() || Size > mMemoryDisk->Bytes.size() - Offset) return EFI_INVALID_PARAMETER;
  if (Write) {
    std::memcpy(&mMemoryDisk->Bytes[Offset], Buffer, Size);
  } else {
    std::memcpy(Buffer, &mMemoryDisk->Bytes[Offset], Size);
  }
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI MemoryReset(EFI_BLOCK_IO_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI MemoryReadBlocks(EFI_BLOCK_IO_PROTOCOL *, UINT32 MediaId, EFI_LBA Lba, UINTN Size, VOID *Buffer) {
  return MemoryTransfer(MediaId, Lba * 512, Size, Buffer, false);
}
EFI_STATUS EFIAPI MemoryWriteBlocks(EFI_BLOCK_IO_PROTOCOL *, UINT32 MediaId, EFI_LBA Lba, UINTN Size, VOID *Buffer) {
  return MemoryTransfer(MediaId, Lba * 512, Size, Buffer, true);
}
EFI_STATUS EFIAPI MemoryFlush(EFI_BLOCK_IO_PROTOCOL *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI MemoryReadDisk(EFI_DISK_IO_PROTOCOL *, UINT32 MediaId, UINT64 Offset, UINTN Size, VOID *Buffer) {
  return MemoryTransfer(MediaId, Offset, Size, Buffer, false);
}
EFI_STATUS EFIAPI MemoryWriteDisk(EFI_DISK_IO_PROTOCOL *, UINT32 MediaId, UINT64 Offset, UINTN Size, VOID *Buffer) {
  return MemoryTransfer(MediaId, Offset, Size, Buffer, true);
}

class BusDriversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::DeviceTablesInit();
    // Taken before any driver or device is added, so the count in TearDown also catches a driver
    // handle left behind.
    Baseline = testing::AllHandles().size();
  }
  void TearDown() override {
    // Must come before the two checks, which expect the storage code's handles and pool memory to
    // be gone, and before the tables themselves are shut down.
    StorageShutdown();
    EXPECT_EQ(testing::AllHandles().size(), Baseline);  // the drivers' handles too
    EXPECT_EQ(testing::LivePool(), 0u);
    testing::DeviceTablesShutdown();
    for (const std::string &Path : Files) std::remove(Path.c_str());
  }
  std::string Write(const std::vector<uint8_t> &Disk) {
    // The process ID keeps parallel test runs apart, and the number of files written so far keeps
    // the images of one test apart.
    std::string Path = ::testing::TempDir() + "bus-" + std::to_string(getpid()) + "-" + std::to_string(Files.size());
    // The temporary stream closes at the end of this statement, so the image is complete on disk
    // before its path is returned.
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
  // Other agents may have the block I/O open too, so only child records made by the partition
  // driver are collected.
  for (const Opener &O : OpenersOf(Disk, gEfiBlockIoProtocolGuid)) {
    if (O.Attributes == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER && O.Agent == PartitionDriverHandle())
      Children.insert(O.Controller);
  }
  EXPECT_EQ(Children, First);

  // With no driver and no child named, every driver managing the disk is asked to stop.
  ASSERT_EQ(BootServices()->DisconnectController(Disk, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Partitions().empty());
  EXPECT_TRUE(OpenersOf(Disk, gEfiDiskIoProtocolGuid).empty());
  EXPECT_NE(testing::InterfaceOn(Disk, gEfiBlockIoProtocolGuid), nullptr);  // the disk stays

  ASSERT_EQ(BootServices()->ConnectController(Disk, nullptr, nullptr, TRUE), EFI_SUCCESS);
  std::set<EFI_HANDLE> Second = Partitions();
  ASSERT_EQ(Second.size(), 2u);
  // The handles in First are dead by now. They serve only as values to compare and must not be
  // passed to a boot service.
  for (EFI_HANDLE Handle : Second) EXPECT_EQ(First.count(Handle), 0u) << "a handle value came back";
  std::vector<std::u16string> Texts;
  for (EFI_HANDLE Handle : Second) {
    auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(testing::InterfaceOn(Handle, gEfiDevicePathProtocolGuid));
    Texts.push_back(DevicePathToText(Path, false, false));
  }
  // The set is ordered by handle value, which says nothing about partition numbers. Sorting the
  // texts puts HD(1 before HD(2.
  std::sort(Texts.begin(), Texts.end());
  EXPECT_EQ(Texts, (std::vector<std::u16string>{
                       u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x00000000,0x40,0x200)",
                       u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(2,MBR,0x00000000,0x280,0x400)"}));
  EXPECT_EQ(BootServices()->ConnectController(Disk, nullptr, nullptr, FALSE), EFI_SUCCESS);  // already started
  // Connecting a disk that is already started must neither replace its partitions nor add a second
  // pair.
  EXPECT_EQ(Partitions(), Second);
}

// The partition driver follows the driver model: a connect partitions any disk, not only kapu-host's
// disk images, and the children reach the disk through its own disk I/O.
TEST_F(BusDriversTest, AConnectPartitionsADriversDisk) {
  // No disk image is added in this test, so the driver has to be installed explicitly before the
  // connect.
  PartitionDriverInstall();
  MemoryDisk Disk;
  mMemoryDisk = &Disk;
  Disk.Bytes = TwoPartitionDisk();
  // Fills each sector after the MBR with the low byte of its own number, so a read shows which
  // sector it came from. Sector 0 is skipped to keep the partition table.
  for (size_t Index = 512; Index < Disk.Bytes.size(); Index++) Disk.Bytes[Index] = uint8_t(Index / 512);
  // Media ID 7, present, writable, not a logical partition, 512-byte blocks. The last block is
  // inclusive: 2048 - 1 = 2047.
  Disk.Media = {7, FALSE, TRUE, FALSE, FALSE, FALSE, 512, 0, Disk.Bytes.size() / 512 - 1, 0, 1, 0};
  Disk.BlockIo = {
      EFI_BLOCK_IO_PROTOCOL_REVISION3, &Disk.Media, MemoryReset, MemoryReadBlocks, MemoryWriteBlocks, MemoryFlush};
  Disk.DiskIo = {EFI_DISK_IO_PROTOCOL_REVISION, MemoryReadDisk, MemoryWriteDisk};
  Disk.Path = TextToDevicePath(u"PciRoot(0x0)/Pci(0x5,0x0)");
  ASSERT_EQ(BootServices()->InstallMultipleProtocolInterfaces(&Disk.Handle, &gEfiDevicePathProtocolGuid,
                                                              Disk.Path.data(), &gEfiBlockIoProtocolGuid, &Disk.BlockIo,
                                                              &gEfiDiskIoProtocolGuid, &Disk.DiskIo, nullptr),
            EFI_SUCCESS);
  ASSERT_EQ(BootServices()->ConnectController(Disk.Handle, nullptr, nullptr, TRUE), EFI_SUCCESS);
  std::map<std::u16string, EFI_HANDLE> ByPath;
  for (EFI_HANDLE Handle : Partitions()) {
    auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(testing::InterfaceOn(Handle, gEfiDevicePathProtocolGuid));
    ByPath[DevicePathToText(Path, false, false)] = Handle;
  }
  const std::u16string First = u"PciRoot(0x0)/Pci(0x5,0x0)/HD(1,MBR,0x00000000,0x40,0x200)";
  const std::u16string Second = u"PciRoot(0x0)/Pci(0x5,0x0)/HD(2,MBR,0x00000000,0x280,0x400)";
  // The counts are asserted first because ByPath[...] on an absent path would quietly insert a
  // null handle.
  ASSERT_EQ(ByPath.size(), 2u);
  ASSERT_EQ(ByPath.count(First), 1u);
  ASSERT_EQ(ByPath.count(Second), 1u);
  auto *Info =
      static_cast<EFI_PARTITION_INFO_PROTOCOL *>(testing::InterfaceOn(ByPath[First], gEfiPartitionInfoProtocolGuid));
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(Info->Type, UINT32(PARTITION_TYPE_MBR));
  EXPECT_EQ(Info->System, 1);  // type 0xEF
  auto *Block = static_cast<EFI_BLOCK_IO_PROTOCOL *>(testing::InterfaceOn(ByPath[Second], gEfiBlockIoProtocolGuid));
  ASSERT_NE(Block, nullptr);
  EXPECT_TRUE(Block->Media->LogicalPartition);
  EXPECT_EQ(Block->Media->MediaId, 7u);
  // Counted from the partition's own start: 1024 blocks, so the last is 1023.
  EXPECT_EQ(Block->Media->LastBlock, 0x3FFu);
  std::vector<uint8_t> Buffer(512);
  ASSERT_EQ(Block->ReadBlocks(Block, 7, 3, 512, Buffer.data()), EFI_SUCCESS);
  // Block 3 of the second partition is disk sector 643, whose fill byte is 643 - 512 = 131.
  EXPECT_EQ(Buffer[0], uint8_t(640 + 3));
  // Block 1024 would be disk sector 1664, which exists on the 2048-sector disk. MemoryTransfer
  // would accept it, so the refusal has to come from the partition's own limit.
  EXPECT_EQ(Block->ReadBlocks(Block, 7, 0x400, 512, Buffer.data()), EFI_INVALID_PARAMETER);  // past its end
  EXPECT_EQ(Block->ReadBlocks(Block, 6, 0, 512, Buffer.data()), EFI_MEDIA_CHANGED);
  auto *Bytes = static_cast<EFI_DISK_IO_PROTOCOL *>(testing::InterfaceOn(ByPath[First], gEfiDiskIoProtocolGuid));
  ASSERT_NE(Bytes, nullptr);
  char Word[4] = {'k', 'a', 'p', 'u'};
  // Byte 522 of the first partition is sector 1, offset 10, hence byte 33290 of the disk. The
  // write is neither block-aligned nor a whole block, which disk I/O allows.
  ASSERT_EQ(Bytes->WriteDisk(Bytes, 7, 512 + 10, 4, Word), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(&Disk.Bytes[(64 + 1) * 512 + 10], Word, 4), 0);  // at the partition's offset on the disk
  // Starts two bytes before the partition's end and would run two bytes into the gap behind it.
  // The disk has room there, so again the partition must refuse.
  EXPECT_EQ(Bytes->WriteDisk(Bytes, 7, 512 * 512 - 2, 4, Word), EFI_INVALID_PARAMETER);
  ASSERT_EQ(BootServices()->DisconnectController(Disk.Handle, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Partitions().empty());
  // The interfaces live in the local Disk, so they have to be uninstalled before the test returns.
  // This also removes the handle, which the count in TearDown relies on.
  ASSERT_EQ(BootServices()->UninstallMultipleProtocolInterfaces(
                Disk.Handle, &gEfiDevicePathProtocolGuid, Disk.Path.data(), &gEfiBlockIoProtocolGuid, &Disk.BlockIo,
                &gEfiDiskIoProtocolGuid, &Disk.DiskIo, nullptr),
            EFI_SUCCESS);
  mMemoryDisk = nullptr;
}

TEST_F(BusDriversTest, ThePlatformBusOwnsTheFixedDevicesAndKeepsThem) {
  const std::string Folder = testsupport::MakeTempFolder("bus");
  ASSERT_FALSE(Folder.empty());
  EFI_HANDLE Volume = AddFolderVolumeAt(Folder, u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)/HD(1,MBR,0x1,0x800,0x8000)");
  ASSERT_NE(Volume, nullptr);
  EFI_HANDLE Vendor = AddFolderVolume(Folder);
  EFI_HANDLE Disk = AddDiskImage(Write(TwoPartitionDisk()));
  ASSERT_NE(Vendor, nullptr);
  ASSERT_NE(Disk, nullptr);
  std::vector<EFI_HANDLE> Fixed;
  for (EFI_HANDLE Handle : testing::AllHandles()) {
    // Keeps the handles with a device path that are not the partition driver's children. Driver
    // handles drop out for want of a device path.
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
      // The mask skips records with other attributes, such as a plain protocol lookup, which any
      // agent may leave.
      if (O.Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER)) {
        EXPECT_EQ(O.Agent, PlatformBusHandle());
      }
    }
  }
  // As `disconnect -r` would: every handle is disconnected, and only the partitions go.
  size_t Partitioned = Partitions().size();
  EXPECT_EQ(Partitioned, 2u);
  // A snapshot, because the loop removes partition handles as it goes. Some entries may be gone
  // when their turn comes, and the fixed devices refuse, so the results are not checked.
  std::vector<EFI_HANDLE> All = testing::AllHandles();
  for (EFI_HANDLE Handle : All) BootServices()->DisconnectController(Handle, nullptr, nullptr);
  EXPECT_TRUE(Partitions().empty());
  for (EFI_HANDLE Handle : Fixed) EXPECT_NE(testing::InterfaceOn(Handle, gEfiDevicePathProtocolGuid), nullptr);
  // BusStop answers EFI_ACCESS_DENIED, which DisconnectController reports as EFI_DEVICE_ERROR when
  // the bus is the one driver named.
  EXPECT_EQ(BootServices()->DisconnectController(Fixed[0], PlatformBusHandle(), nullptr), EFI_DEVICE_ERROR);
  EXPECT_EQ(testing::AllHandles().size(), All.size() - Partitioned);
  // Shut down early so that no volume still uses the folder when it is removed. TearDown calls
  // this again, so a second shutdown must do no harm.
  StorageShutdown();
  rmdir(Folder.c_str());
}

}  // namespace
}  // namespace kapuhost
