// The FAT driver in-process against kapu-host's disk images and boot services, with real peers:
// volumes made by mkfs.fat, mformat and sfdisk, files seeded by mtools, results read back by
// mtype and mdir and checked by fsck.fat.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Protocol/ComponentName.h"
#include "Protocol/DriverBinding.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/storage/fat/FatVolumeTestSupport.h"
#include "platform/host/storage/fat/HostFat.h"

namespace kapuhost::fattest {
namespace {

// Drives the FAT driver through EFI_FILE_PROTOCOL handles on volumes made by outside tools. A test
// makes an image, mounts it, works through the handles, closes them and calls Unmount; in the
// tests that write, mtools, fsck.fat or a raw scan then examine the image, so a mistake shared by
// the driver's reading and writing can still show. Three tests loop over Kinds() or part of it,
// which repeats their steps on FAT12, FAT16 and FAT32, with and without a partition offset. The
// naming test uses one FAT16 image.
constexpr UINT64 kRead = EFI_FILE_MODE_READ;
constexpr UINT64 kWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;

// One kind of volume the driver meets.
struct VolumeKind {
  const char *Name;
  // Makes the image in Folder. MountKind takes an empty Path in the result as a failure to make
  // it.
  std::function<FatImage(const std::string &Folder)> Make;
};

// The list is built once. Its order matters: the rename test picks entries 0, 2 and 4 to get
// FAT12, FAT16 and FAT32 once each.
const std::vector<VolumeKind> &Kinds() {
  static const std::vector<VolumeKind> kKinds = {
      {"FAT12 superfloppy by mkfs.fat",
       [](const std::string &F) { return MakeSuperfloppy(F, "fat12.img", 12, 2048, "KAPUFAT"); }},
      {"FAT12 floppy by mformat", [](const std::string &F) { return MakeMformatFloppy(F, "floppy.img", "KAPUFAT"); }},
      {"FAT16 in a GPT partition",
       [](const std::string &F) { return MakeGptDisk(F, "gpt16.img", 16, 16384, "KAPUFAT", "-s 2"); }},
      {"FAT32 superfloppy",
       [](const std::string &F) { return MakeSuperfloppy(F, "fat32.img", 32, 40000, "KAPUFAT", "-s 1"); }},
      {"FAT32 in a GPT partition",
       [](const std::string &F) { return MakeGptDisk(F, "gpt32.img", 32, 36000, "KAPUFAT", "-s 1"); }},
  };
  return kKinds;
}

class FatVolumeTest : public FatDriverTest {
 protected:
  // Makes the volume and mounts it; the root stays open until the next call or the end.
  EFI_FILE_PROTOCOL *MountKind(const VolumeKind &Kind, FatImage &Image) {
    Image = Kind.Make(Folder);
    EXPECT_FALSE(Image.Path.empty()) << Kind.Name;
    EFI_HANDLE Volume = MountImage(Image.Path);
    EXPECT_NE(Volume, nullptr) << Kind.Name;
    return OpenRoot(Volume);
  }
  // Ends the use of the volume and installs the driver afresh, so that the next kind in a loop can
  // be mounted. Callers close their handles first. The ASSERT leaves only this helper: a failed
  // install does not by itself stop the calling test.
  void Unmount() {
    FatDriverShutdown();
    StorageShutdown();
    ASSERT_NE(FatDriverInstall(), nullptr);
  }
  // Taken from the boot sector in the image and not from the driver, so it can check the driver's
  // BlockSize. Bytes 11-12 hold the bytes per sector, low byte first, and byte 13 the sectors per
  // cluster: 0x00, 0x02 and 2 give 512 * 2 = 1024.
  uint32_t ClusterBytesOf(const FatImage &Image) {
    std::vector<uint8_t> Boot = ReadImage(Image.Path, Image.Offset, 512);
    return uint32_t(Boot[11] | (Boot[12] << 8)) * Boot[13];
  }
};

TEST_F(FatVolumeTest, ReadsWhatMtoolsWrote) {
  std::string Long = "hello from mtools\n";
  std::string Inner = Pattern(5000, 'i');
  for (const VolumeKind &Kind : Kinds()) {
    SCOPED_TRACE(Kind.Name);
    FatImage Image = Kind.Make(Folder);
    ASSERT_TRUE(Mcopy(Image, HostFile("Long File Name.txt", Long), "Long File Name.txt"));
    ASSERT_TRUE(Mcopy(Image, HostFile("lower.txt", "lower\n"), "lower.txt"));
    ASSERT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 mmd " + Image.Drive() + " '::Sub Dir'"), 0);
    ASSERT_TRUE(Mcopy(Image, HostFile("inner.bin", Inner), "Sub Dir/inner.bin"));
    // Read before the driver mounts the volume: mdir's count is the reference for FreeSpace below.
    uint64_t Free = MdirBytesFree(Mdir(Image, "/"));
    EFI_FILE_PROTOCOL *Root = OpenRoot(MountImage(Image.Path));
    ASSERT_NE(Root, nullptr);

    std::u16string Label;
    EFI_FILE_SYSTEM_INFO Fs = SystemInfo(Root, &Label);
    EXPECT_EQ(Label, u"KAPUFAT");
    EXPECT_EQ(Fs.BlockSize, ClusterBytesOf(Image));
    EXPECT_EQ(Fs.FreeSpace, Free);
    EXPECT_FALSE(Fs.ReadOnly);
    EXPECT_GT(Fs.VolumeSize, Fs.FreeSpace);

    // Long names in any case, short names, paths through "..", case kept in what is shown.
    for (const char16_t *Name :
         {u"Long File Name.txt", u"long file name.TXT", u"LONGFI~1.TXT", u"\\Sub Dir\\..\\Long File Name.txt"}) {
      EFI_FILE_PROTOCOL *File = Open(Root, Name, kRead);
      ASSERT_NE(File, nullptr) << Utf16ToUtf8(Name);
      EXPECT_EQ(ReadAll(File), Long);
      std::u16string Shown;
      EFI_FILE_INFO Info = FileInfo(File, &Shown);
      EXPECT_EQ(Shown, u"Long File Name.txt");
      EXPECT_EQ(Info.FileSize, Long.size());
      EXPECT_EQ(Info.ModificationTime.TimeZone, 2047);
      EXPECT_GE(Info.ModificationTime.Year, 2020);
      EXPECT_EQ(Info.Attribute & EFI_FILE_DIRECTORY, 0u);
      File->Close(File);
    }
    EFI_FILE_PROTOCOL *Lower = Open(Root, u"LOWER.TXT", kRead);
    ASSERT_NE(Lower, nullptr);
    std::u16string Shown;
    FileInfo(Lower, &Shown);
    EXPECT_EQ(Shown, u"lower.txt");  // mtools keeps it as an 8.3 name with the lower-case flags
    Lower->Close(Lower);
    EFI_FILE_PROTOCOL *Sub = Open(Root, u"sub dir", kRead);
    ASSERT_NE(Sub, nullptr);
    // A subdirectory lists its dot entries; the root, listed further down, has none, and the
    // volume label must not show up among its files.
    EXPECT_EQ(List(Sub), (std::vector<std::u16string>{u".", u"..", u"inner.bin"}));
    EFI_FILE_PROTOCOL *Bin = Open(Sub, u"INNER.BIN", kRead);
    ASSERT_NE(Bin, nullptr);
    EXPECT_EQ(ReadAll(Bin), Inner);
    EFI_FILE_INFO Info = FileInfo(Bin);
    // The space taken is counted in whole clusters: with 512-byte clusters 5000 bytes take ten, or
    // 5120 bytes.
    EXPECT_EQ(Info.PhysicalSize % Fs.BlockSize, 0u);
    EXPECT_GE(Info.PhysicalSize, Inner.size());
    // Reading at the end gives nothing; beyond it is an error.
    UINTN Size = 10;
    char Byte[10];
    EXPECT_EQ(Bin->Read(Bin, &Size, Byte), EFI_SUCCESS);
    EXPECT_EQ(Size, 0u);
    EXPECT_EQ(Bin->SetPosition(Bin, Inner.size() + 1), EFI_SUCCESS);
    // Size is still 0 from the read at the end, so the position alone causes the error.
    EXPECT_EQ(Bin->Read(Bin, &Size, Byte), EFI_DEVICE_ERROR);
    Bin->Close(Bin);
    Sub->Close(Sub);
    EXPECT_EQ(List(Root), (std::vector<std::u16string>{u"Long File Name.txt", u"lower.txt", u"Sub Dir"}));
    EFI_STATUS Status;
    EXPECT_EQ(Open(Root, u"missing.txt", kRead, 0, &Status), nullptr);
    EXPECT_EQ(Status, EFI_NOT_FOUND);
    EXPECT_EQ(Open(Root, u"lower.txt\\below", kRead, 0, &Status), nullptr);
    EXPECT_EQ(Status, EFI_NOT_FOUND);
    EXPECT_EQ(Open(Root, u"..", kRead, 0, &Status), nullptr);
    EXPECT_EQ(Status, EFI_NOT_FOUND);
    // A name ending with a separator names a directory.
    EFI_FILE_PROTOCOL *SubAgain = Open(Root, u"sub dir\\", kRead);
    ASSERT_NE(SubAgain, nullptr);
    SubAgain->Close(SubAgain);
    EXPECT_EQ(Open(Root, u"lower.txt\\", kRead, 0, &Status), nullptr);
    EXPECT_EQ(Status, EFI_NOT_FOUND);
    Root->Close(Root);
    Unmount();
  }
}

TEST_F(FatVolumeTest, WritesThatMtoolsAndFsckAccept) {
  for (const VolumeKind &Kind : Kinds()) {
    SCOPED_TRACE(Kind.Name);
    FatImage Image;
    EFI_FILE_PROTOCOL *Root = MountKind(Kind, Image);
    ASSERT_NE(Root, nullptr);
    uint32_t Cluster = ClusterBytesOf(Image);
    EFI_FILE_PROTOCOL *Sub = Create(Root, u"sub\\", EFI_FILE_DIRECTORY);  // as mkdir names its parents
    ASSERT_NE(Sub, nullptr);
    EXPECT_EQ(Create(Root, u"nodir\\"), nullptr) << "a name ending with '\\' is no file";
    EXPECT_EQ(WriteNew(Sub, u"new.txt", "hello\r\n"), EFI_SUCCESS);
    // Three full clusters and part of a fourth, so both the links of the chain and the cut at the
    // file size are tested.
    std::string Big = Pattern(Cluster * 3 + 17, 'b');
    EXPECT_EQ(WriteNew(Root, u"Mixed Case Name.TXT", Big), EFI_SUCCESS);
    EXPECT_EQ(WriteNew(Root, u"UPPER.TXT", "upper"), EFI_SUCCESS);
    // Written in pieces, through a second handle, past the end (the gap reads as zeros).
    EFI_FILE_PROTOCOL *Pieces = Create(Sub, u"pieces.bin");
    ASSERT_NE(Pieces, nullptr);
    EXPECT_EQ(Write(Pieces, "abc"), EFI_SUCCESS);
    EXPECT_EQ(Pieces->SetPosition(Pieces, Cluster * 2), EFI_SUCCESS);
    EXPECT_EQ(Write(Pieces, "tail"), EFI_SUCCESS);
    // The second handle, opened in another case, must share the first one's state: it sees the new
    // size, and its one-byte write leaves that size alone.
    EFI_FILE_PROTOCOL *Again = Open(Sub, u"PIECES.BIN", kWrite);
    ASSERT_NE(Again, nullptr);
    EXPECT_EQ(Again->SetPosition(Again, 1), EFI_SUCCESS);
    EXPECT_EQ(Write(Again, "X"), EFI_SUCCESS);
    EXPECT_EQ(FileInfo(Again).FileSize, Cluster * 2 + 4u);
    Again->Close(Again);
    Pieces->Close(Pieces);
    // A directory of its own with enough names to take more than one cluster.
    EFI_FILE_PROTOCOL *Many = Create(Root, u"many", EFI_FILE_DIRECTORY);
    ASSERT_NE(Many, nullptr);
    // Each name has 29 or 30 characters, thus three long-name slots of 13 characters plus the
    // short entry: 128 bytes. Forty of them and the two dot entries make 5184 bytes, eleven
    // clusters of 512.
    for (int I = 0; I < 40; I++) {
      EXPECT_EQ(
          WriteNew(Many, u"A rather long file name " + Utf8ToUtf16(std::to_string(I)) + u".txt", std::to_string(I)),
          EFI_SUCCESS);
    }
    EXPECT_EQ(List(Many).size(), 42u);
    Many->Close(Many);
    Sub->Close(Sub);
    Root->Close(Root);
    Unmount();

    std::string Text;
    EXPECT_TRUE(Mtype(Image, "sub/new.txt", Text));
    EXPECT_EQ(Text, "hello\r\n");
    EXPECT_TRUE(Mtype(Image, "Mixed Case Name.TXT", Text));
    EXPECT_EQ(Text, Big);
    EXPECT_TRUE(Mtype(Image, "upper.txt", Text));
    EXPECT_EQ(Text, "upper");
    EXPECT_TRUE(Mtype(Image, "sub/pieces.bin", Text));
    // The X comes from the second handle. With 512-byte clusters 1021 zeros follow, so the file
    // has 3 + 1021 + 4 = 1028 bytes.
    EXPECT_EQ(Text, "aXc" + std::string(Cluster * 2 - 3, '\0') + "tail");
    EXPECT_TRUE(Mtype(Image, "many/A rather long file name 39.txt", Text));
    EXPECT_EQ(Text, "39");
    // mdir pads the base name to eight columns. Lower case here shows that the case flags were
    // written with the 8.3 entry.
    EXPECT_NE(Mdir(Image, "/sub").find("new      txt"), std::string::npos) << Mdir(Image, "/sub");
    std::string Report;
    EXPECT_TRUE(FsckClean(Image, &Report)) << Report;
    EXPECT_TRUE(FatsEqual(Image));
  }
}

// The raw entry of a short name in the image: its case flags, and whether a long-name slot is
// right before it.
struct RawEntry {
  bool Found = false;
  uint8_t CaseFlags = 0;
  bool LongNameBefore = false;
};
// Looks at the bytes without following any FAT structure, so it does not lean on the code under
// test. Short is the 11-byte stored form, padded with spaces and without a dot. The first match in
// the first 4 MiB wins; Found stays false when there is none.
RawEntry FindRawEntry(const FatImage &Image, const char *Short) {
  std::vector<uint8_t> Bytes = ReadImage(Image.Path, Image.Offset, 4 << 20);
  RawEntry Entry;
  for (size_t At = 32; At + 32 <= Bytes.size(); At += 32) {
    if (std::memcmp(&Bytes[At], Short, 11) != 0 || Bytes[At + 11] == 0x0F) continue;
    Entry.Found = true;
    Entry.CaseFlags = Bytes[At + 12];
    Entry.LongNameBefore = Bytes[At - 32 + 11] == 0x0F;
    break;
  }
  return Entry;
}

TEST_F(FatVolumeTest, ShortNamesCaseFlagsAndNumericTails) {
  FatImage Image = MakeGptDisk(Folder, "names.img", 16, 8192, "NAMES", "-s 1");
  // mtools takes LONGFI~1 first, so the driver has to notice it and go on with ~2 and ~3.
  ASSERT_TRUE(Mcopy(Image, HostFile("Long File Name.txt", "mtools"), "Long File Name.txt"));
  EFI_FILE_PROTOCOL *Root = OpenRoot(MountImage(Image.Path));
  ASSERT_NE(Root, nullptr);
  for (const char16_t *Name : {u"lower.txt", u"UPPER.TXT", u"base.TXT", u"EXT.txt", u"Mixed.txt",
                               u"Long File Name 2.txt", u"Long File Name 3.txt", u"a b.c"}) {
    // Each file contains its own name, which lets the loop at the end compare the contents with
    // the name used to open it.
    EXPECT_EQ(WriteNew(Root, Name, Utf16ToUtf8(Name)), EFI_SUCCESS);
  }
  EFI_STATUS Status;
  EXPECT_EQ(Open(Root, u"bad:name", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0, &Status),
            nullptr);
  EXPECT_EQ(Status, EFI_INVALID_PARAMETER);
  // Opening with create keeps an existing file as it is.
  EFI_FILE_PROTOCOL *Existing = Create(Root, u"LOWER.TXT");
  ASSERT_NE(Existing, nullptr);
  EXPECT_EQ(ReadAll(Existing), "lower.txt");
  Existing->Close(Existing);
  Root->Close(Root);
  Unmount();
  struct Case {
    const char *Short;
    // 0x08 marks a lower-case base and 0x10 a lower-case extension, so lower.txt has 0x18.
    // Mixed.txt has both cases in its base, which the flags cannot express, and needs a long name.
    uint8_t CaseFlags;
    bool LongName;
    const char *Mtools;  // the name mtools reads it by
  } Cases[] = {
      {"LOWER   TXT", 0x18, false, "lower.txt"},
      {"UPPER   TXT", 0x00, false, "UPPER.TXT"},
      {"BASE    TXT", 0x08, false, "base.TXT"},
      {"EXT     TXT", 0x10, false, "EXT.txt"},
      {"MIXED   TXT", 0x00, true, "Mixed.txt"},
      {"LONGFI~2TXT", 0x00, true, "Long File Name 2.txt"},
      {"LONGFI~3TXT", 0x00, true, "Long File Name 3.txt"},
      {"AB~1    C  ", 0x00, true, "a b.c"},
  };
  std::string Listing = Mdir(Image, "/");
  for (const Case &C : Cases) {
    RawEntry Entry = FindRawEntry(Image, C.Short);
    ASSERT_TRUE(Entry.Found) << C.Short;
    EXPECT_EQ(Entry.CaseFlags, C.CaseFlags) << C.Short;
    EXPECT_EQ(Entry.LongNameBefore, C.LongName) << C.Short;
    std::string Text;
    EXPECT_TRUE(Mtype(Image, C.Mtools, Text)) << C.Mtools;
    EXPECT_EQ(Text, C.Mtools);
    // mdir prints an 8.3 name in padded columns, so only long names can be searched for as
    // written.
    if (C.LongName) EXPECT_NE(Listing.find(C.Mtools), std::string::npos) << Listing;
  }
  std::string Report;
  EXPECT_TRUE(FsckClean(Image, &Report)) << Report;
}

TEST_F(FatVolumeTest, RenameMoveTruncateExtendAndDelete) {
  for (const VolumeKind &Kind : {Kinds()[0], Kinds()[2], Kinds()[4]}) {
    SCOPED_TRACE(Kind.Name);
    FatImage Image;
    EFI_FILE_PROTOCOL *Root = MountKind(Kind, Image);
    ASSERT_NE(Root, nullptr);
    uint32_t Cluster = ClusterBytesOf(Image);
    uint64_t FreeAtStart = SystemInfo(Root).FreeSpace;
    std::string Contents = Pattern(Cluster * 5 + 3, 'r');
    EXPECT_EQ(WriteNew(Root, u"a.txt", Contents), EFI_SUCCESS);
    EFI_FILE_PROTOCOL *Sub = Create(Root, u"sub", EFI_FILE_DIRECTORY);
    EFI_FILE_PROTOCOL *Dir1 = Create(Root, u"dir1", EFI_FILE_DIRECTORY);
    ASSERT_NE(Sub, nullptr);
    ASSERT_NE(Dir1, nullptr);
    EXPECT_EQ(WriteNew(Dir1, u"inner.txt", "inner"), EFI_SUCCESS);
    EXPECT_EQ(WriteNew(Root, u"other.txt", "other"), EFI_SUCCESS);
    EFI_FILE_PROTOCOL *A = Open(Root, u"a.txt", kWrite);
    ASSERT_NE(A, nullptr);
    EFI_FILE_INFO Info = FileInfo(A);

    // Rename in place, then a clash, then a move across directories by an absolute path.
    EXPECT_EQ(SetFileInfo(A, Info, u"Renamed File.txt"), EFI_SUCCESS);
    // A refused rename must leave the file usable under the name it had, since the same handle
    // goes on to move it.
    EXPECT_EQ(SetFileInfo(A, Info, u"other.txt"), EFI_ACCESS_DENIED);
    EXPECT_EQ(SetFileInfo(A, Info, u"\\sub\\moved.txt"), EFI_SUCCESS);
    std::u16string Shown;
    FileInfo(A, &Shown);
    EXPECT_EQ(Shown, u"moved.txt");
    EXPECT_EQ(SetFileInfo(A, Info, u"MOVED.txt"), EFI_SUCCESS);  // a change of case only
    // Through the same handle: shorter, then longer (the new part reads as zeros).
    Info.FileSize = 100;
    EXPECT_EQ(SetFileInfo(A, Info, u"MOVED.txt"), EFI_SUCCESS);
    // The cut to 100 bytes left one cluster; growing to three clusters plus 10 bytes makes it
    // four. Doing both on one handle would expose a chain kept in memory that no longer fits.
    Info.FileSize = Cluster * 3 + 10;
    EXPECT_EQ(SetFileInfo(A, Info, u"MOVED.txt"), EFI_SUCCESS);
    EXPECT_EQ(FileInfo(A).FileSize, Cluster * 3 + 10u);
    A->Close(A);
    // A directory with a file in it moves into another; not into itself.
    EFI_FILE_INFO DirInfo = FileInfo(Dir1);
    // \sub\dir1 does not exist at this point, as dir1 is still in the root, so the lookup of the
    // target directory fails.
    EXPECT_EQ(SetFileInfo(Dir1, DirInfo, u"\\sub\\dir1\\deeper"), EFI_NOT_FOUND);
    // A relative path starts at the directory that holds dir1, here the root, and not at dir1
    // itself.
    EXPECT_EQ(SetFileInfo(Dir1, DirInfo, u"sub\\Moved Directory"), EFI_SUCCESS);
    EFI_FILE_PROTOCOL *Inner = Open(Root, u"\\sub\\moved directory\\inner.txt", kRead);
    ASSERT_NE(Inner, nullptr);
    EXPECT_EQ(ReadAll(Inner), "inner");
    Inner->Close(Inner);
    // Moving a directory below itself would cut the branch off from the root and close it into a
    // loop.
    EXPECT_EQ(SetFileInfo(Sub, FileInfo(Sub), u"\\sub\\Moved Directory\\sub"), EFI_ACCESS_DENIED);
    DirInfo.FileSize = 4096;
    EXPECT_EQ(SetFileInfo(Dir1, DirInfo, u"Moved Directory"), EFI_ACCESS_DENIED);  // a directory has no size to set
    DirInfo.FileSize = 0;
    DirInfo.Attribute &= ~EFI_FILE_DIRECTORY;
    EXPECT_EQ(SetFileInfo(Dir1, DirInfo, u"Moved Directory"), EFI_ACCESS_DENIED);
    Dir1->Close(Dir1);
    // Deleting: a non-empty directory stays, a file and an empty directory go.
    EFI_FILE_PROTOCOL *Moved = Open(Root, u"sub\\moved directory", kWrite);
    ASSERT_NE(Moved, nullptr);
    // A delete closes the handle even when it refuses, so no Close follows.
    EXPECT_EQ(Moved->Delete(Moved), EFI_WARN_DELETE_FAILURE);
    EFI_FILE_PROTOCOL *Other = Open(Root, u"other.txt", kWrite);
    ASSERT_NE(Other, nullptr);
    EXPECT_EQ(Other->Delete(Other), EFI_SUCCESS);
    EFI_FILE_PROTOCOL *ReadOnlyHandle = Open(Root, u"sub\\moved.txt", kRead);
    ASSERT_NE(ReadOnlyHandle, nullptr);
    EXPECT_EQ(ReadOnlyHandle->Delete(ReadOnlyHandle), EFI_WARN_DELETE_FAILURE);
    EFI_FILE_PROTOCOL *Empty = Create(Root, u"empty", EFI_FILE_DIRECTORY);
    ASSERT_NE(Empty, nullptr);
    EXPECT_EQ(Empty->Delete(Empty), EFI_SUCCESS);
    EXPECT_EQ(Root->Delete(Root), EFI_WARN_DELETE_FAILURE);  // and the handle is closed
    Sub->Close(Sub);
    Unmount();

    std::string Text;
    EXPECT_TRUE(Mtype(Image, "sub/moved.txt", Text));
    // The zeros matter as much as the first 100 bytes: the clusters added again may still hold old
    // contents on the disk.
    EXPECT_EQ(Text, Contents.substr(0, 100) + std::string(Cluster * 3 + 10 - 100, '\0'));
    EXPECT_TRUE(Mtype(Image, "sub/Moved Directory/inner.txt", Text));
    EXPECT_EQ(Text, "inner");
    EXPECT_FALSE(Mtype(Image, "a.txt", Text));
    EXPECT_FALSE(Mtype(Image, "other.txt", Text));
    std::string Report;
    EXPECT_TRUE(FsckClean(Image, &Report)) << Report;
    EXPECT_TRUE(FatsEqual(Image));
    // What was freed is free again: the files left hold their clusters, the directories theirs.
    uint64_t Used = FreeAtStart - MdirBytesFree(Mdir(Image, "/"));
    // At most eight clusters: four for moved.txt, one each for inner.txt, sub and Moved Directory,
    // and one to spare. Losing the five clusters cut off by the truncation would make twelve and
    // fail.
    EXPECT_LE(Used, uint64_t(Cluster) * (4 + 1 + 1 + 1 + 1));
  }
}

}  // namespace
}  // namespace kapuhost::fattest
