// Tests and benchmarks only: FAT images made by mkfs.fat, mformat and sfdisk, files seeded and read
// back with mtools, checks with fsck.fat, volumes mounted by the FAT driver on kapu-host's disk
// images, and a disk I/O wrapper that fails a chosen write or refuses every write.
//
//   FatImage Image = MakeGptDisk(Folder, "d.img", 16, 8192, "KAPUFAT");
//   Mcopy(Image, HostFile, "Long File Name.txt");
//   EFI_FILE_PROTOCOL *Root = OpenRoot(MountImage(Image.Path));
//   ... EXPECT_TRUE(FsckClean(Image, &Report)) << Report; EXPECT_TRUE(FatsEqual(Image));
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Protocol/BlockIo.h"
#include "Protocol/SimpleFileSystem.h"
#include "Uefi/Uefi.h"

namespace kapuhost::fattest {

// A FAT volume inside an image file, Offset bytes from its start.
struct FatImage {
  std::string Path;
  uint64_t Offset = 0;
  // The mtools drive argument ("-i 'PATH@@OFFSET'").
  std::string Drive() const;
};

// Runs Command with sh; its exit status, stdout and stderr in Output when given.
int RunCommand(const std::string &Command, std::string *Output = nullptr);
std::string Quote(const std::string &Text);
// True when mkfs.fat, mformat, mtools, fsck.fat and sfdisk are there.
bool HaveTools();
// A new empty folder under the test temporary folder.
std::string NewFolder(const std::string &Tag);

// A whole-disk volume made by mkfs.fat (FatBits 12, 16 or 32; ExtraOptions such as "-s 1").
FatImage MakeSuperfloppy(const std::string &Folder, const std::string &Name, int FatBits, uint32_t KiB,
                         const std::string &Label, const std::string &ExtraOptions = "");
// A 1.44 MB floppy made by mformat (55 AA and a partition-like entry in its boot sector).
FatImage MakeMformatFloppy(const std::string &Folder, const std::string &Name, const std::string &Label);
// A GPT disk made by sfdisk with one partition at 1 MiB of PartitionKiB, formatted there by
// mkfs.fat --offset.
FatImage MakeGptDisk(const std::string &Folder, const std::string &Name, int FatBits, uint32_t PartitionKiB,
                     const std::string &Label, const std::string &ExtraOptions = "");

// mtools on the volume: copy a host file in, read a file out, list a directory (bare names).
bool Mcopy(const FatImage &Image, const std::string &HostFile, const std::string &FatPath);
bool Mtype(const FatImage &Image, const std::string &FatPath, std::string &Contents);
std::string Mdir(const FatImage &Image, const std::string &FatPath);
// fsck.fat -n over the volume (cut out of its disk first when it has an offset).
bool FsckClean(const FatImage &Image, std::string *Report = nullptr);
// True when every FAT copy of the volume holds the same bytes.
bool FatsEqual(const FatImage &Image);
// The bytes of a range of an image file.
std::vector<uint8_t> ReadImage(const std::string &Path, uint64_t Offset, size_t Size);

// In-process: the disk image as a kapu-host disk; the block device that holds the volume (its
// first partition, else the disk itself), not connected.
EFI_HANDLE VolumeDevice(const std::string &Path);
// The same, connected: the handle of its FAT volume, or nullptr.
EFI_HANDLE MountImage(const std::string &Path);
// Connects Controller and returns it when it then has a simple file system.
EFI_HANDLE Connect(EFI_HANDLE Controller);
EFI_FILE_PROTOCOL *OpenRoot(EFI_HANDLE Volume);

// Disk I/O and block I/O passed through to another handle's, counting writes: the FailAt-th
// write (from 1; 0 for none) fails with EFI_DEVICE_ERROR, writing nothing; ReadOnly media refuse
// every write.
class WrappedDisk {
 public:
  WrappedDisk(EFI_HANDLE Inner, bool ReadOnly);
  ~WrappedDisk();
  WrappedDisk(const WrappedDisk &) = delete;
  WrappedDisk &operator=(const WrappedDisk &) = delete;
  EFI_HANDLE Handle() const { return mHandle; }
  uint32_t Writes() const { return mWrites; }
  void FailWrite(uint32_t Number) { mFailAt = Number; }
  // Frees the handle (disconnecting the FAT driver first).
  void Remove();

 private:
  static EFI_STATUS EFIAPI Read(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN Size, VOID *Buffer);
  static EFI_STATUS EFIAPI Write(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN Size, VOID *Buffer);
  static EFI_STATUS EFIAPI ReadBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN Size,
                                      VOID *Buffer);
  static EFI_STATUS EFIAPI WriteBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN Size,
                                       VOID *Buffer);
  static EFI_STATUS EFIAPI Reset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN Extended);
  static EFI_STATUS EFIAPI FlushBlocks(EFI_BLOCK_IO_PROTOCOL *This);
  static WrappedDisk *FromDisk(EFI_DISK_IO_PROTOCOL *This);
  static WrappedDisk *FromBlock(EFI_BLOCK_IO_PROTOCOL *This);

  EFI_DISK_IO_PROTOCOL mDiskIo;
  EFI_BLOCK_IO_PROTOCOL mBlockIo;
  EFI_BLOCK_IO_MEDIA mMedia;
  EFI_DISK_IO_PROTOCOL *mInnerDisk = nullptr;
  EFI_BLOCK_IO_PROTOCOL *mInnerBlock = nullptr;
  EFI_HANDLE mHandle = nullptr;
  uint32_t mWrites = 0;
  uint32_t mFailAt = 0;
};

}  // namespace kapuhost::fattest
