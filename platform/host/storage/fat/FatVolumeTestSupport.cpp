// The in-process FAT test fixture.
#include "platform/host/storage/fat/FatVolumeTestSupport.h"

#include <cstring>
#include <fstream>

#include "platform/host/storage/HostStorage.h"
#include "platform/host/storage/fat/HostFat.h"

namespace kapuhost::fattest {

namespace {

// Brings up boot services with the FAT driver for each test and wraps raw EFI_FILE_PROTOCOL calls
// in C++ strings and vectors. Helpers pass file handles between them: Open and Create yield one,
// ReadAll, Write and List use it, and the info helpers fetch through GetInfo. Info records are
// handled as byte buffers because a variable-length UTF-16 name follows the fixed part. Failures
// come back as a status, nullptr or an empty value, so the test itself decides what to assert.
const EFI_GUID *Guid(const EFI_GUID &Type) { return &Type; }

}  // namespace

// The base fixture comes first because the driver installs into its boot services. A skip or
// failed assertion returns early, yet gtest still calls TearDown, which must therefore cope with
// an empty Folder and a driver that was not installed.
void FatDriverTest::SetUp() {
  ServicesTest::SetUp();
  if (!HaveTools()) GTEST_SKIP() << "mkfs.fat, mtools, fsck.fat or sfdisk missing (./kapu setup installs them)";
  Folder = NewFolder("test");
  ASSERT_FALSE(Folder.empty());
  ASSERT_NE(FatDriverInstall(), nullptr);
}

// Unwinds in reverse: the driver gives up its volumes and binding before storage and boot services
// go. Folder is empty when SetUp skipped, and then there is nothing to delete.
void FatDriverTest::TearDown() {
  FatDriverShutdown();
  StorageShutdown();
  ServicesTest::TearDown();
  if (!Folder.empty()) RunCommand("rm -rf " + Quote(Folder));
}

std::string FatDriverTest::HostFile(const std::string &Name, const std::string &Contents) {
  RunCommand("mkdir -p " + Quote(Folder + "/seed"));
  std::string Path = Folder + "/seed/" + Name;
  // The temporary stream closes at the end of this statement, so the bytes are on disk before a
  // tool reads the path. Binary mode keeps them exact.
  std::ofstream(Path, std::ios::binary) << Contents;
  return Path;
}

EFI_FILE_PROTOCOL *FatDriverTest::Open(EFI_FILE_PROTOCOL *From, const std::u16string &Name, UINT64 Mode,
                                       UINT64 Attributes, EFI_STATUS *Status) {
  EFI_FILE_PROTOCOL *File = nullptr;
  // The protocol takes a non-const name, hence the copy.
  std::u16string Copy = Name;
  EFI_STATUS Result = From->Open(From, &File, Copy.data(), Mode, Attributes);
  if (Status) *Status = Result;
  return EFI_ERROR(Result) ? nullptr : File;
}

EFI_FILE_PROTOCOL *FatDriverTest::Create(EFI_FILE_PROTOCOL *From, const std::u16string &Name, UINT64 Attributes) {
  // UEFI accepts CREATE only together with READ and WRITE.
  return Open(From, Name, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, Attributes);
}

std::string FatDriverTest::ReadAll(EFI_FILE_PROTOCOL *File) {
  std::string Contents;
  char Buffer[3000];
  while (true) {
    // Read overwrites Size with the count it delivered, so it is reset each round. An error ends
    // the loop just as end of file does, and the caller gets what was read so far.
    UINTN Size = sizeof(Buffer);
    if (File->Read(File, &Size, Buffer) != EFI_SUCCESS || Size == 0) break;
    Contents.append(Buffer, Size);
  }
  return Contents;
}

EFI_STATUS FatDriverTest::Write(EFI_FILE_PROTOCOL *File, const std::string &Bytes) {
  UINTN Size = Bytes.size();
  std::string Copy = Bytes;
  return File->Write(File, &Size, Copy.data());
}

EFI_STATUS FatDriverTest::WriteNew(EFI_FILE_PROTOCOL *From, const std::u16string &Name, const std::string &Bytes) {
  EFI_STATUS Status = EFI_SUCCESS;
  EFI_FILE_PROTOCOL *File =
      Open(From, Name, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0, &Status);
  if (!File) return Status;
  Status = Write(File, Bytes);
  File->Close(File);
  return Status;
}

std::vector<uint8_t> FatDriverTest::GetInfo(EFI_FILE_PROTOCOL *File, const EFI_GUID &Type) {
  // The first call offers no room and must answer EFI_BUFFER_TOO_SMALL, leaving the needed size in
  // Size. Any other answer, or a failed second call, gives an empty vector.
  UINTN Size = 0;
  std::vector<uint8_t> Buffer;
  if (File->GetInfo(File, Guid(Type), &Size, nullptr) != EFI_BUFFER_TOO_SMALL) return Buffer;
  Buffer.resize(Size);
  if (File->GetInfo(File, Guid(Type), &Size, Buffer.data()) != EFI_SUCCESS) Buffer.clear();
  return Buffer;
}

EFI_FILE_INFO FatDriverTest::FileInfo(EFI_FILE_PROTOCOL *File, std::u16string *Name) {
  std::vector<uint8_t> Buffer = GetInfo(File, gEfiFileInfoGuid);
  EFI_FILE_INFO Info{};
  // Copies only up to the name, which starts before the struct's padded end. If GetInfo failed,
  // Info stays all zero.
  if (Buffer.size() >= SIZE_OF_EFI_FILE_INFO) std::memcpy(&Info, Buffer.data(), SIZE_OF_EFI_FILE_INFO);
  if (Name && Buffer.size() > SIZE_OF_EFI_FILE_INFO) {
    Name->assign(reinterpret_cast<const char16_t *>(Buffer.data() + SIZE_OF_EFI_FILE_INFO));
  }
  return Info;
}

EFI_STATUS FatDriverTest::SetFileInfo(EFI_FILE_PROTOCOL *File, const EFI_FILE_INFO &Info, const std::u16string &Name) {
  // The extra zeroed character ends the name: "A.TXT" takes (5 + 1) * 2 = 12 bytes after the fixed
  // part.
  std::vector<uint8_t> Buffer(SIZE_OF_EFI_FILE_INFO + (Name.size() + 1) * 2, 0);
  EFI_FILE_INFO Copy = Info;
  Copy.Size = Buffer.size();
  std::memcpy(Buffer.data(), &Copy, SIZE_OF_EFI_FILE_INFO);
  std::memcpy(Buffer.data() + SIZE_OF_EFI_FILE_INFO, Name.data(), Name.size() * 2);
  return File->SetInfo(File, Guid(gEfiFileInfoGuid), Buffer.size(), Buffer.data());
}

EFI_FILE_SYSTEM_INFO FatDriverTest::SystemInfo(EFI_FILE_PROTOCOL *File, std::u16string *Label) {
  std::vector<uint8_t> Buffer = GetInfo(File, gEfiFileSystemInfoGuid);
  EFI_FILE_SYSTEM_INFO Info{};
  if (Buffer.size() >= SIZE_OF_EFI_FILE_SYSTEM_INFO) std::memcpy(&Info, Buffer.data(), SIZE_OF_EFI_FILE_SYSTEM_INFO);
  if (Label && Buffer.size() > SIZE_OF_EFI_FILE_SYSTEM_INFO) {
    Label->assign(reinterpret_cast<const char16_t *>(Buffer.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO));
  }
  return Info;
}

EFI_STATUS FatDriverTest::SetLabel(EFI_FILE_PROTOCOL *File, const std::u16string &Label) {
  std::vector<uint8_t> Buffer = GetInfo(File, gEfiFileSystemInfoGuid);
  // Cutting back to the fixed part drops the old label, so the next resize zero-fills the whole
  // label area, terminator included.
  Buffer.resize(SIZE_OF_EFI_FILE_SYSTEM_INFO);
  Buffer.resize(SIZE_OF_EFI_FILE_SYSTEM_INFO + (Label.size() + 1) * 2, 0);
  std::memcpy(Buffer.data() + SIZE_OF_EFI_FILE_SYSTEM_INFO, Label.data(), Label.size() * 2);
  return File->SetInfo(File, Guid(gEfiFileSystemInfoGuid), Buffer.size(), Buffer.data());
}

std::vector<std::u16string> FatDriverTest::List(EFI_FILE_PROTOCOL *Directory) {
  std::vector<std::u16string> Names;
  Directory->SetPosition(Directory, 0);
  std::vector<uint8_t> Buffer(1024);
  // The bound ends the loop even if a directory read never reports its end.
  for (int Guard = 0; Guard < 100000; Guard++) {
    UINTN Size = Buffer.size();
    if (Directory->Read(Directory, &Size, Buffer.data()) != EFI_SUCCESS || Size == 0) break;
    Names.emplace_back(reinterpret_cast<const char16_t *>(Buffer.data() + SIZE_OF_EFI_FILE_INFO));
  }
  return Names;
}

uint64_t MdirBytesFree(const std::string &Listing) {
  size_t At = Listing.find(" bytes free");
  if (At == std::string::npos) return ~0ull;
  size_t Start = Listing.rfind('\n', At);
  std::string Digits;
  // Joins the digits between the line start and the phrase, skipping group separators: "1 457 664
  // bytes free" gives 1457664. All ones means no such figure was found.
  for (size_t I = Start == std::string::npos ? 0 : Start; I < At; I++) {
    if (Listing[I] >= '0' && Listing[I] <= '9') Digits += Listing[I];
  }
  return Digits.empty() ? ~0ull : std::stoull(Digits);
}

std::string Pattern(size_t Size, char Seed) {
  std::string Bytes(Size, 0);
  // With Seed 'A' (65), byte 0 is 65 and byte 512 is 65 + 7 + 10 = 82, since 512 % 251 is 10. The
  // sum wraps to a char.
  for (size_t I = 0; I < Size; I++) Bytes[I] = char(Seed + (I / 512) * 7 + I % 251);
  return Bytes;
}

}  // namespace kapuhost::fattest
