// Network downloads that are disk images: a load file answering EFI_WARN_FILE_SYSTEM (as the
// HTTP boot driver does) and a RAM-disk service, both stand-ins for drivers kapu-host does not
// have. The expansion must never leave the downloaded pages or a RAM disk behind when no image
// comes of them.
#include <filesystem>

#include "Protocol/BlockIo.h"
#include "Protocol/LoadFile.h"
#include "Protocol/RamDisk.h"
#include "library/bootmanager/BootManagerTestSupport.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"
#include "platform/host/forms/HostForms.h"
#include "platform/host/storage/fat/FatTestSupport.h"
#include "platform/host/storage/fat/HostFat.h"

namespace {

using namespace bmtest;

// Serves a disk image through a fake load file and checks what the boot manager leaves behind. The
// load file fills the caller's buffer and, when told to, publishes that same memory as a RAM disk
// with block and disk I/O; the fake service takes the disk away again by its path. All callbacks
// share one global state, which the fixture resets before each test. The tests compare the
// registered and unregistered paths, and the reserved page count before and after.
constexpr UINTN kDiskBytes = 256 * 1024;

// The RAM disk the download became: block I/O over the pages, under the load-file device.
struct RamDisk {
  EFI_BLOCK_IO_MEDIA Media;
  EFI_BLOCK_IO_PROTOCOL BlockIo;
  EFI_DISK_IO_PROTOCOL DiskIo;
  // Its bytes are the installed device path protocol, so the vector must not be changed while the
  // handle exists.
  Bytes Path;
  EFI_HANDLE Handle = nullptr;
  // Borrowed from the buffer given to the load file; the fakes never free it.
  UINT8 *Memory = nullptr;
};

// Global because the protocol callbacks have no context argument. The protocol structures and
// paths in it are installed by address and must outlive their handles.
struct Network {
  EFI_LOAD_FILE_PROTOCOL LoadFile;
  EFI_RAM_DISK_PROTOCOL RamDiskService;
  Bytes Path;
  EFI_HANDLE Handle = nullptr;
  EFI_HANDLE ServiceHandle = nullptr;
  bool Registers = false;  // registers the download as a RAM disk
  Bytes Contents;          // the disk image served (zeros when empty)
  RamDisk Disk;
  // Every path registered and every path asked to be unregistered, in order. Unregister requests
  // are logged even when they fail, so a wrong path shows up in the comparison.
  std::vector<Bytes> Registered;
  std::vector<Bytes> Unregistered;
} gNet;

EFI_STATUS EFIAPI RamDiskRead(EFI_BLOCK_IO_PROTOCOL *, UINT32, EFI_LBA Lba, UINTN Size, VOID *Buffer) {
  // Block 511 with 512 bytes ends exactly at 262144 and passes; block 512 is refused.
  if ((Lba * 512) + Size > kDiskBytes) return EFI_INVALID_PARAMETER;
  MemCopy(Buffer, gNet.Disk.Memory + Lba * 512, Size);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI RamDiskNoWrite(EFI_BLOCK_IO_PROTOCOL *, UINT32, EFI_LBA, UINTN, VOID *) {
  return EFI_WRITE_PROTECTED;
}
// Disk I/O takes byte offsets, so unlike the block read it has no multiplication by the block
// size.
EFI_STATUS EFIAPI RamDiskReadDisk(EFI_DISK_IO_PROTOCOL *, UINT32, UINT64 Offset, UINTN Size, VOID *Buffer) {
  if (Offset + Size > kDiskBytes) return EFI_INVALID_PARAMETER;
  MemCopy(Buffer, gNet.Disk.Memory + Offset, Size);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI RamDiskWriteDisk(EFI_DISK_IO_PROTOCOL *, UINT32, UINT64, UINTN, VOID *) {
  return EFI_WRITE_PROTECTED;
}
EFI_STATUS EFIAPI RamDiskReset(EFI_BLOCK_IO_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI RamDiskFlush(EFI_BLOCK_IO_PROTOCOL *) { return EFI_SUCCESS; }

// Publishes the memory without copying it. The path is the load-file device's path plus a RAM disk
// node, which ties the disk to the download it came from.
VOID RegisterRamDisk(UINT8 *Memory) {
  RamDisk &Disk = gNet.Disk;
  Disk.Memory = Memory;
  Disk.Media = {};
  Disk.Media.MediaPresent = 1;
  Disk.Media.ReadOnly = 1;
  Disk.Media.BlockSize = 512;
  // The last valid block number, not the count: 262144 / 512 - 1 = 511.
  Disk.Media.LastBlock = kDiskBytes / 512 - 1;
  Disk.BlockIo = {0x20001, &Disk.Media, RamDiskReset, RamDiskRead, RamDiskNoWrite, RamDiskFlush};
  Disk.DiskIo = {0x10000, RamDiskReadDisk, RamDiskWriteDisk};
  RAM_DISK_DEVICE_PATH_NODE Node = {};
  // The length is stored as low byte, then high byte; the node is short enough for the high byte
  // to be 0.
  Node.Header = {MEDIA_DEVICE_PATH, MEDIA_RAM_DISK_DP, {sizeof(Node), 0}};
  // The end address is inclusive: a disk at 0x100000 ends at 0x13FFFF.
  UINT64 Start = (UINT64)(UINTN)Memory, End = Start + kDiskBytes - 1;
  MemCopy(Node.StartingAddr, &Start, 8);
  MemCopy(Node.EndingAddr, &End, 8);
  // The device path's end node is cut off so that the RAM disk node can follow, and a new end node
  // closes the result.
  Disk.Path.assign(gNet.Path.begin(), gNet.Path.end() - END_DEVICE_PATH_LENGTH);
  Disk.Path.insert(Disk.Path.end(), (UINT8 *)&Node, (UINT8 *)&Node + sizeof(Node));
  Disk.Path.insert(Disk.Path.end(), {0x7F, 0xFF, 0x04, 0x00});
  // A null handle makes the installation create a new one.
  Disk.Handle = nullptr;
  gNet.Registered.push_back(Disk.Path);
  gBS->InstallMultipleProtocolInterfaces(&Disk.Handle, &gEfiDevicePathProtocolGuid, Disk.Path.data(),
                                         &gEfiBlockIoProtocolGuid, &Disk.BlockIo, &gEfiDiskIoProtocolGuid, &Disk.DiskIo,
                                         nullptr);
}

EFI_STATUS EFIAPI DiskImageLoadFile(EFI_LOAD_FILE_PROTOCOL *, EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN, UINTN *Size,
                                    VOID *Buffer) {
  // The usual size query: a missing or small buffer gets the needed size and nothing is
  // registered.
  if (Buffer == nullptr || *Size < kDiskBytes) {
    *Size = kDiskBytes;
    // This status is a warning, so EFI_ERROR is false for it even though no data was delivered.
    // Callers have to tell the query from the download by the buffer they passed.
    return EFI_WARN_FILE_SYSTEM;
  }
  MemFill(Buffer, kDiskBytes, 0);
  // The image must not be larger than kDiskBytes; a shorter one leaves zeros behind it.
  if (!gNet.Contents.empty()) MemCopy(Buffer, gNet.Contents.data(), gNet.Contents.size());
  if (gNet.Registers) RegisterRamDisk((UINT8 *)Buffer);
  return EFI_WARN_FILE_SYSTEM;
}

// The tests register through the load file, so the service's own registration is not needed.
EFI_STATUS EFIAPI RamDiskRegister(UINT64, UINT64, EFI_GUID *, EFI_DEVICE_PATH_PROTOCOL *, EFI_DEVICE_PATH_PROTOCOL **) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI RamDiskUnregister(EFI_DEVICE_PATH_PROTOCOL *Path) {
  Bytes Named((UINT8 *)Path, (UINT8 *)Path + DevicePathSize(Path));
  gNet.Unregistered.push_back(Named);
  // Only the exact full path removes the disk. The option's shorter URI path, for example, gives
  // EFI_NOT_FOUND and leaves the disk installed.
  if (Named != gNet.Disk.Path) return EFI_NOT_FOUND;
  // Drivers such as the FAT driver may hold the disk's protocols open, so they are disconnected
  // before the protocols are uninstalled.
  gBS->DisconnectController(gNet.Disk.Handle, nullptr, nullptr);
  gBS->UninstallMultipleProtocolInterfaces(gNet.Disk.Handle, &gEfiDevicePathProtocolGuid, gNet.Disk.Path.data(),
                                           &gEfiBlockIoProtocolGuid, &gNet.Disk.BlockIo, &gEfiDiskIoProtocolGuid,
                                           &gNet.Disk.DiskIo, nullptr);
  gNet.Disk.Handle = nullptr;
  return EFI_SUCCESS;
}

// Pages of reserved memory in the memory map.
UINT64 ReservedPages() {
  // The first call, with size 0, fails on purpose and reports the sizes needed.
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  gBS->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version);
  // Allocating the vector may itself split memory ranges, so there is room for four more
  // descriptors.
  std::vector<UINT8> Map(Size + 4 * DescriptorSize);
  Size = Map.size();
  if (EFI_ERROR(gBS->GetMemoryMap(&Size, (EFI_MEMORY_DESCRIPTOR *)Map.data(), &Key, &DescriptorSize, &Version))) {
    // A value no real map can reach, so a failed reading does not pass for a plausible count.
    return ~0ULL;
  }
  UINT64 Pages = 0;
  // Steps by the reported descriptor size, which firmware may make larger than the structure.
  for (UINTN Offset = 0; Offset + DescriptorSize <= Size; Offset += DescriptorSize) {
    auto *Entry = (EFI_MEMORY_DESCRIPTOR *)(Map.data() + Offset);
    if (Entry->Type == EfiReservedMemoryType) Pages += Entry->NumberOfPages;
  }
  return Pages;
}

// Installs the network device and the RAM disk service on separate handles for each test and
// removes both afterwards.
class DiskImageBootTest : public BootManagerBed {
 protected:
  void SetUp() override {
    BootManagerBed::SetUp();
    gNet.Unregistered.clear();
    gNet.Registered.clear();
    // Drops any state left by an earlier test; a disk still installed would lose its backing
    // structures here, so tests must unregister theirs.
    gNet.Disk = RamDisk{};
    gNet.Contents.clear();
    gNet.LoadFile = {DiskImageLoadFile};
    gNet.RamDiskService = {RamDiskRegister, RamDiskUnregister};
    gNet.Path = PathOf(u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)/IPv4(0.0.0.0)/Uri()");
    gNet.Handle = nullptr;
    gNet.ServiceHandle = nullptr;
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&gNet.Handle, &gEfiDevicePathProtocolGuid, gNet.Path.data(),
                                                     &gEfiLoadFileProtocolGuid, &gNet.LoadFile, nullptr),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->InstallProtocolInterface(&gNet.ServiceHandle, &gEfiRamDiskProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &gNet.RamDiskService),
              EFI_SUCCESS);
  }
  void TearDown() override {
    gBS->UninstallMultipleProtocolInterfaces(gNet.Handle, &gEfiDevicePathProtocolGuid, gNet.Path.data(),
                                             &gEfiLoadFileProtocolGuid, &gNet.LoadFile, nullptr);
    gBS->UninstallProtocolInterface(gNet.ServiceHandle, &gEfiRamDiskProtocolGuid, &gNet.RamDiskService);
    BootManagerBed::TearDown();
  }
};

// The load file warns of a disk image but no RAM disk appears. The expansion has to return null
// and free the download, with no unregister call, as there is nothing to unregister.
TEST_F(DiskImageBootTest, ADownloadWithoutARamDiskGivesItsPagesBack) {
  gNet.Registers = false;
  UINT64 Before = ReservedPages();
  EXPECT_EQ(ExpandLoadFile(gNet.Handle, AsPath(gNet.Path)), nullptr);
  EXPECT_EQ(ReservedPages(), Before);
  EXPECT_TRUE(gNet.Unregistered.empty());
}

TEST_F(DiskImageBootTest, ARamDiskWithoutAFileSystemIsDestroyed) {
  gNet.Registers = true;
  UINT64 Before = ReservedPages();
  Bytes Uri = PathOf(u"Uri(http://192.168.1.9/disk.img)");
  // The image is all zeros and holds no file system, so the disk is created but yields no boot
  // file. It must be unregistered by its full path and its pages freed.
  EXPECT_EQ(ExpandBootDevicePath(AsPath(Uri), nullptr), nullptr);
  ASSERT_EQ(gNet.Unregistered.size(), 1u);
  EXPECT_EQ(gNet.Unregistered[0], gNet.Disk.Path);
  EXPECT_EQ(gNet.Disk.Handle, nullptr);
  EXPECT_EQ(ReservedPages(), Before);
}

TEST_F(DiskImageBootTest, RamDiskPathsAreFoundBehindTheLoadFileDevice) {
  gNet.Registers = true;
  UINT8 Memory[16];
  RegisterRamDisk(Memory);
  EFI_DEVICE_PATH_PROTOCOL *Found = GetRamDiskDevicePath(AsPath(gNet.Disk.Path));
  ASSERT_NE(Found, nullptr);
  EXPECT_EQ(Bytes((UINT8 *)Found, (UINT8 *)Found + DevicePathSize(Found)), gNet.Disk.Path);
  PoolFree(Found);
  // The option's own path holds no RAM disk.
  EXPECT_EQ(GetRamDiskDevicePath(AsPath(gNet.Path)), nullptr);
  // The protocols point into gNet.Disk, so the handle has to go before the next SetUp resets that
  // structure.
  RamDiskUnregister((EFI_DEVICE_PATH_PROTOCOL *)gNet.Disk.Path.data());
}

// The download holds a FAT volume whose default boot file is not an image: the candidate is
// dropped and its RAM disk with it (the disk named by the full path, not by the option's).
TEST_F(DiskImageBootTest, ARamDiskWhoseFileIsNoImageIsDestroyedWhenBooting) {
  if (!kapuhost::fattest::HaveTools()) GTEST_SKIP() << "mtools or mkfs.fat missing";
  std::string Work = kapuhost::fattest::NewFolder("bm-ramdisk");
  kapuhost::fattest::FatImage Image = kapuhost::fattest::MakeSuperfloppy(Work, "disk.img", 12, 256, "RAMDISK");
  ASSERT_FALSE(Image.Path.empty());
  std::string Text = Work + "/text.bin";
  kapuhost::fattest::RunCommand("printf 'not an image' > " + kapuhost::fattest::Quote(Text));
  ASSERT_EQ(kapuhost::fattest::RunCommand("MTOOLS_SKIP_CHECK=1 mmd " + Image.Drive() + " ::EFI ::EFI/BOOT"), 0);
  // The text file takes the default boot file's name, so the search finds a candidate but loading
  // it as an image fails.
  ASSERT_TRUE(kapuhost::fattest::Mcopy(Image, Text, "EFI/BOOT/BOOTX64.EFI"));
  gNet.Contents = kapuhost::fattest::ReadImage(Image.Path, 0, kDiskBytes);
  ASSERT_EQ(gNet.Contents.size(), kDiskBytes);
  // Without a FAT driver the RAM disk would offer no file system, and the test would stop at the
  // same point as the zero-filled one.
  ASSERT_NE(kapuhost::FatDriverInstall(), nullptr);
  kapuhost::FormsInstall();
  gNet.Registers = true;
  // Taken after the drivers are installed, so that their own memory does not count as a leak.
  UINT64 Before = ReservedPages();

  BM_LOAD_OPTION Option;
  Bytes Uri = PathOf(u"Uri(http://192.168.1.9/disk.img)");
  ASSERT_EQ(InitializeLoadOption(&Option, LOAD_OPTION_NUMBER_UNASSIGNED, LoadOptionTypeBoot, 1, u"Net disk",
                                 AsPath(Uri), nullptr, 0),
            EFI_SUCCESS);
  BootLoadOption(&Option);
  EXPECT_EQ(Option.Status, EFI_NOT_FOUND);
  // Asking for the candidate after the first downloads again; every RAM disk made goes.
  ASSERT_FALSE(gNet.Registered.empty());
  // Equal lists mean that each disk made was unregistered once, in the same order and by its exact
  // path.
  EXPECT_EQ(gNet.Unregistered, gNet.Registered);
  EXPECT_EQ(gNet.Disk.Handle, nullptr);
  EXPECT_EQ(ReservedPages(), Before);
  FreeLoadOption(&Option);
  kapuhost::FormsShutdown();
  kapuhost::FatDriverShutdown();
  std::filesystem::remove_all(Work);
}

}  // namespace
