// The simple file system over a temporary host folder: FAT-like lookup, create/write/read/delete,
// directory reads, information records, attributes and the refusal of paths leaving the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "Protocol/DevicePath.h"
#include "Protocol/SimpleFileSystem.h"
#include "library/testing/TestSupport.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/TextGrid.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/testing/HostTesting.h"

namespace kapuhost {
namespace {

namespace fs = std::filesystem;

// Exercises a folder volume through the UEFI file protocol and checks the results on the host with
// std::filesystem. SetUp builds a fresh temporary Base holding the volume's folder and a sibling
// folder outside it, adds the volume and opens RootDir, from which the tests open their files.
// TearDown closes RootDir first, then shuts storage down, and only then expects no live pool
// allocations. A test that uses up RootDir has to set it to nullptr, or TearDown would close it a
// second time.
class FolderVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Base = testsupport::MakeTempFolder("volume");
    ASSERT_FALSE(Base.empty());
    Root = Base + "/Volume";
    // The mixed case is deliberate: tests ask for these names in other cases and expect this
    // spelling back.
    fs::create_directories(Root + "/Docs/Deep");
    std::ofstream(Root + "/Docs/ReadMe.TXT") << "hello";
    // A real file next to Root makes the escape tests meaningful: "..\..\Outside\secret" is
    // refused although its target exists.
    fs::create_directories(Base + "/Outside");
    std::ofstream(Base + "/Outside/secret") << "no";
    testing::DeviceTablesInit();
    Handle = AddFolderVolume(Root);
    ASSERT_NE(Handle, nullptr);
    auto *Sfs =
        static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(testing::InterfaceOn(Handle, gEfiSimpleFileSystemProtocolGuid));
    ASSERT_NE(Sfs, nullptr);
    ASSERT_EQ(Sfs->OpenVolume(Sfs, &RootDir), EFI_SUCCESS);
  }
  void TearDown() override {
    // Null when SetUp failed before the volume was opened, since TearDown still runs then, or when
    // a test deleted the root handle.
    if (RootDir) RootDir->Close(RootDir);
    StorageShutdown();
    EXPECT_EQ(testing::LivePool(), 0u);
    testing::DeviceTablesShutdown();
    // remove_all needs to list and change each directory, so owner permissions are restored from
    // Base downwards before removal. Errors in the loop go to Ignored so that one entry does not
    // stop the cleanup.
    fs::permissions(Base, fs::perms::owner_all, fs::perm_options::add);
    std::error_code Ignored;
    for (auto &Entry : fs::recursive_directory_iterator(Base, Ignored)) {
      fs::permissions(Entry.path(), fs::perms::owner_all, fs::perm_options::add, Ignored);
    }
    fs::remove_all(Base);
  }
  EFI_STATUS Open(EFI_FILE_PROTOCOL *From, const char16_t *Name, UINT64 Mode, EFI_FILE_PROTOCOL **File,
                  UINT64 Attributes = 0) {
    return From->Open(From, File, const_cast<CHAR16 *>(Name), Mode, Attributes);
  }
  // Asks twice: a zero size must answer EFI_BUFFER_TOO_SMALL and store the size needed, and a
  // buffer of exactly that size must then succeed. The checks are EXPECT because ASSERT cannot be
  // used in a function that returns a value.
  std::vector<uint8_t> Info(EFI_FILE_PROTOCOL *File, const EFI_GUID &Type) {
    UINTN Size = 0;
    EXPECT_EQ(File->GetInfo(File, &Type, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
    std::vector<uint8_t> Buffer(Size);
    EXPECT_EQ(File->GetInfo(File, &Type, &Size, Buffer.data()), EFI_SUCCESS);
    return Buffer;
  }
  static std::string NameIn(const std::vector<uint8_t> &FileInfo) {
    // The name starts right after the fixed part of EFI_FILE_INFO and is read up to its
    // terminator.
    return Utf16ToUtf8(reinterpret_cast<const CHAR16 *>(FileInfo.data() + SIZE_OF_EFI_FILE_INFO));
  }

  std::string Base, Root;
  EFI_HANDLE Handle = nullptr;
  EFI_FILE_PROTOCOL *RootDir = nullptr;
  // Creating needs the read and write bits as well; write alone is refused, as
  // CreateWriteReadPositionDelete checks.
  static constexpr UINT64 kRead = EFI_FILE_MODE_READ, kWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE,
                          kCreate = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
};

TEST_F(FolderVolumeTest, LooksUpWithoutCaseAndKeepsCase) {
  struct {
    const char16_t *Name;
    EFI_STATUS Status;
    const char *ShownName;
  } Cases[] = {
      {u"docs\\readme.txt", EFI_SUCCESS, "ReadMe.TXT"},
      {u"\\DOCS\\DEEP\\..\\README.TXT", EFI_SUCCESS, "ReadMe.TXT"},
      {u"Docs\\.\\ReadMe.TXT", EFI_SUCCESS, "ReadMe.TXT"},
      {u"docs", EFI_SUCCESS, "Docs"},
      {u"docs\\missing", EFI_NOT_FOUND, nullptr},
      {u"missing\\readme.txt", EFI_NOT_FOUND, nullptr},
      {u"docs\\readme.txt\\x", EFI_NOT_FOUND, nullptr},
      {u"..", EFI_NOT_FOUND, nullptr},  // ".." at the root
      {u"docs\\..\\..\\Outside\\secret", EFI_NOT_FOUND, nullptr},
  };
  // The successful names differ from the host in case or pass through "." and "..", yet report the
  // host's spelling. Among the failures, "docs\readme.txt\x" uses a file as a directory, and in
  // "docs\..\..\Outside\secret" the first ".." returns to the root while the second would go above
  // it.
  for (auto &C : Cases) {
    EFI_FILE_PROTOCOL *File = nullptr;
    EXPECT_EQ(Open(RootDir, C.Name, kRead, &File), C.Status) << Utf16ToUtf8(C.Name);
    if (File && C.Status == EFI_SUCCESS) {
      EXPECT_EQ(NameIn(Info(File, gEfiFileInfoGuid)), C.ShownName);
      File->Close(File);
    }
  }
  EXPECT_EQ(NameIn(Info(RootDir, gEfiFileInfoGuid)), "");  // the root has an empty name
}

TEST_F(FolderVolumeTest, RefusesSymbolicLinksLeavingTheFolder) {
  fs::create_directory_symlink(Base + "/Outside", Root + "/Escape");
  fs::create_symlink(Base + "/Outside/secret", Root + "/Leak");
  // The target is an absolute host path inside Root, so what counts is where a link ends, not that
  // it is a link.
  fs::create_symlink(Root + "/Docs/ReadMe.TXT", Root + "/Inside");
  EFI_FILE_PROTOCOL *File = nullptr;
  EXPECT_EQ(Open(RootDir, u"escape\\secret", kRead, &File), EFI_ACCESS_DENIED);
  EXPECT_EQ(Open(RootDir, u"leak", kRead, &File), EFI_ACCESS_DENIED);
  EXPECT_EQ(Open(RootDir, u"escape\\new", kCreate, &File), EFI_ACCESS_DENIED);
  // The status alone would not show whether the file was made before the refusal, so the host
  // folder is checked too.
  EXPECT_FALSE(fs::exists(Base + "/Outside/new"));
  ASSERT_EQ(Open(RootDir, u"inside", kRead, &File), EFI_SUCCESS);  // a link that stays inside is a file
  File->Close(File);
  // Directory listings leave the escaping links out.
  std::set<std::string> Names;
  std::vector<uint8_t> Buffer(512);
  for (;;) {
    // Read replaces Size with the bytes returned, so the full capacity is set again for each
    // entry. Success with a size of 0 ends the listing.
    UINTN Size = Buffer.size();
    ASSERT_EQ(RootDir->Read(RootDir, &Size, Buffer.data()), EFI_SUCCESS);
    if (!Size) break;
    Names.insert(NameIn(Buffer));
  }
  // A set, so order is not checked here. The root lists no "." or "..", unlike the subdirectory in
  // DirectoryReadsWithDotsAndBufferSizes.
  EXPECT_EQ(Names, (std::set<std::string>{"Docs", "Inside"}));
}

TEST_F(FolderVolumeTest, CreateWriteReadPositionDelete) {
  EFI_FILE_PROTOCOL *File = nullptr;
  EXPECT_EQ(Open(RootDir, u"New.txt", kRead, &File), EFI_NOT_FOUND);
  // The write bit without the read bit is not a valid open mode.
  EXPECT_EQ(Open(RootDir, u"New.txt", EFI_FILE_MODE_WRITE, &File), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Open(RootDir, u"Bad:Name", kCreate, &File), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Open(RootDir, u"Docs\\New.txt", kCreate, &File), EFI_SUCCESS);
  char Data[] = "abcdef";
  UINTN Size = 6;
  ASSERT_EQ(File->Write(File, &Size, Data), EFI_SUCCESS);
  UINT64 Position = 0;
  EXPECT_EQ(File->GetPosition(File, &Position), EFI_SUCCESS);
  EXPECT_EQ(Position, 6u);
  EXPECT_EQ(File->SetPosition(File, 2), EFI_SUCCESS);
  // The zero fill terminates the text for EXPECT_STREQ. From position 2 of 6 bytes, a request for
  // 8 returns the remaining 4, "cdef".
  char Back[8] = {};
  Size = sizeof(Back);
  ASSERT_EQ(File->Read(File, &Size, Back), EFI_SUCCESS);
  EXPECT_EQ(Size, 4u);
  EXPECT_STREQ(Back, "cdef");
  Size = sizeof(Back);
  EXPECT_EQ(File->Read(File, &Size, Back), EFI_SUCCESS);  // at the end: nothing
  EXPECT_EQ(Size, 0u);
  // All ones is the UEFI request to move to the end of the file, here position 6.
  EXPECT_EQ(File->SetPosition(File, 0xFFFFFFFFFFFFFFFFull), EFI_SUCCESS);
  File->GetPosition(File, &Position);
  EXPECT_EQ(Position, 6u);
  // Moving past the end succeeds; the error comes from the read that follows. At exactly the end a
  // read succeeds with 0 bytes instead.
  EXPECT_EQ(File->SetPosition(File, 9), EFI_SUCCESS);
  Size = sizeof(Back);
  EXPECT_EQ(File->Read(File, &Size, Back), EFI_DEVICE_ERROR);  // beyond the end
  EXPECT_EQ(File->Flush(File), EFI_SUCCESS);
  EXPECT_EQ(File->Close(File), EFI_SUCCESS);
  std::ifstream Host(Root + "/Docs/New.txt");
  std::string Content((std::istreambuf_iterator<char>(Host)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Content, "abcdef");

  // A read-only handle cannot write, flush or delete.
  ASSERT_EQ(Open(RootDir, u"docs\\new.TXT", kRead, &File), EFI_SUCCESS);
  Size = 1;
  EXPECT_EQ(File->Write(File, &Size, Data), EFI_ACCESS_DENIED);
  EXPECT_EQ(File->Flush(File), EFI_ACCESS_DENIED);
  // Delete closes the handle even when it only returns the warning, so File is not closed again
  // before it is reused.
  EXPECT_EQ(File->Delete(File), EFI_WARN_DELETE_FAILURE);  // closed, not deleted
  EXPECT_TRUE(fs::exists(Root + "/Docs/New.txt"));
  ASSERT_EQ(Open(RootDir, u"docs\\new.txt", kWrite, &File), EFI_SUCCESS);
  EXPECT_EQ(File->Delete(File), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(Root + "/Docs/New.txt"));
  EXPECT_EQ(RootDir->Delete(RootDir), EFI_WARN_DELETE_FAILURE);  // the root stays
  // The failed Delete has still closed the root handle, and TearDown must not touch it.
  RootDir = nullptr;
}

TEST_F(FolderVolumeTest, DirectoryReadsWithDotsAndBufferSizes) {
  EFI_FILE_PROTOCOL *Dir = nullptr, *Sub = nullptr;
  ASSERT_EQ(Open(RootDir, u"docs\\deep", kCreate, &Sub, EFI_FILE_DIRECTORY), EFI_SUCCESS);  // exists: opened
  Sub->Close(Sub);
  ASSERT_EQ(Open(RootDir, u"DOCS", kRead, &Dir), EFI_SUCCESS);
  std::vector<std::string> Names;
  for (;;) {
    // A one-byte buffer is too small for any entry, so each one takes two reads. The first must
    // not advance the listing, or the second would return the following entry and names would be
    // missing below.
    UINTN Size = 1;
    std::vector<uint8_t> Buffer(1);
    EFI_STATUS Status = Dir->Read(Dir, &Size, Buffer.data());
    // The end of the listing needs no room, so it is reported as success even with the one-byte
    // buffer.
    if (Status == EFI_SUCCESS && Size == 0) break;
    ASSERT_EQ(Status, EFI_BUFFER_TOO_SMALL);
    ASSERT_GT(Size, SIZE_OF_EFI_FILE_INFO);
    Buffer.resize(Size);
    ASSERT_EQ(Dir->Read(Dir, &Size, Buffer.data()), EFI_SUCCESS);
    const EFI_FILE_INFO *Entry = reinterpret_cast<const EFI_FILE_INFO *>(Buffer.data());
    EXPECT_EQ(Entry->Size, Size);
    Names.push_back(NameIn(Buffer) + ((Entry->Attribute & EFI_FILE_DIRECTORY) ? "/" : ""));
  }
  // A vector, so the order counts: the two dot entries come first.
  EXPECT_EQ(Names, (std::vector<std::string>{"./", "../", "Deep/", "ReadMe.TXT"}));
  UINT64 Position;
  EXPECT_EQ(Dir->GetPosition(Dir, &Position), EFI_UNSUPPORTED);
  EXPECT_EQ(Dir->SetPosition(Dir, 1), EFI_UNSUPPORTED);
  // Position 0 is the one a directory accepts, and it restarts the listing.
  EXPECT_EQ(Dir->SetPosition(Dir, 0), EFI_SUCCESS);
  std::vector<uint8_t> Buffer(256);
  UINTN Size = Buffer.size();
  ASSERT_EQ(Dir->Read(Dir, &Size, Buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(NameIn(Buffer), ".");  // listing starts over
  UINTN One = 1;
  EXPECT_EQ(Dir->Write(Dir, &One, Buffer.data()), EFI_UNSUPPORTED);
  Dir->Close(Dir);
}

TEST_F(FolderVolumeTest, AttributesTimesAndRename) {
  EFI_FILE_PROTOCOL *File = nullptr;
  ASSERT_EQ(Open(RootDir, u"Locked.bin", kCreate, &File, EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN), EFI_SUCCESS);
  char Data[] = "x";
  UINTN Size = 1;
  EXPECT_EQ(File->Write(File, &Size, Data), EFI_SUCCESS);  // the creating handle may still write
  std::vector<uint8_t> Record = Info(File, gEfiFileInfoGuid);
  EFI_FILE_INFO *FileInfo = reinterpret_cast<EFI_FILE_INFO *>(Record.data());
  // Compared as a whole, so an archive bit added on creation would fail the test.
  EXPECT_EQ(FileInfo->Attribute, EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN);
  EXPECT_EQ(FileInfo->FileSize, 1u);
  EXPECT_GE(FileInfo->ModificationTime.Year, 2020);
  File->Close(File);
  // The read-only attribute takes effect for later opens, while the handle that created the file
  // could still write.
  EXPECT_EQ(Open(RootDir, u"locked.bin", kWrite, &File), EFI_ACCESS_DENIED);

  ASSERT_EQ(Open(RootDir, u"locked.bin", kRead, &File), EFI_SUCCESS);
  Record = Info(File, gEfiFileInfoGuid);
  FileInfo = reinterpret_cast<EFI_FILE_INFO *>(Record.data());
  // The rest of the record is as GetInfo returned it, so only the attributes change. Archive alone
  // drops both read-only and hidden.
  FileInfo->Attribute = EFI_FILE_ARCHIVE;  // attributes change through a read-only handle
  EXPECT_EQ(File->SetInfo(File, &gEfiFileInfoGuid, Record.size(), Record.data()), EFI_SUCCESS);
  // Whether an entry is a directory cannot be changed through its attributes.
  FileInfo->Attribute = EFI_FILE_DIRECTORY;
  EXPECT_EQ(File->SetInfo(File, &gEfiFileInfoGuid, Record.size(), Record.data()), EFI_ACCESS_DENIED);
  File->Close(File);
  // Opening for writing now succeeds, which shows that the read-only attribute is really gone.
  ASSERT_EQ(Open(RootDir, u"locked.bin", kWrite, &File), EFI_SUCCESS);

  // Rename and truncate through SetInfo.
  std::u16string NewName = u"Docs\\Moved.BIN";
  // Room for the fixed part, the 14 characters of the name and its terminator, two bytes each: 30
  // bytes after the fixed part.
  std::vector<uint8_t> Renamed(SIZE_OF_EFI_FILE_INFO + (NewName.size() + 1) * 2, 0);
  std::memcpy(Renamed.data(), Record.data(), SIZE_OF_EFI_FILE_INFO);
  std::memcpy(Renamed.data() + SIZE_OF_EFI_FILE_INFO, NewName.c_str(), (NewName.size() + 1) * 2);
  EFI_FILE_INFO *RenamedInfo = reinterpret_cast<EFI_FILE_INFO *>(Renamed.data());
  RenamedInfo->Size = Renamed.size();
  // The copied record still holds EFI_FILE_DIRECTORY from the refused call above, so the attribute
  // must be set again.
  RenamedInfo->Attribute = EFI_FILE_ARCHIVE;
  RenamedInfo->FileSize = 0;
  // Two bytes less cuts off the name's terminator. The refusal must leave the file as it was,
  // since the next call renames it from its old place.
  EXPECT_EQ(File->SetInfo(File, &gEfiFileInfoGuid, Renamed.size() - 2, Renamed.data()), EFI_BAD_BUFFER_SIZE);
  ASSERT_EQ(File->SetInfo(File, &gEfiFileInfoGuid, Renamed.size(), Renamed.data()), EFI_SUCCESS);
  EXPECT_TRUE(fs::exists(Root + "/Docs/Moved.BIN"));
  EXPECT_EQ(fs::file_size(Root + "/Docs/Moved.BIN"), 0u);
  // The open handle follows the file to its new directory and shows only the last component of the
  // path.
  EXPECT_EQ(NameIn(Info(File, gEfiFileInfoGuid)), "Moved.BIN");
  File->Close(File);
}

TEST_F(FolderVolumeTest, VolumeInformationAndLabel) {
  std::vector<uint8_t> Record = Info(RootDir, gEfiFileSystemInfoGuid);
  const EFI_FILE_SYSTEM_INFO *FsInfo = reinterpret_cast<const EFI_FILE_SYSTEM_INFO *>(Record.data());
  EXPECT_EQ(FsInfo->Size, Record.size());
  EXPECT_GT(FsInfo->VolumeSize, 0u);
  // Without a label set, the volume shows the name of its host folder, which NewVolume cuts to 11
  // characters.
  EXPECT_EQ(Utf16ToUtf8(reinterpret_cast<const CHAR16 *>(Record.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO)), "Volume");
  CHAR16 Label[] = u"KAPU";
  // sizeof counts the terminator, which the record has to include.
  EXPECT_EQ(RootDir->SetInfo(RootDir, &gEfiFileSystemVolumeLabelInfoIdGuid, sizeof(Label), Label), EFI_SUCCESS);
  std::vector<uint8_t> LabelInfo = Info(RootDir, gEfiFileSystemVolumeLabelInfoIdGuid);
  EXPECT_EQ(Utf16ToUtf8(reinterpret_cast<const CHAR16 *>(LabelInfo.data())), "KAPU");
  // Twelve characters, one more than a label may have.
  CHAR16 TooLong[] = u"ABCDEFGHIJKL";
  EXPECT_EQ(RootDir->SetInfo(RootDir, &gEfiFileSystemVolumeLabelInfoIdGuid, sizeof(TooLong), TooLong),
            EFI_INVALID_PARAMETER);
  EFI_GUID Unknown = {1, 2, 3, {4}};
  UINTN Size = 0;
  // An unknown type is reported as such even with a size of 0, not as a buffer that is too small.
  EXPECT_EQ(RootDir->GetInfo(RootDir, &Unknown, &Size, nullptr), EFI_UNSUPPORTED);
  EXPECT_NE(testing::InterfaceOn(Handle, gEfiDevicePathProtocolGuid), nullptr);
}

TEST_F(FolderVolumeTest, DirectoriesCreateOpenRelativeAndDelete) {
  EFI_FILE_PROTOCOL *Dir = nullptr, *File = nullptr, *Sibling = nullptr;
  ASSERT_EQ(Open(RootDir, u"\\Made", kCreate, &Dir, EFI_FILE_DIRECTORY), EFI_SUCCESS);
  EXPECT_TRUE(fs::is_directory(Root + "/Made"));
  ASSERT_EQ(Open(Dir, u"inner.txt", kCreate, &File), EFI_SUCCESS);
  EXPECT_TRUE(fs::exists(Root + "/Made/inner.txt"));
  // Names opened from a file handle are relative to the file's directory.
  ASSERT_EQ(Open(File, u"INNER.TXT", kRead, &Sibling), EFI_SUCCESS);
  Sibling->Close(Sibling);
  Dir->Close(Dir);
  ASSERT_EQ(Open(RootDir, u"made", kWrite, &Dir), EFI_SUCCESS);
  EXPECT_EQ(Dir->Delete(Dir), EFI_WARN_DELETE_FAILURE);  // not empty
  EXPECT_TRUE(fs::exists(Root + "/Made"));
  // File stayed usable after the failed attempt to delete its directory. Removing it empties Made,
  // so the second attempt on a new handle succeeds.
  EXPECT_EQ(File->Delete(File), EFI_SUCCESS);
  ASSERT_EQ(Open(RootDir, u"made", kWrite, &Dir), EFI_SUCCESS);
  EXPECT_EQ(Dir->Delete(Dir), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(Root + "/Made"));
  EXPECT_EQ(Open(RootDir, u"x", kCreate, &File, 0x40), EFI_INVALID_PARAMETER);  // not an attribute
}

TEST_F(FolderVolumeTest, ClosedHandlesAreRefused) {
  EFI_FILE_PROTOCOL *File = nullptr;
  ASSERT_EQ(Open(RootDir, u"docs\\readme.txt", kRead, &File), EFI_SUCCESS);
  // Copied while the handle is open, so that Close can be called later without reading the
  // function pointer from a closed record. File is then passed only as the stale handle to refuse.
  EFI_FILE_PROTOCOL Copy = *File;
  ASSERT_EQ(File->Close(File), EFI_SUCCESS);
  EXPECT_EQ(Copy.Close(File), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace kapuhost
