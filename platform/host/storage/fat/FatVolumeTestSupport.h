// Tests only: the fixture of the in-process FAT tests (kapu-host's boot services with the FAT
// driver, a folder for images) and shortcuts through the file protocol.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/services/ServicesTestFixture.h"
#include "platform/host/storage/fat/FatTestSupport.h"

namespace kapuhost::fattest {

class FatDriverTest : public kapuhost::testing::ServicesTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // A host file with these contents, for mcopy.
  std::string HostFile(const std::string &Name, const std::string &Contents);
  // Opens Name from From; nullptr (and Status) on failure.
  EFI_FILE_PROTOCOL *Open(EFI_FILE_PROTOCOL *From, const std::u16string &Name, UINT64 Mode, UINT64 Attributes = 0,
                          EFI_STATUS *Status = nullptr);
  EFI_FILE_PROTOCOL *Create(EFI_FILE_PROTOCOL *From, const std::u16string &Name, UINT64 Attributes = 0);
  std::string ReadAll(EFI_FILE_PROTOCOL *File);
  EFI_STATUS Write(EFI_FILE_PROTOCOL *File, const std::string &Bytes);
  // Opens, writes and closes a new file.
  EFI_STATUS WriteNew(EFI_FILE_PROTOCOL *From, const std::u16string &Name, const std::string &Bytes);
  std::vector<uint8_t> GetInfo(EFI_FILE_PROTOCOL *File, const EFI_GUID &Type);
  EFI_FILE_INFO FileInfo(EFI_FILE_PROTOCOL *File, std::u16string *Name = nullptr);
  EFI_STATUS SetFileInfo(EFI_FILE_PROTOCOL *File, const EFI_FILE_INFO &Info, const std::u16string &Name);
  EFI_FILE_SYSTEM_INFO SystemInfo(EFI_FILE_PROTOCOL *File, std::u16string *Label = nullptr);
  EFI_STATUS SetLabel(EFI_FILE_PROTOCOL *File, const std::u16string &Label);
  // The names a directory read gives, in order.
  std::vector<std::u16string> List(EFI_FILE_PROTOCOL *Directory);

  std::string Folder;
};

// "123 456 bytes free" in mdir's listing, as a number.
uint64_t MdirBytesFree(const std::string &Listing);
// A pattern of Size bytes that differs from cluster to cluster.
std::string Pattern(size_t Size, char Seed);

}  // namespace kapuhost::fattest
