// The FAT binding in the driver model (what it binds to, its name, Stop under open files) and the
// volume's refusals: read-only media, read-only files, a full volume; attributes, times, labels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Protocol/ComponentName.h"
#include "Protocol/DriverBinding.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/storage/Storage.h"
#include "platform/host/storage/fat/FatVolumeTestSupport.h"
#include "platform/host/storage/fat/HostFat.h"
#include "platform/host/testing/HostTesting.h"

namespace kapuhost::fattest {
namespace {

// Drives the FAT driver through the UEFI protocols on disk images built by outside tools, and
// checks the status codes as well as what ends up in the image. A test makes an image, connects
// its device, opens the root and works through file handles. Where mtools or fsck judge what the
// driver wrote, the driver is shut down first, so they read an image that is no longer mounted.
// The fixture adds two helpers that show which handles carry a file system and which drivers hold
// a device.
constexpr UINT64 kRead = EFI_FILE_MODE_READ;
constexpr UINT64 kWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
// UEFI accepts create only together with read and write, so the three bits go together.
constexpr UINT64 kCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

class FatBindingTest : public FatDriverTest {
 protected:
  bool HasFileSystem(EFI_HANDLE Handle) {
    VOID *Interface = nullptr;
    return Bs->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, &Interface) == EFI_SUCCESS;
  }
  // The agents holding the handle's disk I/O BY_DRIVER.
  std::vector<EFI_HANDLE> DiskIoDrivers(EFI_HANDLE Handle) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN Count = 0;
    std::vector<EFI_HANDLE> Agents;
    // A handle without disk I/O gives an empty list, the same answer as one that no driver holds.
    if (Bs->OpenProtocolInformation(Handle, &gEfiDiskIoProtocolGuid, &Entries, &Count) != EFI_SUCCESS) {
      return Agents;
    }
    for (UINTN I = 0; I < Count; I++) {
      // Opens made with other attributes are listed too; BY_DRIVER marks the driver that manages
      // the device.
      if (Entries[I].Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) Agents.push_back(Entries[I].AgentHandle);
    }
    // The list comes from the pool and belongs to the caller. AfterStopOpenFilesAnswerMediaChanged
    // calls this helper between two pool counts, so a list left behind would make it fail.
    Bs->FreePool(Entries);
    return Agents;
  }
};

TEST_F(FatBindingTest, BindsToFatDevicesOnlyWithItsName) {
  EFI_HANDLE Driver = FatDriverInstall();  // already installed: the same handle
  EFI_COMPONENT_NAME2_PROTOCOL *Names = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Driver, &gEfiComponentName2ProtocolGuid, reinterpret_cast<VOID **>(&Names)),
            EFI_SUCCESS);
  CHAR16 *Name = nullptr;
  ASSERT_EQ(Names->GetDriverName(Names, const_cast<CHAR8 *>("en"), &Name), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Name), u"FAT File System");
  // The language is compared as a whole string, so a language the driver does not list is refused
  // rather than answered in English.
  EXPECT_EQ(Names->GetDriverName(Names, const_cast<CHAR8 *>("fr"), &Name), EFI_UNSUPPORTED);
  EFI_COMPONENT_NAME_PROTOCOL *OldNames = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Driver, &gEfiComponentNameProtocolGuid, reinterpret_cast<VOID **>(&OldNames)),
            EFI_SUCCESS);
  // The older protocol uses three-letter language codes, hence "eng" where the newer one takes
  // "en".
  ASSERT_EQ(OldNames->GetDriverName(OldNames, const_cast<CHAR8 *>("eng"), &Name), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Name), u"FAT File System");

  struct Case {
    const char *What;
    FatImage Image;
    bool OnPartition;  // else on the whole disk
    bool Binds;
  } Cases[] = {
      {"mkfs.fat superfloppy", MakeSuperfloppy(Folder, "super.img", 16, 8192, "SUPER", "-s 1"), false, true},
      // mformat's boot sector has 55 AA and a partition-like entry: still one volume, on the disk.
      {"mformat floppy", MakeMformatFloppy(Folder, "floppy.img", "FLOPPY"), false, true},
      {"GPT partition", MakeGptDisk(Folder, "gpt.img", 16, 8192, "GPT", "-s 1"), true, true},
  };
  for (Case &C : Cases) {
    SCOPED_TRACE(C.What);
    // An empty path means that the image could not be made, and the rest of the case would say
    // nothing about the driver.
    ASSERT_FALSE(C.Image.Path.empty());
    EFI_HANDLE Device = VolumeDevice(C.Image.Path);
    ASSERT_NE(Device, nullptr);
    EFI_BLOCK_IO_PROTOCOL *Block = nullptr;
    Bs->HandleProtocol(Device, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&Block));
    ASSERT_NE(Block, nullptr);
    // LogicalPartition is set on a partition's block device and clear on a whole disk, so this
    // tells which of the two VolumeDevice returned.
    EXPECT_EQ(bool(Block->Media->LogicalPartition), C.OnPartition);
    EXPECT_EQ(Connect(Device) != nullptr, C.Binds);
    // The list must hold this driver and no other; on the floppy this also shows that the
    // partition driver did not claim the disk.
    EXPECT_EQ(DiskIoDrivers(Device), std::vector<EFI_HANDLE>{Driver});
    EXPECT_EQ(Bs->ConnectController(Device, nullptr, nullptr, FALSE), EFI_SUCCESS);  // already started
  }
  // A GPT disk whose partition holds no file system: nothing binds, and the disk itself (a
  // protective MBR in block 0) is not a volume either.
  std::string Blank = Folder + "/blank.img";
  // The partition starts at sector 2048, which is 2048 * 512 bytes = 1 MiB into the 4 MiB file,
  // and its blocks read as zeros because truncate leaves a hole.
  ASSERT_EQ(RunCommand("truncate -s 4M " + Quote(Blank) +
                       " && printf 'label: gpt\\nstart=2048, type=uefi\\n' | sfdisk -q " + Quote(Blank)),
            0);
  EFI_HANDLE Disk = AddDiskImage(Blank);
  ASSERT_NE(Disk, nullptr);
  // The recursive connect also reaches the partition handle that is created on the way. The status
  // is ignored, since many handles have no driver to offer.
  for (EFI_HANDLE Handle : kapuhost::testing::AllHandles()) Bs->ConnectController(Handle, nullptr, nullptr, TRUE);
  EXPECT_FALSE(HasFileSystem(Disk));
  EXPECT_EQ(DiskIoDrivers(Disk), std::vector<EFI_HANDLE>{PartitionDriverHandle()});  // not the FAT driver
}

TEST_F(FatBindingTest, AfterStopOpenFilesAnswerMediaChanged) {
  FatImage Image = MakeGptDisk(Folder, "stop.img", 32, 36000, "STOP", "-s 1");
  EFI_HANDLE Device = VolumeDevice(Image.Path);
  ASSERT_NE(Connect(Device), nullptr);
  EFI_FILE_PROTOCOL *Root = OpenRoot(Device);
  ASSERT_NE(Root, nullptr);
  ASSERT_EQ(WriteNew(Root, u"kept.txt", "kept"), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *File = Open(Root, u"kept.txt", kWrite);
  ASSERT_NE(File, nullptr);
  // Counted while both handles are open and compared once they are closed, so the disconnect and
  // the refused calls in between must not leave pool memory behind.
  size_t Pool = LivePoolAllocations();
  ASSERT_EQ(Bs->DisconnectController(Device, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(HasFileSystem(Device));
  EXPECT_TRUE(DiskIoDrivers(Device).empty());
  char Buffer[8];
  UINTN Size = sizeof(Buffer);
  EXPECT_EQ(File->Read(File, &Size, Buffer), EFI_MEDIA_CHANGED);
  EXPECT_EQ(File->Write(File, &Size, Buffer), EFI_MEDIA_CHANGED);
  UINT64 Position = 0;
  EXPECT_EQ(File->GetPosition(File, &Position), EFI_MEDIA_CHANGED);
  Size = sizeof(Buffer);
  // Buffer is far too small for file information, yet the answer is EFI_MEDIA_CHANGED: the lost
  // volume is noticed before the size is looked at.
  EXPECT_EQ(File->GetInfo(File, &gEfiFileInfoGuid, &Size, Buffer), EFI_MEDIA_CHANGED);
  EFI_FILE_PROTOCOL *Other = nullptr;
  // Open takes a non-const CHAR16 pointer, so the name is kept in a writable string.
  std::u16string Name = u"kept.txt";
  EXPECT_EQ(Root->Open(Root, &Other, Name.data(), kRead, 0), EFI_MEDIA_CHANGED);
  EXPECT_EQ(File->Flush(File), EFI_MEDIA_CHANGED);
  // The function pointer is taken while File is still open. After the close, File->Close would
  // read from a record that is gone.
  auto Close = File->Close;
  EXPECT_EQ(File->Close(File), EFI_SUCCESS);
  EXPECT_EQ(Root->Close(Root), EFI_SUCCESS);
  EXPECT_EQ(Close(File), EFI_INVALID_PARAMETER);  // a stale handle is refused, not followed
  EXPECT_EQ(LivePoolAllocations(), Pool);
  // Connected again, the volume is back with what was written.
  ASSERT_NE(Connect(Device), nullptr);
  Root = OpenRoot(Device);
  ASSERT_NE(Root, nullptr);
  // The name was created in lower case; opening it in upper case also checks that the lookup
  // ignores case.
  File = Open(Root, u"KEPT.TXT", kRead);
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(ReadAll(File), "kept");
  File->Close(File);
  Root->Close(Root);
}

TEST_F(FatBindingTest, DisconnectingTheDiskTakesItsVolumeAndConnectingBringsItBack) {
  FatImage Image = MakeGptDisk(Folder, "tree.img", 16, 8192, "TREE", "-s 1");
  EFI_HANDLE Partition = VolumeDevice(Image.Path);
  ASSERT_NE(Connect(Partition), nullptr);
  EFI_FILE_PROTOCOL *Root = OpenRoot(Partition);
  ASSERT_NE(Root, nullptr);
  ASSERT_EQ(WriteNew(Root, u"tree.txt", "in the tree"), EFI_SUCCESS);
  Root->Close(Root);
  // The disk: the partition's parent through the partition driver's child record.
  EFI_HANDLE Disk = nullptr;
  for (EFI_HANDLE Handle : kapuhost::testing::AllHandles()) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN Count = 0;
    if (Bs->OpenProtocolInformation(Handle, &gEfiBlockIoProtocolGuid, &Entries, &Count) != EFI_SUCCESS) continue;
    for (UINTN I = 0; I < Count; I++) {
      // The agent has to be compared too. The FAT driver opens the partition's block I/O with the
      // partition as its own controller, so without this test the partition itself would match as
      // the disk.
      if (Entries[I].ControllerHandle == Partition && Entries[I].AgentHandle == PartitionDriverHandle()) Disk = Handle;
    }
    Bs->FreePool(Entries);
  }
  ASSERT_NE(Disk, nullptr);
  // Lists the handles that carry a file system, so the test can compare the whole set before and
  // after and does not depend on a handle staying the same.
  auto Volumes = [] {
    std::vector<EFI_HANDLE> Found;
    for (EFI_HANDLE Handle : kapuhost::testing::AllHandles()) {
      if (kapuhost::testing::InterfaceOn(Handle, gEfiSimpleFileSystemProtocolGuid)) Found.push_back(Handle);
    }
    return Found;
  };
  ASSERT_EQ(Volumes(), std::vector<EFI_HANDLE>{Partition});
  ASSERT_EQ(Bs->DisconnectController(Disk, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Volumes().empty());
  EXPECT_EQ(kapuhost::testing::InterfaceOn(Partition, gEfiBlockIoProtocolGuid), nullptr);  // the partition is gone
  // TRUE is needed here: the volume sits on a partition handle that exists only after the
  // partition driver has started on the disk.
  ASSERT_EQ(Bs->ConnectController(Disk, nullptr, nullptr, TRUE), EFI_SUCCESS);
  std::vector<EFI_HANDLE> Back = Volumes();
  ASSERT_EQ(Back.size(), 1u);
  // Partition is an old handle value by now; it is compared but no longer passed to boot services.
  EXPECT_NE(Back[0], Partition);  // a new handle
  Root = OpenRoot(Back[0]);
  ASSERT_NE(Root, nullptr);
  EFI_FILE_PROTOCOL *File = Open(Root, u"TREE.TXT", kRead);
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(ReadAll(File), "in the tree");
  File->Close(File);
  Root->Close(Root);
}

TEST_F(FatBindingTest, ReadOnlyMediaRefuseEveryChangeAndStayUnchanged) {
  FatImage Image = MakeGptDisk(Folder, "ro.img", 16, 8192, "RO", "-s 1");
  ASSERT_TRUE(Mcopy(Image, HostFile("file.txt", "read me"), "file.txt"));
  // The first 9 MiB of the image (9 << 20 = 9437184 bytes) are kept, to be compared at the end
  // with what the refused calls left.
  std::vector<uint8_t> Before = ReadImage(Image.Path, 0, 9 << 20);
  // The volume is mounted on a wrapper around the device, which reports read-only media and counts
  // the writes that reach it.
  WrappedDisk Disk(VolumeDevice(Image.Path), true);
  ASSERT_NE(Connect(Disk.Handle()), nullptr);
  EFI_FILE_PROTOCOL *Root = OpenRoot(Disk.Handle());
  ASSERT_NE(Root, nullptr);
  EXPECT_TRUE(SystemInfo(Root).ReadOnly);
  EFI_FILE_PROTOCOL *File = Open(Root, u"file.txt", kRead);
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(ReadAll(File), "read me");
  EXPECT_EQ(Write(File, "x"), EFI_WRITE_PROTECTED);
  EFI_FILE_INFO Info = FileInfo(File);
  // The attribute is altered so that the request is a real change and not a repeat of what is
  // stored.
  Info.Attribute |= EFI_FILE_HIDDEN;
  EXPECT_EQ(SetFileInfo(File, Info, u"file.txt"), EFI_WRITE_PROTECTED);
  // Delete reports a refusal as a warning and closes the handle all the same, which is why File is
  // not closed afterwards.
  EXPECT_EQ(File->Delete(File), EFI_WARN_DELETE_FAILURE);
  EFI_STATUS Status;
  // Both names are tried in both modes. The missing new.txt gets EFI_WRITE_PROTECTED even without
  // the create bit, so the medium is checked before a missing file is reported.
  for (UINT64 Mode : {kWrite, kCreate}) {
    EXPECT_EQ(Open(Root, u"file.txt", Mode, 0, &Status), nullptr);
    EXPECT_EQ(Status, EFI_WRITE_PROTECTED);
    EXPECT_EQ(Open(Root, u"new.txt", Mode, 0, &Status), nullptr);
    EXPECT_EQ(Status, EFI_WRITE_PROTECTED);
  }
  EXPECT_EQ(SetLabel(Root, u"OTHER"), EFI_WRITE_PROTECTED);
  Root->Close(Root);
  // Checked after the root is closed, so a write made by the last close would be counted as well.
  EXPECT_EQ(Disk.Writes(), 0u);
  EXPECT_EQ(ReadImage(Image.Path, 0, 9 << 20), Before);
}

TEST_F(FatBindingTest, ReadOnlyFilesAndReadHandlesAreNotWritten) {
  FatImage Image = MakeSuperfloppy(Folder, "access.img", 12, 1440, "ACCESS");
  ASSERT_TRUE(Mcopy(Image, HostFile("locked.txt", "locked"), "locked.txt"));
  // The read-only bit is set by mtools before the mount, so the driver meets it as something
  // already on the disk.
  ASSERT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 mattrib +r " + Image.Drive() + " ::locked.txt"), 0);
  EFI_FILE_PROTOCOL *Root = OpenRoot(MountImage(Image.Path));
  ASSERT_NE(Root, nullptr);
  EFI_STATUS Status;
  EXPECT_EQ(Open(Root, u"locked.txt", kWrite, 0, &Status), nullptr);
  EXPECT_EQ(Status, EFI_ACCESS_DENIED);
  EFI_FILE_PROTOCOL *Locked = Open(Root, u"locked.txt", kRead);
  ASSERT_NE(Locked, nullptr);
  EXPECT_EQ(Write(Locked, "x"), EFI_ACCESS_DENIED);
  EXPECT_EQ(Locked->Flush(Locked), EFI_ACCESS_DENIED);
  // Through a read handle only the attributes change: here the read-only bit goes.
  EFI_FILE_INFO Info = FileInfo(Locked);
  // The attributes are unchanged here and the name differs, which makes the rename the part that
  // is refused.
  EXPECT_EQ(SetFileInfo(Locked, Info, u"renamed.txt"), EFI_ACCESS_DENIED);
  Info.Attribute &= ~EFI_FILE_READ_ONLY;
  // The name is the current one, so the cleared read-only bit is the single change asked for.
  EXPECT_EQ(SetFileInfo(Locked, Info, u"locked.txt"), EFI_SUCCESS);
  Locked->Close(Locked);
  // A write open, refused above, now succeeds, which shows that the new attribute is already in
  // force in the mounted volume.
  EFI_FILE_PROTOCOL *Unlocked = Open(Root, u"locked.txt", kWrite);
  ASSERT_NE(Unlocked, nullptr);
  Unlocked->Close(Unlocked);
  // A file created read-only is written through the handle that created it, not later.
  EFI_FILE_PROTOCOL *Fresh = Create(Root, u"fresh.txt", EFI_FILE_READ_ONLY);
  ASSERT_NE(Fresh, nullptr);
  EXPECT_EQ(Write(Fresh, "once"), EFI_SUCCESS);
  Fresh->Close(Fresh);
  EXPECT_EQ(Open(Root, u"fresh.txt", kWrite, 0, &Status), nullptr);
  EXPECT_EQ(Status, EFI_ACCESS_DENIED);
  // Directories are not written as files.
  EFI_FILE_PROTOCOL *Dir = Create(Root, u"dir", EFI_FILE_DIRECTORY);
  ASSERT_NE(Dir, nullptr);
  EXPECT_EQ(Write(Dir, "x"), EFI_UNSUPPORTED);
  // In UEFI a directory's position can be set to 0 only, which starts its listing again.
  EXPECT_EQ(Dir->SetPosition(Dir, 5), EFI_UNSUPPORTED);
  Dir->Close(Dir);
  Root->Close(Root);
  FatDriverShutdown();
  std::string Attributes;
  RunCommand("MTOOLS_SKIP_CHECK=1 mattrib " + Image.Drive() + " ::locked.txt ::fresh.txt", &Attributes);
  // Proves that the file is listed. Without it the next check, which expects a text to be absent,
  // would also pass on empty output.
  EXPECT_NE(Attributes.find("/locked.txt"), std::string::npos);
  EXPECT_EQ(Attributes.find("R     ::/locked.txt"), std::string::npos) << Attributes;
  EXPECT_NE(Attributes.find("R     ::/fresh.txt"), std::string::npos) << Attributes;
  std::string Text;
  EXPECT_TRUE(Mtype(Image, "fresh.txt", Text));
  EXPECT_EQ(Text, "once");
}

TEST_F(FatBindingTest, AFullVolumeRefusesCleanly) {
  // A small FAT12 volume with a root of 16 entries.
  FatImage Image = MakeSuperfloppy(Folder, "full.img", 12, 200, "FULL", "-r 16");
  EFI_FILE_PROTOCOL *Root = OpenRoot(MountImage(Image.Path));
  ASSERT_NE(Root, nullptr);
  // The free space before the first write; the sums below are checked against it.
  EFI_FILE_SYSTEM_INFO Fs = SystemInfo(Root);
  EFI_FILE_PROTOCOL *Big = Create(Root, u"big.bin");
  ASSERT_NE(Big, nullptr);
  // A FAT file ends below 4 GiB.
  EXPECT_EQ(Big->SetPosition(Big, 0xFFFFFFFFull), EFI_SUCCESS);
  // Two bytes from position 0xFFFFFFFF would end at 4294967297, past the 4294967295 that the
  // 32-bit size field can hold.
  EXPECT_EQ(Write(Big, "ab"), EFI_VOLUME_FULL);
  // Neither moving the position nor the refused write may make the file longer.
  EXPECT_EQ(FileInfo(Big).FileSize, 0u);
  EXPECT_EQ(Big->SetPosition(Big, 0), EFI_SUCCESS);
  std::string Chunk = Pattern(7 * 1024, 'f');
  uint64_t Written = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  // The bound of 1000 rounds ends the loop even if the volume is never reported as full.
  for (int I = 0; I < 1000 && Status == EFI_SUCCESS; I++) {
    UINTN Size = Chunk.size();
    Status = Big->Write(Big, &Size, Chunk.data());
    if (Status == EFI_SUCCESS) Written += Size;
    // A refused write has to report 0 bytes. Written then stays the sum of the accepted chunks,
    // which the file size is compared with below.
    if (Status != EFI_SUCCESS) EXPECT_EQ(Size, 0u);
  }
  EXPECT_EQ(Status, EFI_VOLUME_FULL);
  EXPECT_EQ(FileInfo(Big).FileSize, Written);
  EXPECT_LT(SystemInfo(Root).FreeSpace, Chunk.size());
  // Another 7168-byte chunk would have gone past the space that was free at the start, so the
  // volume was not declared full too early.
  EXPECT_GT(Written + Chunk.size(), Fs.FreeSpace);
  // What is left still takes a write of exactly that much; then nothing more, not even a directory.
  uint64_t Left = SystemInfo(Root).FreeSpace + (Fs.BlockSize - Written % Fs.BlockSize) % Fs.BlockSize;
  // Left is the free space plus the unused end of the file's last block. With blocks of 2048 and
  // 7168 bytes written, 7168 % 2048 = 1024, so 1024 more bytes fit; the outer modulo turns a whole
  // unused block into 0 when the file ends on a block border.
  EXPECT_EQ(Write(Big, std::string(Left, 'x')), EFI_SUCCESS);
  EXPECT_EQ(SystemInfo(Root).FreeSpace, 0u);
  EXPECT_EQ(Write(Big, "y"), EFI_VOLUME_FULL);
  uint64_t Final = FileInfo(Big).FileSize;
  EXPECT_EQ(Final, Written + Left);
  // A directory needs a cluster for "." and "..", and none is free, so creation fails before an
  // entry is placed.
  EFI_FILE_PROTOCOL *Dir = Open(Root, u"dir", kCreate, EFI_FILE_DIRECTORY, &Status);
  EXPECT_EQ(Dir, nullptr);
  EXPECT_EQ(Status, EFI_VOLUME_FULL);
  Big->Close(Big);
  // The fixed root fills up: 16 entries, the label takes one.
  int Created = 0;
  for (int I = 0; I < 40; I++) {
    // E0, E1 and so on fit a short name in capitals, so each takes one root slot and no long-name
    // slot. E0 to E13 fill the 14 free ones and E14 is refused.
    Status = WriteNew(Root, Utf8ToUtf16("E" + std::to_string(I)), "");
    if (Status != EFI_SUCCESS) break;
    Created++;
  }
  EXPECT_EQ(Status, EFI_VOLUME_FULL);
  EXPECT_EQ(Created, 16 - 2);  // the label and big.bin take the others; "dir" left none behind
  Root->Close(Root);
  FatDriverShutdown();
  std::string Report;
  EXPECT_TRUE(FsckClean(Image, &Report)) << Report;
  // A volume that ran full must still have its FAT copies in step, which the file contents alone
  // would not show.
  EXPECT_TRUE(FatsEqual(Image));
  std::string Text;
  EXPECT_TRUE(Mtype(Image, "big.bin", Text));
  EXPECT_EQ(Text.size(), Final);
}

TEST_F(FatBindingTest, AttributesTimesAndLabels) {
  // The two images take different paths in the driver: the FAT16 root is a fixed area, the FAT32
  // root a cluster chain, and the boot sector keeps the label in another place.
  for (FatImage Image : {MakeSuperfloppy(Folder, "l16.img", 16, 8192, "KAPUFAT", "-s 1"),
                         MakeGptDisk(Folder, "l32.img", 32, 36000, "KAPUFAT", "-s 1")}) {
    SCOPED_TRACE(Image.Path);
    EFI_FILE_PROTOCOL *Root = OpenRoot(MountImage(Image.Path));
    ASSERT_NE(Root, nullptr);
    ASSERT_EQ(WriteNew(Root, u"stamped.txt", "stamped"), EFI_SUCCESS);
    EFI_FILE_PROTOCOL *File = Open(Root, u"stamped.txt", kWrite);
    ASSERT_NE(File, nullptr);
    EFI_FILE_INFO Info = FileInfo(File);
    // Create sets the archive bit on a new file by itself.
    EXPECT_EQ(Info.Attribute, EFI_FILE_ARCHIVE);
    Info.Attribute = EFI_FILE_HIDDEN | EFI_FILE_SYSTEM;
    Info.ModificationTime = EFI_TIME{2024, 5, 6, 7, 8, 10, 0, 0, 2047, 0, 0};
    // FAT stores times in steps of 2 seconds and, for the creation time, a count of 10 ms units on
    // top. 5.5 seconds becomes 4 seconds plus 150 units, while the modification time above has an
    // even second because it has no such count.
    Info.CreateTime = EFI_TIME{2023, 1, 2, 3, 4, 5, 0, 500000000, 2047, 0, 0};
    std::memset(&Info.LastAccessTime, 0, sizeof(EFI_TIME));  // left as it is
    EXPECT_EQ(SetFileInfo(File, Info, u"stamped.txt"), EFI_SUCCESS);
    File->Close(File);
    // The label: the root entry and the boot-sector field both change, then both go.
    std::u16string Label;
    EXPECT_EQ(SetLabel(Root, u"New Label"), EFI_SUCCESS);
    SystemInfo(Root, &Label);
    EXPECT_EQ(Label, u"NEW LABEL");
    // The text has 20 characters and a FAT label holds 11.
    EXPECT_EQ(SetLabel(Root, u"far too long a label"), EFI_INVALID_PARAMETER);
    // The label has an information type of its own, which must agree with the one returned with
    // the file system information.
    std::vector<uint8_t> LabelInfo = GetInfo(Root, gEfiFileSystemVolumeLabelInfoIdGuid);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(LabelInfo.data())), u"NEW LABEL");
    Root->Close(Root);
    FatDriverShutdown();
    // Installed again at once, because the second half of the round mounts the image anew.
    ASSERT_NE(FatDriverInstall(), nullptr);

    std::string Listing;
    RunCommand("MTOOLS_SKIP_CHECK=1 mdir -a " + Image.Drive() + " ::", &Listing);
    EXPECT_NE(Listing.find("2024-05-06   7:08"), std::string::npos) << Listing;
    std::string Attributes;
    RunCommand("MTOOLS_SKIP_CHECK=1 mattrib " + Image.Drive() + " ::stamped.txt", &Attributes);
    // mattrib prints the letters for system and hidden side by side.
    EXPECT_NE(Attributes.find("SH"), std::string::npos) << Attributes;
    std::string Mlabel;
    RunCommand("MTOOLS_SKIP_CHECK=1 mlabel -s " + Image.Drive() + " ::", &Mlabel);
    EXPECT_NE(Mlabel.find("Volume label is NEW LABEL"), std::string::npos) << Mlabel;
    std::vector<uint8_t> Boot = ReadImage(Image.Path, Image.Offset, 512);
    // Bytes 22 and 23 hold the 16-bit sectors-per-FAT count, which is zero on FAT32. Its longer
    // boot sector has the label at 71; FAT12 and FAT16 have it at 43.
    size_t Field = Boot[22] == 0 && Boot[23] == 0 ? 71 : 43;
    // The field is 11 bytes padded with spaces: nine characters and two spaces.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&Boot[Field]), 11), "NEW LABEL  ");
    std::string Report;
    EXPECT_TRUE(FsckClean(Image, &Report)) << Report;

    // Read again from the image: the times and attributes as they were set.
    StorageShutdown();
    Root = OpenRoot(MountImage(Image.Path));
    ASSERT_NE(Root, nullptr);
    File = Open(Root, u"STAMPED.TXT", kRead);
    ASSERT_NE(File, nullptr);
    Info = FileInfo(File);
    // The archive bit is gone, so the attributes were replaced and not added to the earlier ones.
    EXPECT_EQ(Info.Attribute, EFI_FILE_HIDDEN | EFI_FILE_SYSTEM);
    EXPECT_EQ(Info.ModificationTime.Year, 2024);
    EXPECT_EQ(Info.ModificationTime.Second, 10);
    EXPECT_EQ(Info.CreateTime.Second, 5);
    // Together with the 5 seconds above, this shows that the 10 ms count was written and read
    // back.
    EXPECT_EQ(Info.CreateTime.Nanosecond, 500000000u);
    EXPECT_EQ(Info.CreateTime.TimeZone, 2047);
    File->Close(File);
    EXPECT_EQ(SetLabel(Root, u""), EFI_SUCCESS);
    SystemInfo(Root, &Label);
    EXPECT_EQ(Label, u"");
    Root->Close(Root);
    FatDriverShutdown();
    // Leaves the driver installed for the next image in the loop.
    ASSERT_NE(FatDriverInstall(), nullptr);
    StorageShutdown();
    RunCommand("MTOOLS_SKIP_CHECK=1 mlabel -s " + Image.Drive() + " ::", &Mlabel);
    EXPECT_NE(Mlabel.find("has no label"), std::string::npos) << Mlabel;
    EXPECT_TRUE(FsckClean(Image, &Report)) << Report;
  }
}

}  // namespace
}  // namespace kapuhost::fattest
