// Block I/O and disk I/O over disk images with GPT and MBR tables written by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "Protocol/BlockIo.h"
#include "Protocol/DevicePath.h"
#include "Protocol/PartitionInfo.h"
#include "library/testing/TestSupport.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/TextGrid.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/storage/Storage.h"
#include "platform/host/testing/HostTesting.h"
#include "platform/host/text/DevicePathText.h"

namespace kapuhost {
namespace {

constexpr uint64_t kBlocks = 2048;  // a 1 MiB disk

// Copies bytes because on-disk fields need not be aligned for T, such as the 16-bit one at offset
// 11 of a boot sector. T also sets the width written, which is why calls with plain literals name
// it. Values land in host byte order, so the tables come out right on a little-endian host.
template <typename T>
void Put(std::vector<uint8_t> &Disk, size_t Offset, T Value) {
  std::memcpy(&Disk[Offset], &Value, sizeof(T));
}

// Fills one 16-byte slot of the table at byte 446 and signs the sector; slot 1 of sector 0 starts
// at byte 462. Only the type, start and size are set, and the cylinder/head/sector fields stay as
// they are. Sector need not be 0: MbrDisk also uses this for the tables inside its extended
// partition. Start is stored as given, so the caller must make it relative where the format wants
// that.
void MbrEntry(std::vector<uint8_t> &Disk, size_t Sector, int Slot, uint8_t Type, uint32_t Start, uint32_t Size) {
  size_t At = Sector * 512 + 446 + size_t(Slot) * 16;
  Disk[At + 4] = Type;
  Put(Disk, At + 8, Start);
  Put(Disk, At + 12, Size);
  Disk[Sector * 512 + 510] = 0x55;
  Disk[Sector * 512 + 511] = 0xAA;
}

// The two partition GUIDs differ only in their last byte, so the ends 01 and 02 in the device path
// texts tell the partitions apart.
constexpr EFI_GUID kPartGuid1 = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01}};
constexpr EFI_GUID kPartGuid2 = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02}};
// The EFI system partition type, which is why the GPT case in PartitionsCarryTheirTableEntries
// expects System to be 1.
constexpr EFI_GUID kTypeGuid = {0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};

// GPT header at Lba with entries at EntriesLba (128 entries of 128 bytes).
void GptHeader(std::vector<uint8_t> &Disk, uint64_t Lba, uint64_t Backup, uint64_t EntriesLba) {
  size_t H = Lba * 512;
  std::memcpy(&Disk[H], "EFI PART", 8);
  Put<uint32_t>(Disk, H + 8, 0x00010000);
  Put<uint32_t>(Disk, H + 12, 92);
  Put<uint64_t>(Disk, H + 24, Lba);
  Put<uint64_t>(Disk, H + 32, Backup);
  // First and last usable block. The 128 entries of 128 bytes fill 32 blocks, so the primary copy
  // takes blocks 2 to 33 and block 34 is the first free one. At the other end the backup entries
  // start at 2015, which leaves 2014 as the last usable block.
  Put<uint64_t>(Disk, H + 40, 34);
  Put<uint64_t>(Disk, H + 48, kBlocks - 34);
  Put<uint64_t>(Disk, H + 72, EntriesLba);
  Put<uint32_t>(Disk, H + 80, 128);
  Put<uint32_t>(Disk, H + 84, 128);
  // Covers the whole entry array, empty slots included, so the entries must be in place before
  // GptHeader is called.
  Put<uint32_t>(Disk, H + 88, Crc32(&Disk[EntriesLba * 512], 128 * 128));
  // Must be the last write: the checksum covers all 92 header bytes, with its own field counted as
  // zero. That field is still zero here because the disk starts out zeroed and each header is
  // written once.
  Put<uint32_t>(Disk, H + 16, Crc32(&Disk[H], 92));
}

// Builds a disk with two good partitions, numbers 1 and 3, and one entry that must be ignored. The
// primary and backup tables carry the same entries, so either of them alone gives the same result.
std::vector<uint8_t> GptDisk() {
  std::vector<uint8_t> Disk(kBlocks * 512, 0);
  // The protective MBR: one entry of type 0xEE over blocks 1 to 2047.
  MbrEntry(Disk, 0, 0, 0xEE, 1, uint32_t(kBlocks - 1));
  auto Entry = [&](size_t EntriesLba, int Index, const EFI_GUID &Unique, uint64_t First, uint64_t Last) {
    size_t E = EntriesLba * 512 + size_t(Index) * 128;
    std::memcpy(&Disk[E], &kTypeGuid, 16);
    std::memcpy(&Disk[E + 16], &Unique, 16);
    Put(Disk, E + 32, First);
    Put(Disk, E + 40, Last);
  };
  for (size_t Entries : {size_t(2), size_t(kBlocks - 33)}) {
    // Last is inclusive, so 34 to 1057 is 1024 blocks. Index 1 is left empty to show that numbers
    // follow the slot and not the count of partitions found.
    Entry(Entries, 0, kPartGuid1, 34, 1057);
    Entry(Entries, 2, kPartGuid2, 1058, 2013);  // slot 3 holds partition number 3
    Entry(Entries, 3, kPartGuid2, 1000, 5000);  // past the last usable block: left out
  }
  GptHeader(Disk, 1, kBlocks - 1, 2);
  GptHeader(Disk, kBlocks - 1, 1, kBlocks - 33);
  return Disk;
}

std::vector<uint8_t> MbrDisk() {
  std::vector<uint8_t> Disk(kBlocks * 512, 0);
  Put<uint32_t>(Disk, 440, 0xCAFE1234);
  MbrEntry(Disk, 0, 0, 0x0C, 63, 500);
  // Starts inside an extended partition have two different bases. A logical partition counts from
  // the table that lists it: 600 + 10 = 610 and 900 + 5 = 905. The link to the next table counts
  // from the start of the extended partition: 600 + 300 = 900.
  MbrEntry(Disk, 0, 1, 0x05, 600, 1400);  // extended: two logical partitions
  MbrEntry(Disk, 600, 0, 0x83, 10, 200);
  MbrEntry(Disk, 600, 1, 0x05, 300, 500);
  MbrEntry(Disk, 900, 0, 0x83, 5, 100);
  return Disk;
}

// Runs FindPartitions straight over the bytes in memory, without a device or handles.
std::vector<PartitionFound> Scan(const std::vector<uint8_t> &Disk) {
  return FindPartitions(
      [&](uint64_t Lba, uint32_t Count, uint8_t *Buffer) {
        // Fails a read past the end as a device would, instead of copying from outside the vector.
        if ((Lba + Count) * 512 > Disk.size()) return false;
        std::memcpy(Buffer, &Disk[Lba * 512], Count * 512);
        return true;
      },
      512, Disk.size() / 512);
}

TEST(Partitions, GptEntriesAndBackupHeader) {
  std::vector<uint8_t> Disk = GptDisk();
  std::vector<PartitionFound> Parts = Scan(Disk);
  // Index 3 claims blocks up to 5000 on a disk of 2048, so only indexes 0 and 2 are left.
  ASSERT_EQ(Parts.size(), 2u);
  EXPECT_EQ(Parts[0].Number, 1u);
  EXPECT_EQ(Parts[0].StartLba, 34u);
  EXPECT_EQ(Parts[0].Blocks, 1024u);
  EXPECT_EQ(Parts[1].Number, 3u);
  EXPECT_EQ(std::memcmp(Parts[1].Signature, &kPartGuid2, 16), 0);
  // Byte 60 lies within the 92 checksummed bytes but in none of the fields GptHeader fills in, so
  // the checksum is what gives the damage away.
  Disk[512 + 60] ^= 1;  // breaks the primary header checksum: the backup is used
  EXPECT_EQ(Scan(Disk).size(), 2u);
  // With both headers broken the protective MBR is still intact, and its 0xEE entry must not turn
  // up as a partition either.
  Disk[(kBlocks - 1) * 512 + 60] ^= 1;  // both broken: no partitions
  EXPECT_TRUE(Scan(Disk).empty());
}

TEST(Partitions, MbrPrimaryAndLogical) {
  std::vector<PartitionFound> Parts = Scan(MbrDisk());
  // One primary and two logical partitions; the extended entry is only a container and is not
  // listed. Logical numbers start at 5 even though slots 3 and 4 are empty.
  ASSERT_EQ(Parts.size(), 3u);
  EXPECT_EQ(Parts[0].Number, 1u);
  EXPECT_EQ(Parts[0].StartLba, 63u);
  EXPECT_EQ(Parts[1].Number, 5u);
  EXPECT_EQ(Parts[1].StartLba, 610u);
  EXPECT_EQ(Parts[2].Number, 6u);
  EXPECT_EQ(Parts[2].StartLba, 905u);
  uint32_t Signature;
  std::memcpy(&Signature, Parts[0].Signature, 4);
  EXPECT_EQ(Signature, 0xCAFE1234u);
  std::vector<uint8_t> Loop = MbrDisk();
  // The link is relative to 600, so a start of 0 leads back to the first table. The walk has to
  // stop there without listing the logical partitions twice.
  MbrEntry(Loop, 900, 1, 0x05, 0, 100);  // a chain pointing back ends the walk
  EXPECT_EQ(Scan(Loop).size(), 3u);
  std::vector<uint8_t> Blank(kBlocks * 512, 0);
  EXPECT_TRUE(Scan(Blank).empty());
}

TEST(Partitions, AFatBootSectorIsOneVolumeNotAnMbr) {
  // mformat leaves 55 AA and partition-like bytes at 0x1BE in its boot sector.
  std::vector<uint8_t> Floppy(kBlocks * 512, 0);
  MbrEntry(Floppy, 0, 0, 0x01, 0, 2048);
  MbrEntry(Floppy, 0, 1, 0x0C, 1, 100);
  const uint8_t Jump[] = {0xEB, 0x3C, 0x90};
  std::memcpy(Floppy.data(), Jump, 3);
  Put<uint16_t>(Floppy, 11, 512);  // bytes per sector
  Floppy[13] = 4;                  // sectors per cluster
  Put<uint16_t>(Floppy, 14, 1);    // reserved sectors
  Floppy[16] = 2;                  // FATs
  EXPECT_TRUE(Scan(Floppy).empty());
  // Sectors per cluster must be a power of two, so 3 rules out a FAT boot sector and the same
  // sector is now read as an MBR.
  Floppy[13] = 3;  // no BIOS parameter block after all: the table counts
  EXPECT_EQ(Scan(Floppy).size(), 1u);
}

// Gives each test fresh device tables and removes the image files it wrote.
class DiskImageTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::DeviceTablesInit(); }
  void TearDown() override {
    // Comes before DeviceTablesShutdown because it uninstalls protocols from handles in those
    // tables, and before the files are removed because it closes their descriptors.
    StorageShutdown();
    testing::DeviceTablesShutdown();
    for (const std::string &Path : Files) std::remove(Path.c_str());
  }
  // The process id and the running number keep names apart between parallel test processes and
  // between the images of one test. The stream is a temporary, so the file is flushed and closed
  // at the end of the statement, before AddDiskImage opens it.
  std::string Write(const std::vector<uint8_t> &Disk) {
    std::string Path = ::testing::TempDir() + "disk-" + std::to_string(getpid()) + "-" + std::to_string(Files.size());
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char *>(Disk.data()), std::streamsize(Disk.size()));
    Files.push_back(Path);
    return Path;
  }
  std::vector<std::string> Files;
};

TEST_F(DiskImageTest, GptDiskGetsPartitionChildrenWithDevicePaths) {
  std::vector<uint8_t> Disk = GptDisk();
  // Block 1058 is the first block of partition 3, so this text must come back as block 0 of its
  // child handle.
  std::memcpy(&Disk[1058 * 512], "third", 5);
  EFI_HANDLE Handle = AddDiskImage(Write(Disk));
  ASSERT_NE(Handle, nullptr);
  auto *Block = static_cast<EFI_BLOCK_IO_PROTOCOL *>(testing::InterfaceOn(Handle, gEfiBlockIoProtocolGuid));
  ASSERT_NE(Block, nullptr);
  EXPECT_EQ(Block->Media->LastBlock, kBlocks - 1);
  EXPECT_FALSE(Block->Media->LogicalPartition);
  auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(testing::InterfaceOn(Handle, gEfiDevicePathProtocolGuid));
  EXPECT_EQ(Utf16ToUtf8(DevicePathToText(Path, false, false)), "PciRoot(0x0)/Pci(0x1,0x1)/Ata(Primary,Master,0x0)");
  std::vector<uint8_t> Buffer(512);
  // Block 1 holds the primary GPT header, recognised by its signature.
  EXPECT_EQ(Block->ReadBlocks(Block, Block->Media->MediaId, 1, 512, Buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(Buffer.data(), "EFI PART", 8), 0);
  EXPECT_EQ(Block->ReadBlocks(Block, Block->Media->MediaId + 1, 1, 512, Buffer.data()), EFI_MEDIA_CHANGED);
  EXPECT_EQ(Block->ReadBlocks(Block, Block->Media->MediaId, 1, 100, Buffer.data()), EFI_BAD_BUFFER_SIZE);
  // The null buffer is what gets refused here, as that test comes before the range. The same
  // request with a real buffer below reaches the range check: one block is left at 2047 and two
  // are wanted.
  EXPECT_EQ(Block->ReadBlocks(Block, Block->Media->MediaId, kBlocks - 1, 1024, nullptr), EFI_INVALID_PARAMETER);
  Buffer.resize(1024);
  EXPECT_EQ(Block->ReadBlocks(Block, Block->Media->MediaId, kBlocks - 1, 1024, Buffer.data()), EFI_INVALID_PARAMETER);

  // The partition device paths are the disk's followed by HD(...).
  std::vector<std::string> Texts;
  EFI_BLOCK_IO_PROTOCOL *Third = nullptr;
  EFI_DISK_IO_PROTOCOL *ThirdDisk = nullptr;
  for (EFI_HANDLE Child : testing::AllHandles()) {
    auto *ChildBlock = static_cast<EFI_BLOCK_IO_PROTOCOL *>(testing::InterfaceOn(Child, gEfiBlockIoProtocolGuid));
    // The disk has block I/O as well; LogicalPartition is what singles out its partitions.
    if (!ChildBlock || !ChildBlock->Media->LogicalPartition) continue;
    auto *ChildPath = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(testing::InterfaceOn(Child, gEfiDevicePathProtocolGuid));
    Texts.push_back(Utf16ToUtf8(DevicePathToText(ChildPath, false, false)));
    // A partition numbers its blocks from 0, so its last block is 955 for 956 blocks.
    if (ChildBlock->Media->LastBlock == 2013 - 1058) {
      Third = ChildBlock;
      ThirdDisk = static_cast<EFI_DISK_IO_PROTOCOL *>(testing::InterfaceOn(Child, gEfiDiskIoProtocolGuid));
    }
  }
  // Sorted so that the comparison does not depend on the order in which the handles are listed.
  std::sort(Texts.begin(), Texts.end());
  // Start and size are in hexadecimal: 0x22 and 0x400 are 34 and 1024, 0x422 and 0x3BC are 1058
  // and 956.
  EXPECT_EQ(Texts, (std::vector<std::string>{"PciRoot(0x0)/Pci(0x1,0x1)/Ata(Primary,Master,0x0)/"
                                             "HD(1,GPT,11111111-2222-3333-4444-555555555501,0x22,0x400)",
                                             "PciRoot(0x0)/Pci(0x1,0x1)/Ata(Primary,Master,0x0)/"
                                             "HD(3,GPT,11111111-2222-3333-4444-555555555502,0x422,0x3BC)"}));
  ASSERT_NE(Third, nullptr);
  ASSERT_NE(ThirdDisk, nullptr);
  // In the driver model the partitions are children of the disk.
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(BootServices()->OpenProtocolInformation(Handle, &gEfiBlockIoProtocolGuid, &Entries, &Count), EFI_SUCCESS);
  size_t Children = 0;
  // The list can also hold opens of other kinds, so only those made on behalf of a child
  // controller are counted, one for each partition.
  for (UINTN I = 0; I < Count; I++) Children += (Entries[I].Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0;
  EXPECT_EQ(Children, 2u);
  BootServices()->FreePool(Entries);
  Buffer.assign(512, 0);
  ASSERT_EQ(Third->ReadBlocks(Third, Third->Media->MediaId, 0, 512, Buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(Buffer.data(), "third", 5), 0);
  char Bytes[4] = {};
  // Disk I/O takes any byte offset: three bytes from offset 1 of "third" are "hir". The fourth
  // byte of Bytes stays zero and ends the string.
  ASSERT_EQ(ThirdDisk->ReadDisk(ThirdDisk, Third->Media->MediaId, 1, 3, Bytes), EFI_SUCCESS);
  EXPECT_STREQ(Bytes, "hir");
  uint64_t PartBytes = (Third->Media->LastBlock + 1) * 512;
  // Two bytes are left before the end of the partition. The disk itself goes on after it, so the
  // refusal shows that the partition's own size is the limit.
  EXPECT_EQ(ThirdDisk->ReadDisk(ThirdDisk, Third->Media->MediaId, PartBytes - 2, 3, Bytes), EFI_INVALID_PARAMETER);
  // Writes through a partition land at its place on the disk.
  char Mark[] = "MARK";
  // Byte 512 is the start of the partition's second block, which is block 1059 of the disk.
  ASSERT_EQ(ThirdDisk->WriteDisk(ThirdDisk, Third->Media->MediaId, 512, 4, Mark), EFI_SUCCESS);
  EXPECT_EQ(Third->FlushBlocks(Third), EFI_SUCCESS);
  Buffer.assign(512, 0);
  ASSERT_EQ(Block->ReadBlocks(Block, Block->Media->MediaId, 1059, 512, Buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(Buffer.data(), "MARK", 4), 0);
}

TEST_F(DiskImageTest, MbrDiskAndSecondDiskPlacement) {
  // Takes the first default place, so the disk under test becomes the primary slave.
  ASSERT_NE(AddDiskImage(Write(GptDisk())), nullptr);
  EFI_HANDLE Handle = AddDiskImage(Write(MbrDisk()));
  ASSERT_NE(Handle, nullptr);
  auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(testing::InterfaceOn(Handle, gEfiDevicePathProtocolGuid));
  EXPECT_EQ(Utf16ToUtf8(DevicePathToText(Path, false, false)), "PciRoot(0x0)/Pci(0x1,0x1)/Ata(Primary,Slave,0x0)");
  std::vector<std::string> Texts;
  for (EFI_HANDLE Child : testing::AllHandles()) {
    auto *ChildPath = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(testing::InterfaceOn(Child, gEfiDevicePathProtocolGuid));
    if (!ChildPath) continue;
    std::string Text = Utf16ToUtf8(DevicePathToText(ChildPath, false, false));
    // "Slave" leaves out the first disk and its partitions, and "HD(" leaves out the second disk
    // itself.
    if (Text.find("Slave") != std::string::npos && Text.find("HD(") != std::string::npos) Texts.push_back(Text);
  }
  std::sort(Texts.begin(), Texts.end());
  // The starts are absolute on the disk: 0x3F is 63, 0x262 is 610 and 0x389 is 905.
  EXPECT_EQ(Texts, (std::vector<std::string>{
                       "PciRoot(0x0)/Pci(0x1,0x1)/Ata(Primary,Slave,0x0)/HD(1,MBR,0xCAFE1234,0x3F,0x1F4)",
                       "PciRoot(0x0)/Pci(0x1,0x1)/Ata(Primary,Slave,0x0)/HD(5,MBR,0xCAFE1234,0x262,0xC8)",
                       "PciRoot(0x0)/Pci(0x1,0x1)/Ata(Primary,Slave,0x0)/HD(6,MBR,0xCAFE1234,0x389,0x64)"}));
  EXPECT_EQ(AddDiskImage("/nonexistent/disk.img"), nullptr);
}

TEST_F(DiskImageTest, PartitionsCarryTheirTableEntries) {
  std::vector<uint8_t> Mbr = MbrDisk();
  // Slot 2 makes this partition number 3; its start of 1500 shows up as 0x5DC in the device path.
  MbrEntry(Mbr, 0, 2, 0xEF, 1500, 200);  // an EFI system partition
  AddDiskImage(Write(GptDisk()));
  AddDiskImage(Write(Mbr));
  struct Case {
    const char *Path;
    UINT32 Type;
    UINT8 System;
    // The logical partition shows the difference: its path says 0x262, which is 610, while its
    // entry says 10.
    UINT64 RawStart;  // the entry's own start: an EBR's is relative to it
    UINT8 MbrType;    // MBR: the entry's type byte
  } Cases[] = {
      {"Ata(Primary,Master,0x0)/HD(1,GPT,11111111-2222-3333-4444-555555555501,0x22,0x400)", 2, 1, 34, 0},
      {"Ata(Primary,Slave,0x0)/HD(1,MBR,0xCAFE1234,0x3F,0x1F4)", 1, 0, 63, 0x0C},
      {"Ata(Primary,Slave,0x0)/HD(3,MBR,0xCAFE1234,0x5DC,0xC8)", 1, 1, 1500, 0xEF},
      {"Ata(Primary,Slave,0x0)/HD(5,MBR,0xCAFE1234,0x262,0xC8)", 1, 0, 10, 0x83},
  };
  std::map<std::string, EFI_PARTITION_INFO_PROTOCOL *> Found;
  for (EFI_HANDLE Handle : testing::AllHandles()) {
    auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(testing::InterfaceOn(Handle, gEfiDevicePathProtocolGuid));
    auto *Info =
        static_cast<EFI_PARTITION_INFO_PROTOCOL *>(testing::InterfaceOn(Handle, gEfiPartitionInfoProtocolGuid));
    // Drops the 26 characters of "PciRoot(0x0)/Pci(0x1,0x1)/", which both disks share. Asking for
    // Info first matters too, because substr throws on a text shorter than 26 characters, such as
    // that of a bare root.
    if (Path && Info) Found[Utf16ToUtf8(DevicePathToText(Path, false, false)).substr(26)] = Info;
  }
  EXPECT_EQ(Found.size(), 6u);  // two GPT partitions, four MBR ones; never the disks
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Path);
    // Has to stop the test on a miss, since Found[C.Path] would otherwise insert a null pointer
    // that is then dereferenced.
    ASSERT_EQ(Found.count(C.Path), 1u);
    EFI_PARTITION_INFO_PROTOCOL *Info = Found[C.Path];
    EXPECT_EQ(Info->Revision, 0x1000u);
    EXPECT_EQ(Info->Type, C.Type);
    EXPECT_EQ(Info->System, C.System);
    if (C.Type == PARTITION_TYPE_GPT) {
      EXPECT_EQ(std::memcmp(&Info->Info.Gpt.PartitionTypeGUID, &kTypeGuid, 16), 0);
      EXPECT_EQ(std::memcmp(&Info->Info.Gpt.UniquePartitionGUID, &kPartGuid1, 16), 0);
      EXPECT_EQ(Info->Info.Gpt.StartingLBA, C.RawStart);
      EXPECT_EQ(Info->Info.Gpt.EndingLBA, 1057u);
    } else {
      uint32_t Start;
      // The MBR record keeps its start as a byte array, so it is copied into an integer before the
      // comparison.
      std::memcpy(&Start, Info->Info.Mbr.StartingLBA, 4);
      EXPECT_EQ(Start, C.RawStart);
      EXPECT_EQ(Info->Info.Mbr.OSIndicator, C.MbrType);
    }
  }
}

TEST_F(DiskImageTest, ADiskPlacedInTheBusTreeOfFolderVolumes) {
  const std::u16string Controller = u"PciRoot(0x0)/Pci(0x1F,0x2)";
  const std::string Folder = testsupport::MakeTempFolder("placed-disk");
  ASSERT_FALSE(Folder.empty());
  // Counts the handles that carry a device path, so that the test can follow how many nodes the
  // bus tree gains and loses.
  auto PathHandles = [] {
    size_t Count = 0;
    for (EFI_HANDLE Handle : testing::AllHandles())
      Count += testing::InterfaceOn(Handle, gEfiDevicePathProtocolGuid) != nullptr;
    return Count;
  };
  // Measured first so that handles already present do not matter to the later counts.
  size_t Before = PathHandles();
  ASSERT_NE(AddFolderVolumeAt(Folder, Controller + u"/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x1,0x800,0x8000)"), nullptr);
  EFI_HANDLE Disk = AddDiskImage(Write(GptDisk()), {Controller + u"/Sata(0x1,0xFFFF,0x0)"});
  ASSERT_NE(Disk, nullptr);
  auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(testing::InterfaceOn(Disk, gEfiDevicePathProtocolGuid));
  ASSERT_NE(Path, nullptr);
  EXPECT_EQ(DevicePathToText(Path, false, false), Controller + u"/Sata(0x1,0xFFFF,0x0)");
  EXPECT_NE(testing::InterfaceOn(Disk, gEfiBlockIoProtocolGuid), nullptr);
  // Handles: the root, the controller and the port above the folder volume and the folder volume,
  // then only the disk's port (the controller is shared) and its two partitions.
  std::map<std::u16string, int> Paths;
  for (EFI_HANDLE Handle : testing::AllHandles()) {
    auto *Each = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(testing::InterfaceOn(Handle, gEfiDevicePathProtocolGuid));
    // Counts handles for each path, so a second handle for the shared controller would show up as
    // 2.
    if (Each) Paths[DevicePathToText(Each, false, false)]++;
  }
  EXPECT_EQ(PathHandles(), Before + 4 + 3);
  EXPECT_EQ(Paths[Controller], 1);
  EXPECT_EQ(Paths[Controller + u"/Sata(0x1,0xFFFF,0x0)/HD(1,GPT,11111111-2222-3333-4444-555555555501,0x22,0x400)"], 1);
  // A second device at the disk's path, or a path that is no device path, is refused.
  EXPECT_EQ(AddDiskImage(Write(GptDisk()), {Controller + u"/Sata(0x1,0xFFFF,0x0)"}), nullptr);
  EXPECT_EQ(AddDiskImage(Write(GptDisk()), {u"Nonsense(1"}), nullptr);
  // Called here so that its effect can be checked while the device tables still exist. TearDown
  // calls it again, so a second shutdown with nothing left to remove has to work.
  StorageShutdown();
  // The root, controller and ports made for the placed devices must be gone as well, not only the
  // disk and its partitions.
  EXPECT_EQ(PathHandles(), Before);
  rmdir(Folder.c_str());
}

}  // namespace
}  // namespace kapuhost
