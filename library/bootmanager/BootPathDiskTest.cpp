// Expansion over real FAT disks: a GPT disk made by sfdisk and mkfs.fat, its default boot file
// copied in with mtools, placed on a SATA path under kapu-host with its partition and FAT
// drivers. A short-form partition path finds the partition and is remembered in "HDDP"; the
// whole disk expands to its volume's default boot file.
#include <filesystem>

#include "library/bootmanager/BootManagerInternal.h"
#include "library/bootmanager/BootManagerTestSupport.h"
#include "library/bootmanager/BootPathInternal.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/storage/fat/FatTestSupport.h"
#include "platform/host/storage/fat/HostFat.h"

namespace {

using namespace bmtest;
namespace fattest = kapuhost::fattest;

constexpr EFI_GUID kHddpGuid = {0xFAB7E9E1, 0x39DD, 0x4F2B, {0x84, 0x08, 0xE2, 0x0E, 0x90, 0x6C, 0xB6, 0xDE}};

Bytes PathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return Bytes((const uint8_t *)Path, (const uint8_t *)Path + DevicePathSize(Path));
}

class BootPathDiskTest : public BootManagerBed {
 protected:
  void SetUp() override {
    BootManagerBed::SetUp();
    if (!fattest::HaveTools()) GTEST_SKIP() << "mtools, mkfs.fat or sfdisk missing";
    Work = fattest::NewFolder("bm-disk");
    Image = fattest::MakeGptDisk(Work, "esp.img", 16, 8192, "KAPUESP", "-s 1");
    ASSERT_FALSE(Image.Path.empty());
    std::string Loader = Work + "/loader.bin";
    fattest::RunCommand("printf MZ > " + fattest::Quote(Loader));
    ASSERT_EQ(fattest::RunCommand("MTOOLS_SKIP_CHECK=1 mmd " + Image.Drive() + " ::EFI ::EFI/BOOT"), 0);
    ASSERT_TRUE(fattest::Mcopy(Image, Loader, "EFI/BOOT/BOOTX64.EFI"));
    kapuhost::PartitionDriverInstall();
    ASSERT_NE(kapuhost::FatDriverInstall(), nullptr);
    DiskHandle = kapuhost::AddDiskImage(Image.Path, {DiskText, false, false});
    ASSERT_NE(DiskHandle, nullptr);
  }
  void TearDown() override {
    kapuhost::FatDriverShutdown();
    BootManagerBed::TearDown();
    std::filesystem::remove_all(Work);
  }
  // The partition's own device path, once the partition driver has made it.
  Bytes PartitionPath() {
    gBS->ConnectController(DiskHandle, nullptr, nullptr, TRUE);
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    Bytes Found;
    gBS->LocateHandleBuffer(ByProtocol, &gEfiDevicePathProtocolGuid, nullptr, &Count, &Handles);
    for (UINTN Index = 0; Index < Count; Index++) {
      Bytes Path = PathBytes(DevicePathOfHandle(Handles[Index]));
      for (const EFI_DEVICE_PATH_PROTOCOL *Node = AsPath(Path); !IsDevicePathEnd(Node);
           Node = DevicePathNodeNext(Node)) {
        if (IsNode(Node, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP) && IsDevicePathEnd(DevicePathNodeNext(Node))) {
          Found = Path;
        }
      }
    }
    gBS->FreePool(Handles);
    return Found;
  }

  std::u16string DiskText = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)";
  std::string Work;
  fattest::FatImage Image;
  EFI_HANDLE DiskHandle = nullptr;
};

TEST_F(BootPathDiskTest, ShortFormPartitionIsFoundAndRemembered) {
  Bytes Partition = PartitionPath();
  ASSERT_FALSE(Partition.empty());
  // The option holds only the partition's node.
  size_t NodeAt = PathOf(DiskText).size() - END_DEVICE_PATH_LENGTH;
  Bytes Short(Partition.begin() + NodeAt, Partition.end());
  Bytes Expected = Partition;
  Expected.resize(Expected.size() - END_DEVICE_PATH_LENGTH);
  Bytes File = PathOf(u"\\EFI\\BOOT\\BOOTX64.EFI");
  Expected.insert(Expected.end(), File.begin(), File.end());

  EFI_DEVICE_PATH_PROTOCOL *Full = ExpandBootDevicePath(AsPath(Short), nullptr);
  ASSERT_NE(Full, nullptr);
  EXPECT_EQ(PathBytes(Full), Expected);
  EXPECT_EQ(ExpandBootDevicePath(AsPath(Short), Full), nullptr);  // a partition gives one path
  UINTN Size = 0;
  VOID *Read = ReadFileByDevicePath(Full, TRUE, &Size);
  ASSERT_NE(Read, nullptr);
  EXPECT_EQ(std::string((char *)Read, Size), "MZ");
  PoolFree(Read);
  PoolFree(Full);
  EXPECT_EQ(ReadVariable(u"HDDP", nullptr, kHddpGuid), Partition);

  // Next time the cache answers, with a stale partition ahead of it moved behind.
  Bytes Stale = PathOf(u"PciRoot(0x0)/Pci(0x9,0x0)/HD(3,MBR,0x1,0x800,0x1000)");
  EFI_DEVICE_PATH_PROTOCOL *Cache = DevicePathDuplicate(AsPath(Partition));
  CachePartitionDevicePath(&Cache, AsPath(Stale));
  PartitionCacheWrite(Cache);
  PoolFree(Cache);
  Full = ExpandBootDevicePath(AsPath(Short), nullptr);
  ASSERT_NE(Full, nullptr);
  EXPECT_EQ(PathBytes(Full), Expected);
  PoolFree(Full);
  EXPECT_EQ(ReadVariable(u"HDDP", nullptr, kHddpGuid), kapuhost::dp::Instances({Partition, Stale}));
}

TEST_F(BootPathDiskTest, WholeDiskExpandsToItsVolumesDefaultFile) {
  Bytes Partition = PartitionPath();
  ASSERT_FALSE(Partition.empty());
  Bytes Disk = PathOf(DiskText);
  EFI_DEVICE_PATH_PROTOCOL *Full = ExpandBootDevicePath(AsPath(Disk), nullptr);
  ASSERT_NE(Full, nullptr);
  Bytes Expected = Partition;
  Expected.resize(Expected.size() - END_DEVICE_PATH_LENGTH);
  Bytes File = PathOf(u"\\EFI\\BOOT\\BOOTX64.EFI");
  Expected.insert(Expected.end(), File.begin(), File.end());
  EXPECT_EQ(PathBytes(Full), Expected);
  EXPECT_EQ(ExpandBootDevicePath(AsPath(Disk), Full), nullptr);
  PoolFree(Full);
}

}  // namespace
