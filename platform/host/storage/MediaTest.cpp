// Disk media as the options and the host file make them (read-only, removable), and writes that
// fail on the host: the file size limit cuts a disk write short and fills a folder volume.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Protocol/BlockIo.h"
#include "Protocol/SimpleFileSystem.h"
#include "library/testing/TestSupport.h"
#include "platform/host/console/TextGrid.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/testing/HostTesting.h"

namespace kapuhost {
namespace {

// Checks what disk media report and how writes fail when the host refuses them. Disk images are
// filled with 'o' and the tests write 'w' or 'd', so the host file shows exactly which bytes
// arrived. FileSizeLimit makes host writes fail at a chosen offset, and MediaTest sets up the
// device tables and removes the images after storage has shut down.
constexpr size_t kDiskBytes = 64 * 1024;

// The file size limit of `ulimit -f` while it lives, with SIGXFSZ ignored as kapu-host ignores it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t Bytes) {
    getrlimit(RLIMIT_FSIZE, &mSaved);
    // The default action of SIGXFSZ ends the process; when it is ignored, a write past the limit
    // fails with an error the storage code can report.
    mSavedHandler = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. Keeping the hard limit lets the destructor raise the soft
    // one again without privileges.
    rlimit Limit = {Bytes, mSaved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &Limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &mSaved);
    signal(SIGXFSZ, mSavedHandler);
  }

 private:
  rlimit mSaved;
  sighandler_t mSavedHandler;
};

class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::DeviceTablesInit(); }
  void TearDown() override {
    StorageShutdown();
    EXPECT_EQ(testing::LivePool(), 0u);
    testing::DeviceTablesShutdown();
    for (const std::string &Path : Files) std::remove(Path.c_str());
  }
  std::string NewDisk(mode_t Mode) {
    // The process id separates parallel runs, and the number of files so far separates the disks
    // of one test.
    std::string Path = ::testing::TempDir() + "media-" + std::to_string(getpid()) + "-" + std::to_string(Files.size());
    std::vector<char> Bytes(kDiskBytes, 'o');
    std::ofstream(Path, std::ios::binary).write(Bytes.data(), std::streamsize(Bytes.size()));
    // The mode is set after the content is written, since a mode without a write bit could stop
    // the file from being filled.
    chmod(Path.c_str(), Mode);
    Files.push_back(Path);
    return Path;
  }
  static std::string Contents(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }
  static EFI_BLOCK_IO_PROTOCOL *BlockOf(EFI_HANDLE Disk) {
    return static_cast<EFI_BLOCK_IO_PROTOCOL *>(testing::InterfaceOn(Disk, gEfiBlockIoProtocolGuid));
  }
  std::vector<std::string> Files;
};

TEST_F(MediaTest, ReadOnlyAndRemovableMediaFromTheOptionsAndTheFileMode) {
  struct Case {
    const char *Name;
    mode_t Mode;
    bool ReadOnlyOption, Removable;
    bool ReadOnly;  // what the media reports
  } Cases[] = {
      {"plain disk", 0644, false, false, false},
      {"--disk-ro on a writable file (as root too)", 0644, true, false, true},
      {"a file without a write bit", 0444, false, false, true},
      {"--removable-disk", 0644, false, true, false},
      {"removable without a write bit", 0400, false, true, true},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Path = NewDisk(C.Mode);
    EFI_HANDLE Disk = AddDiskImage(Path, {u"", C.ReadOnlyOption, C.Removable});
    ASSERT_NE(Disk, nullptr);
    EFI_BLOCK_IO_PROTOCOL *Block = BlockOf(Disk);
    ASSERT_NE(Block, nullptr);
    EXPECT_EQ(bool(Block->Media->ReadOnly), C.ReadOnly);
    EXPECT_EQ(bool(Block->Media->RemovableMedia), C.Removable);
    std::vector<char> Sector(512, 'w');
    auto *DiskIo = static_cast<EFI_DISK_IO_PROTOCOL *>(testing::InterfaceOn(Disk, gEfiDiskIoProtocolGuid));
    ASSERT_NE(DiskIo, nullptr);
    EFI_STATUS Expected = C.ReadOnly ? EFI_WRITE_PROTECTED : EFI_SUCCESS;
    // Block 1 covers bytes 512 to 1023, and the disk write below covers bytes 2048 to 2051. The
    // two ranges do not overlap, so each interface is checked by a byte of its own.
    EXPECT_EQ(Block->WriteBlocks(Block, Block->Media->MediaId, 1, Sector.size(), Sector.data()), Expected);
    EXPECT_EQ(DiskIo->WriteDisk(DiskIo, Block->Media->MediaId, 2048, 4, Sector.data()), Expected);
    std::string Now = Contents(Path);
    ASSERT_EQ(Now.size(), kDiskBytes);
    // The status alone is not enough: a refused write must also leave the old byte in the host
    // file.
    EXPECT_EQ(Now[512], C.ReadOnly ? 'o' : 'w');
    EXPECT_EQ(Now[2048], C.ReadOnly ? 'o' : 'w');
    EXPECT_EQ(Block->ReadBlocks(Block, Block->Media->MediaId, 0, Sector.size(), Sector.data()), EFI_SUCCESS);
  }
}

TEST_F(MediaTest, AWriteCutShortByTheFileSizeLimitKeepsThePartThatFitted) {
  std::string Path = NewDisk(0644);
  EFI_HANDLE Disk = AddDiskImage(Path);
  ASSERT_NE(Disk, nullptr);
  EFI_BLOCK_IO_PROTOCOL *Block = BlockOf(Disk);
  ASSERT_NE(Block, nullptr);
  std::vector<char> Sector(1024, 'w');
  {
    // No write may reach past the limit, 200 bytes into the second-to-last block.
    FileSizeLimit Limit(kDiskBytes - 1024 + 200);
    // The disk has 128 blocks, so the write starts at block 126, byte 64512. The limit is 64712,
    // so 200 of the 1024 bytes fit and the call reports an error.
    EXPECT_EQ(Block->WriteBlocks(Block, Block->Media->MediaId, kDiskBytes / 512 - 2, 1024, Sector.data()),
              EFI_DEVICE_ERROR);
  }
  std::string Now = Contents(Path);
  ASSERT_EQ(Now.size(), kDiskBytes);
  EXPECT_EQ(Now.substr(kDiskBytes - 1024, 200), std::string(200, 'w'));
  // The remaining 824 bytes keep their old content, and the file keeps its size.
  EXPECT_EQ(Now.substr(kDiskBytes - 1024 + 200), std::string(1024 - 200, 'o'));
}

TEST_F(MediaTest, AFolderFilePastTheFileSizeLimitIsAFullVolume) {
  const std::string Folder = testsupport::MakeTempFolder("media");
  ASSERT_FALSE(Folder.empty());
  EFI_HANDLE Volume = AddFolderVolume(Folder);
  ASSERT_NE(Volume, nullptr);
  auto *Sfs =
      static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(testing::InterfaceOn(Volume, gEfiSimpleFileSystemProtocolGuid));
  EFI_FILE_PROTOCOL *Root = nullptr, *File = nullptr;
  ASSERT_EQ(Sfs->OpenVolume(Sfs, &Root), EFI_SUCCESS);
  ASSERT_EQ(Root->Open(Root, &File, const_cast<CHAR16 *>(u"big.bin"),
                       EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0),
            EFI_SUCCESS);
  std::vector<char> Data(4096, 'd');
  {
    FileSizeLimit Limit(1000);
    UINTN Size = Data.size();
    EXPECT_EQ(File->Write(File, &Size, Data.data()), EFI_VOLUME_FULL);
    EXPECT_EQ(Size, 1000u);  // what was written
    // Size now holds the 1000 bytes written, so it is set again. The position is already at the
    // limit, and the second write adds nothing.
    Size = Data.size();
    EXPECT_EQ(File->Write(File, &Size, Data.data()), EFI_VOLUME_FULL);
    EXPECT_EQ(Size, 0u);
    // Growing the file by SetInfo fails the same way.
    UINTN InfoSize = 0;
    EXPECT_EQ(File->GetInfo(File, &gEfiFileInfoGuid, &InfoSize, nullptr), EFI_BUFFER_TOO_SMALL);
    std::vector<uint8_t> Info(InfoSize);
    ASSERT_EQ(File->GetInfo(File, &gEfiFileInfoGuid, &InfoSize, Info.data()), EFI_SUCCESS);
    // 1 MiB is far above the limit of 1000 bytes; the rest of the record stays as GetInfo returned
    // it.
    reinterpret_cast<EFI_FILE_INFO *>(Info.data())->FileSize = 1 << 20;
    EXPECT_EQ(File->SetInfo(File, &gEfiFileInfoGuid, InfoSize, Info.data()), EFI_VOLUME_FULL);
  }
  File->Close(File);
  Root->Close(Root);
  // The failed growth has left the file at the 1000 bytes of the first write.
  EXPECT_EQ(Contents(Folder + "/big.bin"), std::string(1000, 'd'));
  // The folder is not in Files, so TearDown would not remove it; rmdir needs it empty first.
  std::remove((Folder + "/big.bin").c_str());
  rmdir(Folder.c_str());
}

}  // namespace
}  // namespace kapuhost
