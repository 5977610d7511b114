// Peers for the FAT tests: mkfs.fat, mformat, sfdisk, mtools and fsck.fat run as programs, and
// the in-process side (kapu-host disk images connected to the FAT driver).
#include "platform/host/storage/fat/FatTestSupport.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>

#include "library/testing/TestSupport.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/storage/HostStorage.h"

namespace kapuhost::fattest {

namespace {

// mtools: no geometry checks on image files, no questions.
constexpr char kMtools[] = "MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 ";

// Reads a little-endian number of at most 4 bytes: 00 02 gives 512. The caller makes sure that At
// + Width lies within Bytes.
uint32_t Load(const std::vector<uint8_t> &Bytes, size_t At, size_t Width) {
  uint32_t Value = 0;
  for (size_t I = 0; I < Width; I++) Value |= uint32_t(Bytes[At + I]) << (8 * I);
  return Value;
}

bool HasFileSystem(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  return BootServices()->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, &Interface) == EFI_SUCCESS;
}

}  // namespace

// Path and offset are quoted together, so a path with blanks stays one shell word.
std::string FatImage::Drive() const { return "-i " + Quote(Path + "@@" + std::to_string(Offset)); }

// Returns -1 when the shell cannot be started or does not exit normally, for example when a signal
// ends it; callers that compare with 0 treat that as a failure.
int RunCommand(const std::string &Command, std::string *Output) {
  FILE *Pipe = popen((Command + " 2>&1").c_str(), "r");
  if (!Pipe) return -1;
  std::string Text;
  char Buffer[4096];
  size_t Count;
  while ((Count = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0) Text.append(Buffer, Count);
  // The pipe has been read to its end by now, so the command is not cut off by a closed pipe while
  // it still writes.
  int Status = pclose(Pipe);
  if (Output) *Output = Text;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens it again. The text it's becomes 'it'\''s'.
std::string Quote(const std::string &Text) {
  std::string Quoted = "'";
  for (char C : Text) Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Quoted + "'";
}

// The && chain fails at the first missing program; mcopy stands for the whole mtools set.
bool HaveTools() {
  return RunCommand(
             "command -v mkfs.fat && command -v fsck.fat && command -v mcopy && command -v mformat && command -v "
             "sfdisk") == 0;
}

std::string NewFolder(const std::string &Tag) { return testsupport::MakeTempFolder("fat-" + Tag).string(); }

// An empty Path in the result tells the caller that formatting failed. Any old file of that name
// is removed first, so mkfs.fat -C creates the image anew.
FatImage MakeSuperfloppy(const std::string &Folder, const std::string &Name, int FatBits, uint32_t KiB,
                         const std::string &Label, const std::string &ExtraOptions) {
  FatImage Image{Folder + "/" + Name, 0};
  unlink(Image.Path.c_str());
  std::string Command = "mkfs.fat -C -F " + std::to_string(FatBits) + " " + ExtraOptions;
  if (!Label.empty()) Command += " -n " + Quote(Label);
  if (RunCommand(Command + " " + Quote(Image.Path) + " " + std::to_string(KiB)) != 0) Image.Path.clear();
  return Image;
}

// Reports failure by an empty Path, as MakeSuperfloppy does. Offset is 0 because the volume fills
// the whole image.
FatImage MakeMformatFloppy(const std::string &Folder, const std::string &Name, const std::string &Label) {
  FatImage Image{Folder + "/" + Name, 0};
  unlink(Image.Path.c_str());
  if (RunCommand(std::string(kMtools) + "mformat -C -f 1440 -v " + Quote(Label) + " -i " + Quote(Image.Path) + " ::") !=
      0) {
    Image.Path.clear();
  }
  return Image;
}

FatImage MakeGptDisk(const std::string &Folder, const std::string &Name, int FatBits, uint32_t PartitionKiB,
                     const std::string &Label, const std::string &ExtraOptions) {
  // 1 MiB is sector 2048 at 512 bytes each, the same place as start=2048 in the layout and
  // --offset 2048 below; the three must change together.
  FatImage Image{Folder + "/" + Name, 1 << 20};
  unlink(Image.Path.c_str());
  std::string Disk = Quote(Image.Path);
  // sfdisk counts 512-byte sectors, two per KiB, so a partition of 8192 KiB has size 16384.
  std::string Layout = "label: gpt\nstart=2048, size=" + std::to_string(PartitionKiB * 2) + ", type=uefi\n";
  // The file is 2048 KiB larger than the partition: 1 MiB ahead of it, and 1 MiB behind it that
  // leaves room for the backup GPT. With 8192 KiB the file has 10240 KiB. The steps are joined by
  // &&, so a failed one stops the rest.
  std::string Command = "truncate -s " + std::to_string(uint64_t(PartitionKiB + 2048) * 1024) + " " + Disk +
                        " && printf " + Quote(Layout) + " | sfdisk -q " + Disk + " && mkfs.fat -F " +
                        std::to_string(FatBits) + " " + ExtraOptions + (Label.empty() ? "" : " -n " + Quote(Label)) +
                        " --offset 2048 " + Disk + " " + std::to_string(PartitionKiB);
  if (RunCommand(Command) != 0) Image.Path.clear();
  return Image;
}

// With -o an existing file is overwritten without a question, which nobody could answer here. The
// "::" prefix names the drive given by -i.
bool Mcopy(const FatImage &Image, const std::string &HostFile, const std::string &FatPath) {
  return RunCommand(std::string(kMtools) + "mcopy -o " + Image.Drive() + " " + Quote(HostFile) + " " +
                    Quote("::" + FatPath)) == 0;
}

bool Mtype(const FatImage &Image, const std::string &FatPath, std::string &Contents) {
  return RunCommand(std::string(kMtools) + "mtype " + Image.Drive() + " " + Quote("::" + FatPath) + " 2>/dev/null",
                    &Contents) == 0;
}

// The exit status is dropped, so when mdir fails the caller gets its error message as the listing.
std::string Mdir(const FatImage &Image, const std::string &FatPath) {
  std::string Listing;
  RunCommand(std::string(kMtools) + "mdir " + Image.Drive() + " " + Quote("::" + FatPath), &Listing);
  return Listing;
}

bool FsckClean(const FatImage &Image, std::string *Report) {
  std::string Volume = Image.Path;
  std::string Cut;
  if (Image.Offset) {
    // fsck.fat has no offset: check a copy of the partition.
    Cut = Image.Path + ".part";
    // skip counts blocks of 512 bytes, so an offset of 1 MiB skips 2048. There is no count, so the
    // copy also holds whatever follows the partition on the disk.
    if (RunCommand("dd if=" + Quote(Image.Path) + " of=" + Quote(Cut) +
                   " bs=512 skip=" + std::to_string(Image.Offset / 512) + " conv=sparse status=none") != 0) {
      return false;
    }
    Volume = Cut;
  }
  // With -n fsck.fat changes nothing and only reports; exit status 0 means that it found no
  // errors.
  bool Clean = RunCommand("fsck.fat -n " + Quote(Volume), Report) == 0;
  if (!Cut.empty()) unlink(Cut.c_str());
  return Clean;
}

// The result is shorter than Size when the file ends early, and empty when it cannot be opened, so
// callers check the length.
std::vector<uint8_t> ReadImage(const std::string &Path, uint64_t Offset, size_t Size) {
  std::vector<uint8_t> Bytes(Size, 0);
  std::ifstream File(Path, std::ios::binary);
  File.seekg(std::streamoff(Offset));
  File.read(reinterpret_cast<char *>(Bytes.data()), std::streamsize(Size));
  Bytes.resize(size_t(File.gcount()));
  return Bytes;
}

bool FatsEqual(const FatImage &Image) {
  std::vector<uint8_t> Boot = ReadImage(Image.Path, Image.Offset, 512);
  if (Boot.size() < 512) return false;
  // These are boot sector fields at fixed offsets: bytes per sector, reserved sectors ahead of the
  // first FAT, and the number of FATs.
  uint32_t Sector = Load(Boot, 11, 2), Reserved = Load(Boot, 14, 2), Copies = Boot[16];
  // FAT32 leaves the 16-bit FAT size at 0 and keeps a 32-bit one at offset 36.
  uint32_t FatSectors = Load(Boot, 22, 2) ? Load(Boot, 22, 2) : Load(Boot, 36, 4);
  uint64_t Bytes = uint64_t(FatSectors) * Sector;
  std::vector<uint8_t> First = ReadImage(Image.Path, Image.Offset + uint64_t(Reserved) * Sector, Bytes);
  for (uint32_t Copy = 1; Copy < Copies; Copy++) {
    // The copies lie back to back: with 512-byte sectors, 1 reserved sector and 9 FAT sectors, the
    // first starts at byte 512 and the second at 5120.
    if (ReadImage(Image.Path, Image.Offset + uint64_t(Reserved) * Sector + Copy * Bytes, Bytes) != First) return false;
  }
  // A truncated image can give equally short reads for the copies, so equality alone is not
  // enough.
  return First.size() == Bytes;
}

// The status of ConnectController is not used; what counts is whether the file system protocol is
// on the handle afterwards.
EFI_HANDLE Connect(EFI_HANDLE Controller) {
  BootServices()->ConnectController(Controller, nullptr, nullptr, TRUE);
  return HasFileSystem(Controller) ? Controller : nullptr;
}

EFI_HANDLE VolumeDevice(const std::string &Path) {
  EFI_HANDLE Disk = AddDiskImage(Path);
  if (!Disk) return nullptr;
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  EFI_HANDLE Device = Disk;
  if (BootServices()->OpenProtocolInformation(Disk, &gEfiBlockIoProtocolGuid, &Entries, &Count) == EFI_SUCCESS) {
    // Counts down so that the last assignment comes from the lowest index, the first child listed.
    // Without a child, Device remains the disk itself.
    for (UINTN I = Count; I-- > 0;) {
      if (Entries[I].Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) Device = Entries[I].ControllerHandle;
    }
    // OpenProtocolInformation allocates the entries, and its caller has to free them.
    BootServices()->FreePool(Entries);
  }
  return Device;
}

EFI_HANDLE MountImage(const std::string &Path) {
  EFI_HANDLE Device = VolumeDevice(Path);
  return Device ? Connect(Device) : nullptr;
}

// Accepts a null Volume, so the result of MountImage can be passed in directly. The caller closes
// the returned root.
EFI_FILE_PROTOCOL *OpenRoot(EFI_HANDLE Volume) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
  if (!Volume || BootServices()->HandleProtocol(Volume, &gEfiSimpleFileSystemProtocolGuid,
                                                reinterpret_cast<VOID **>(&Fs)) != EFI_SUCCESS) {
    return nullptr;
  }
  EFI_FILE_PROTOCOL *Root = nullptr;
  return Fs->OpenVolume(Fs, &Root) == EFI_SUCCESS ? Root : nullptr;
}

// The wrapper ---------------------------------------------------------------------------------

WrappedDisk::WrappedDisk(EFI_HANDLE Inner, bool ReadOnly) {
  BootServices()->HandleProtocol(Inner, &gEfiDiskIoProtocolGuid, reinterpret_cast<VOID **>(&mInnerDisk));
  BootServices()->HandleProtocol(Inner, &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&mInnerBlock));
  // Without both protocols nothing is installed: Handle() stays null and Remove does nothing.
  if (!mInnerDisk || !mInnerBlock) return;
  // A private copy, so ReadOnly can differ from the inner device without changing its media.
  mMedia = *mInnerBlock->Media;
  mMedia.ReadOnly = ReadOnly ? TRUE : FALSE;
  mDiskIo = {EFI_DISK_IO_PROTOCOL_REVISION, Read, Write};
  mBlockIo = {EFI_BLOCK_IO_PROTOCOL_REVISION3, &mMedia, Reset, ReadBlocks, WriteBlocks, FlushBlocks};
  // mHandle is still null here, which makes the firmware create a new handle for the two
  // protocols.
  BootServices()->InstallMultipleProtocolInterfaces(&mHandle, &gEfiDiskIoProtocolGuid, &mDiskIo,
                                                    &gEfiBlockIoProtocolGuid, &mBlockIo, nullptr);
}

WrappedDisk::~WrappedDisk() { Remove(); }

// Can be called more than once, as the destructor calls it again: the first full run clears
// mHandle. Nothing is done either when there is no system table to call through.
void WrappedDisk::Remove() {
  if (!mHandle || !SystemTable()) return;
  // Drivers must let go before the protocols are uninstalled, because the interfaces they use are
  // members of this object.
  BootServices()->DisconnectController(mHandle, nullptr, nullptr);
  BootServices()->UninstallMultipleProtocolInterfaces(mHandle, &gEfiDiskIoProtocolGuid, &mDiskIo,
                                                      &gEfiBlockIoProtocolGuid, &mBlockIo, nullptr);
  mHandle = nullptr;
}

// The firmware interface passes only the protocol pointer. As that protocol is a member of the
// wrapper, subtracting the member's offset gives the wrapper itself.
WrappedDisk *WrappedDisk::FromDisk(EFI_DISK_IO_PROTOCOL *This) {
  return reinterpret_cast<WrappedDisk *>(reinterpret_cast<uint8_t *>(This) - offsetof(WrappedDisk, mDiskIo));
}
WrappedDisk *WrappedDisk::FromBlock(EFI_BLOCK_IO_PROTOCOL *This) {
  return reinterpret_cast<WrappedDisk *>(reinterpret_cast<uint8_t *>(This) - offsetof(WrappedDisk, mBlockIo));
}

EFI_STATUS EFIAPI WrappedDisk::Read(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN Size,
                                    VOID *Buffer) {
  WrappedDisk *D = FromDisk(This);
  // Callers know the media ID copied at construction; the inner call below gets the inner device's
  // current one.
  if (MediaId != D->mMedia.MediaId) return EFI_MEDIA_CHANGED;
  return D->mInnerDisk->ReadDisk(D->mInnerDisk, D->mInnerBlock->Media->MediaId, Offset, Size, Buffer);
}

EFI_STATUS EFIAPI WrappedDisk::Write(EFI_DISK_IO_PROTOCOL *This, UINT32 MediaId, UINT64 Offset, UINTN Size,
                                     VOID *Buffer) {
  WrappedDisk *D = FromDisk(This);
  if (MediaId != D->mMedia.MediaId) return EFI_MEDIA_CHANGED;
  // Tested before the counter, so writes refused as read-only are not counted.
  if (D->mMedia.ReadOnly) return EFI_WRITE_PROTECTED;
  // The failing write is counted too: with mFailAt 3 the third write fails and the fourth goes
  // through. Counting starts at construction, so Writes() + 1 names the next write.
  if (++D->mWrites == D->mFailAt) return EFI_DEVICE_ERROR;
  return D->mInnerDisk->WriteDisk(D->mInnerDisk, D->mInnerBlock->Media->MediaId, Offset, Size, Buffer);
}

EFI_STATUS EFIAPI WrappedDisk::ReadBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN Size,
                                          VOID *Buffer) {
  WrappedDisk *D = FromBlock(This);
  return D->mInnerBlock->ReadBlocks(D->mInnerBlock, D->mInnerBlock->Media->MediaId, Lba, Size, Buffer);
}

EFI_STATUS EFIAPI WrappedDisk::WriteBlocks(EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN Size,
                                           VOID *Buffer) {
  WrappedDisk *D = FromBlock(This);
  if (D->mMedia.ReadOnly) return EFI_WRITE_PROTECTED;
  // Shares the counter with Write, so a chosen number covers disk and block writes in the order
  // they arrive.
  if (++D->mWrites == D->mFailAt) return EFI_DEVICE_ERROR;
  return D->mInnerBlock->WriteBlocks(D->mInnerBlock, D->mInnerBlock->Media->MediaId, Lba, Size, Buffer);
}

// Reports success without passing the reset on to the inner device.
EFI_STATUS EFIAPI WrappedDisk::Reset(EFI_BLOCK_IO_PROTOCOL *This, BOOLEAN) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI WrappedDisk::FlushBlocks(EFI_BLOCK_IO_PROTOCOL *This) {
  WrappedDisk *D = FromBlock(This);
  // Read-only media have nothing to flush, so the inner device is left alone. Flushes do not count
  // as writes.
  return D->mMedia.ReadOnly ? EFI_SUCCESS : D->mInnerBlock->FlushBlocks(D->mInnerBlock);
}

}  // namespace kapuhost::fattest
