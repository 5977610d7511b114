/*
 * Covers file and section search in firmware volumes, announcing volumes, dispatching modules and
 * opening volumes nested in files. Volumes are built in memory from specifications and handed to a
 * foundation, whose services and record are then examined. MakeGuid numbers act as short file
 * names and are read back from the first GUID field. The dispatcher tests replace image loading
 * with a PPI that leads every module to one host function, which logs the module and runs the
 * behaviour registered for it. That log and the behaviours are global, so the fixture resets them
 * before each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "FoundationTestSupport.h"
#include "Pi/PiDependency.h"
#include "Ppi/FirmwareVolumeInfo.h"
#include "Ppi/LoadFile.h"
#include "Ppi/SectionExtraction.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"
#include "library/testing/TestSupport.h"

using namespace foundationtest;

namespace {

// Collects the files of one type in volume order. The handle is also the cursor: null starts at
// the front, and passing back the last result continues behind it. Whatever the reason for a
// failure, it ends the walk.
std::vector<EFI_PEI_FILE_HANDLE> FindAll(Foundation &Boot, uint8_t Type) {
  std::vector<EFI_PEI_FILE_HANDLE> Found;
  EFI_PEI_FILE_HANDLE File = nullptr;
  while (PeiFfsFindNextFile(Boot.Services(), Type, Boot.Volume(), &File) == EFI_SUCCESS) {
    Found.push_back(File);
  }
  return Found;
}

TEST(VolumeTest, FileStatesPadFilesAndTypeSearch) {
  VolumeSpec Spec;
  Spec.Files = {{MakeGuid(1), EFI_FV_FILETYPE_PEIM, Section(EFI_SECTION_RAW, {1})},
                {MakeGuid(2), EFI_FV_FILETYPE_FFS_PAD, Bytes(8, 0)},
                {MakeGuid(3), EFI_FV_FILETYPE_PEIM, Section(EFI_SECTION_RAW, {3}), EFI_FILE_DELETED},
                {MakeGuid(4), EFI_FV_FILETYPE_PEIM, {}, EFI_FILE_HEADER_CONSTRUCTION},
                {MakeGuid(5), EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, Section(EFI_SECTION_RAW, {5})},
                {MakeGuid(6), EFI_FV_FILETYPE_DRIVER, Section(EFI_SECTION_RAW, {6}), EFI_FILE_DATA_VALID, true}};
  Bytes Volume = BuildVolume(Spec);
  Foundation Boot(Volume);
  ASSERT_TRUE(Boot.Started);
  // A file handle points at the file's header, so its name can be read directly.
  auto Names = [](const std::vector<EFI_PEI_FILE_HANDLE> &Files) {
    std::vector<uint32_t> Out;
    for (auto File : Files) {
      Out.push_back(static_cast<const EFI_FFS_FILE_HEADER *>(File)->Name.Data1);
    }
    return Out;
  };
  // Type 0 never returns the pad file; the deleted file is skipped whole, the file under
  // construction by its header.
  EXPECT_EQ(Names(FindAll(Boot, EFI_FV_FILETYPE_ALL)), (std::vector<uint32_t>{1, 5, 6}));
  // Type 0xFF matches the PEIM and the volume image in one search but leaves out the driver, file
  // 6.
  EXPECT_EQ(Names(FindAll(Boot, 0xFF)), (std::vector<uint32_t>{1, 5}));
  EXPECT_EQ(Names(FindAll(Boot, EFI_FV_FILETYPE_DRIVER)), (std::vector<uint32_t>{6}));

  EFI_PEI_FILE_HANDLE ByName = nullptr;
  EFI_GUID Six = MakeGuid(6);
  EXPECT_EQ(PeiFfsFindFileByName(&Six, Boot.Volume(), &ByName), EFI_SUCCESS);
  EFI_FV_FILE_INFO Info;
  ASSERT_EQ(PeiFfsGetFileInfo(ByName, &Info), EFI_SUCCESS);
  EXPECT_EQ(Info.FileType, EFI_FV_FILETYPE_DRIVER);
  // The file header is not counted: a 4-byte section header and one data byte make 5.
  EXPECT_EQ(Info.BufferSize, 5u);
  EXPECT_EQ(Info.FileAttributes, EFI_FV_FILE_ATTRIB_MEMORY_MAPPED);
}

TEST(VolumeTest, CorruptFilesAreNeverFoundAndNeverLeadOutOfTheVolume) {
  struct Case {
    const char *Name;
    FileSpec Bad;
    size_t FilesFound;  // the corrupt file is never among them
  };
  // Stepping on by a size of 0 would stay at this file for ever.
  FileSpec ZeroDeleted{MakeGuid(2), EFI_FV_FILETYPE_PEIM, {}, EFI_FILE_DELETED};
  ZeroDeleted.SizeOverride = 0;
  FileSpec Short{MakeGuid(2), EFI_FV_FILETYPE_PEIM, Section(EFI_SECTION_RAW, {1})};
  // Ten bytes cannot even hold the 24-byte file header.
  Short.SizeOverride = 10;
  FileSpec Huge{MakeGuid(2), EFI_FV_FILETYPE_PEIM, Section(EFI_SECTION_RAW, {1})};
  // Far more than the 0x1000 bytes of the volume built below.
  Huge.SizeOverride = 0xFFFFF0;
  FileSpec BadHeader{MakeGuid(2), EFI_FV_FILETYPE_PEIM, Section(EFI_SECTION_RAW, {1})};
  BadHeader.BadHeaderChecksum = true;
  FileSpec BadData{MakeGuid(2), EFI_FV_FILETYPE_PEIM, Section(EFI_SECTION_RAW, {1}), EFI_FILE_DATA_VALID, true};
  // The first four cases leave no size that can be relied on to reach the next file, so the walk
  // ends with file 1. In the last case the header is intact; its size still leads to file 3, which
  // makes 2.
  const Case Cases[] = {{"deleted with size 0", ZeroDeleted, 1},
                        {"size below header", Short, 1},
                        {"size past volume", Huge, 1},
                        {"bad header checksum", BadHeader, 1},
                        {"bad data checksum: skipped, the next file is found", BadData, 2}};
  for (const Case &C : Cases) {
    // Reports are cleared for each case so that the check at the end of the loop speaks for this
    // case alone.
    testsupport::ClearAssertReports();
    VolumeSpec Spec;
    Spec.Length = 0x1000;
    Spec.Files = {{MakeGuid(1), EFI_FV_FILETYPE_PEIM, Section(EFI_SECTION_RAW, {1})},
                  C.Bad,
                  {MakeGuid(3), EFI_FV_FILETYPE_PEIM, Section(EFI_SECTION_RAW, {3})}};
    Bytes Volume = BuildVolume(Spec);
    if (C.Bad.DataChecksum) {
      // Skips the 24-byte file header and the 4-byte section header of the second file and flips
      // its data byte. The header checksum stays valid, so the data checksum alone fails.
      Volume[FileOffset(Volume, 1) + 24 + 4] ^= 0xFF;  // spoil the data after the checksum was taken
    }
    Foundation Boot(Volume);
    auto Found = FindAll(Boot, EFI_FV_FILETYPE_ALL);
    // Stops the test on a wrong count, since the lines below index into Found.
    ASSERT_EQ(Found.size(), C.FilesFound) << C.Name;
    EXPECT_EQ(static_cast<const EFI_FFS_FILE_HEADER *>(Found[0])->Name.Data1, 1u) << C.Name;
    if (C.FilesFound == 2) {
      EXPECT_EQ(static_cast<const EFI_FFS_FILE_HEADER *>(Found[1])->Name.Data1, 3u) << C.Name;
    }
    EXPECT_TRUE(testsupport::AssertReports().empty()) << C.Name;
  }
  testsupport::ClearAssertReports();
}

TEST(VolumeTest, SectionsInstancesAndMalformedLengths) {
  // These 20 bytes hold a GUID of 16 and two 16-bit fields. With the 4-byte common header in
  // front, the data begins at 24, the offset set below.
  Bytes Guided(20, 0);
  EFI_GUID Definition = MakeGuid(0x77);
  std::memcpy(Guided.data(), &Definition, 16);
  Guided[16] = 24;  // data offset
  Guided[18] = 0;   // attributes: not processing-required
  Bytes Inner = Section(EFI_SECTION_RAW, {0xBB, 0xBB});
  Guided.insert(Guided.end(), Inner.begin(), Inner.end());
  Bytes BadLength = Section(EFI_SECTION_RAW, {9, 9, 9, 9});
  // Changes the low byte of the section size from 8 to 64.
  BadLength[0] = 0x40;  // runs past the file
  VolumeSpec Spec;
  Spec.Files = {{MakeGuid(1), EFI_FV_FILETYPE_PEIM,
                 Sections({Section(EFI_SECTION_RAW, {0xA1}), Section(EFI_SECTION_GUID_DEFINED, Guided),
                           Section(EFI_SECTION_RAW, {0xA2})})},
                {MakeGuid(2), EFI_FV_FILETYPE_PEIM, Sections({Section(EFI_SECTION_PE32, {1}), BadLength})}};
  Foundation Boot(BuildVolume(Spec));
  auto Files = FindAll(Boot, EFI_FV_FILETYPE_ALL);
  ASSERT_EQ(Files.size(), 2u);
  // The encapsulated section is counted where its container stands, between the two outer ones. No
  // extractor is installed, but the attributes do not require one, so the data is searched as it
  // is.
  uint8_t Expected[] = {0xA1, 0xBB, 0xA2};
  for (UINTN Instance = 0; Instance < 3; Instance++) {
    VOID *Data = nullptr;
    // Preset to a value other than 0 to show that the service writes the status.
    UINT32 Auth = 0xFFFF;
    ASSERT_EQ(PeiFfsFindSectionData3(Boot.Services(), EFI_SECTION_RAW, Instance, Files[0], &Data, &Auth), EFI_SUCCESS)
        << Instance;
    EXPECT_EQ(*static_cast<uint8_t *>(Data), Expected[Instance]);
    EXPECT_EQ(Auth, 0u);
  }
  VOID *Data = nullptr;
  UINT32 Auth = 0;
  // The file holds three raw sections, so instance 3 does not exist.
  EXPECT_EQ(PeiFfsFindSectionData3(Boot.Services(), EFI_SECTION_RAW, 3, Files[0], &Data, &Auth), EFI_NOT_FOUND);
  // The only raw section of this file has the bad length. The valid section in front of it can
  // still be found, as the next line shows.
  EXPECT_EQ(PeiFfsFindSectionData(Boot.Services(), EFI_SECTION_RAW, Files[1], &Data), EFI_NOT_FOUND);
  EXPECT_EQ(PeiFfsFindSectionData(Boot.Services(), EFI_SECTION_PE32, Files[1], &Data), EFI_SUCCESS);
}

unsigned gDecompressCalls = 0;
Bytes gDecompressed;

// Hands out the global buffer without copying it. The section cache keeps that address, so the
// buffer must not change while the foundation is in use.
EFI_STATUS EFIAPI FakeDecompress(const EFI_PEI_DECOMPRESS_PPI *, const EFI_COMPRESSION_SECTION *, VOID **Out,
                                 UINTN *Size) {
  gDecompressCalls++;
  *Out = gDecompressed.data();
  *Size = gDecompressed.size();
  return EFI_SUCCESS;
}

TEST(VolumeTest, CompressedSectionIsDecompressedOnce) {
  gDecompressCalls = 0;
  gDecompressed = Section(EFI_SECTION_RAW, {0xCC});
  Bytes Compressed(5, 0);  // uncompressed length and type: the fake ignores them
  VolumeSpec Spec;
  Spec.Files = {{MakeGuid(1), EFI_FV_FILETYPE_PEIM, Section(EFI_SECTION_COMPRESSION, Compressed)}};
  Foundation Boot(BuildVolume(Spec));
  EFI_PEI_DECOMPRESS_PPI Decompress = {FakeDecompress};
  EFI_PEI_PPI_DESCRIPTOR Ppi = Descriptor(&gEfiPeiDecompressPpiGuid, &Decompress);
  ASSERT_EQ(PeiInstallPpi(Boot.Services(), &Ppi), EFI_SUCCESS);
  auto Files = FindAll(Boot, EFI_FV_FILETYPE_ALL);
  // The first round decompresses and caches the result with status 0. The second finds the same
  // section address and length in the cache, so the call count stays at 1.
  for (int Round = 0; Round < 2; Round++) {
    VOID *Data = nullptr;
    ASSERT_EQ(PeiFfsFindSectionData(Boot.Services(), EFI_SECTION_RAW, Files[0], &Data), EFI_SUCCESS);
    EXPECT_EQ(*static_cast<uint8_t *>(Data), 0xCC);
  }
  EXPECT_EQ(gDecompressCalls, 1u);
}

TEST(VolumeTest, AnnouncedVolumeIsAddedOnceAndWaitingFormatsFollowTheirPpi) {
  Foundation Boot(BuildVolume({}));
  VolumeSpec Inner;
  Inner.Length = 0x1000;
  Bytes Second = BuildVolume(Inner);
  Arena Memory(Second.size());
  std::memcpy(Memory.Data, Second.data(), Second.size());
  // The same address is announced twice, but the table holds one entry for it: the boot volume and
  // this one make 2.
  for (int Round = 0; Round < 2; Round++) {
    PublishFvInfoPpi(FALSE, nullptr, Memory.Data, 0x1000, nullptr, nullptr, 0);
  }
  EXPECT_EQ(Boot.Record.FvTableCount, 2u);
  // Announcing a known volume through the other form of the PPI adds no entry, but its
  // authentication status reaches the existing one.
  PublishFvInfoPpi(TRUE, nullptr, Memory.Data, 0x1000, nullptr, nullptr, 0x2);
  EXPECT_EQ(Boot.Record.FvTableCount, 2u);
  EXPECT_EQ(Boot.Record.Fv[1].AuthenticationStatus, 0x2u);

  // A format nobody reads yet waits for its FV PPI.
  EFI_GUID Format = MakeGuid(0xF0);
  // A separate copy gives this volume an address of its own, so it cannot be taken for the one
  // already listed.
  Arena Third(0x1000);
  std::memcpy(Third.Data, Second.data(), 0x1000);
  PublishFvInfoPpi(FALSE, &Format, Third.Data, 0x1000, nullptr, nullptr, 0);
  EXPECT_EQ(Boot.Record.FvTableCount, 2u);
  // The existing FFS2 reader is installed under the unknown format's GUID. The installation itself
  // makes the foundation take up the waiting volume, without another announcement.
  EFI_PEI_PPI_DESCRIPTOR Late = Descriptor(&Format, &mFvPpiFfs2.Ppi);
  ASSERT_EQ(PeiInstallPpi(Boot.Services(), &Late), EFI_SUCCESS);
  EXPECT_EQ(Boot.Record.FvTableCount, 3u);
  EXPECT_EQ(Boot.Record.WaitingFormatFvCount, 0u);
}

// Dispatcher: modules run through a load-file PPI of the test that hands out host functions.
std::vector<uint32_t> gRan;
// Behaviours are keyed by file number; a module without an entry is logged and does nothing more.
std::map<uint32_t, std::function<void(EFI_PEI_FILE_HANDLE)>> gBehaviour;
const uint8_t kFakePe[8] = {'P', 'E', 0, 0, 0x64, 0x86, 0, 0};

// Shared entry point of all modules. The file handle tells which module is meant, and logging
// comes before the behaviour, so gRan shows the order of starting.
EFI_STATUS EFIAPI ModuleEntry(EFI_PEI_FILE_HANDLE File, const EFI_PEI_SERVICES **) {
  uint32_t Name = static_cast<const EFI_FFS_FILE_HEADER *>(File)->Name.Data1;
  gRan.push_back(Name);
  // Tested first because indexing the map would insert an empty function, and calling that would
  // throw.
  if (gBehaviour.count(Name) != 0) {
    gBehaviour[Name](File);
  }
  return EFI_SUCCESS;
}

// Ignores the file and reports the same image and entry point for each one. The modules differ
// just in the handle that the dispatcher passes to the entry.
EFI_STATUS EFIAPI TestLoadFile(const EFI_PEI_LOAD_FILE_PPI *, EFI_PEI_FILE_HANDLE, EFI_PHYSICAL_ADDRESS *Address,
                               UINT64 *Size, EFI_PHYSICAL_ADDRESS *Entry, UINT32 *Auth) {
  *Address = reinterpret_cast<UINTN>(kFakePe);
  *Size = sizeof(kFakePe);
  *Entry = reinterpret_cast<UINTN>(&ModuleEntry);
  *Auth = 0;
  return EFI_SUCCESS;
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gRan.clear();
    gBehaviour.clear();
  }
  // The load-file PPI has to be present before the dispatcher starts, since the modules are loaded
  // through it. A failed assertion here leaves this helper and not the calling test.
  void Run(Foundation &Boot) {
    ASSERT_TRUE(Boot.Started);
    ASSERT_EQ(PeiInstallPpi(Boot.Services(), &mLoader), EFI_SUCCESS);
    RunDispatcher(&Boot.Record, &Boot.HandOff);
  }
  EFI_PEI_LOAD_FILE_PPI mLoadFile = {TestLoadFile};
  // Kept in the fixture because the database refers to it by address; it outlives the foundation,
  // which is a local of the test body.
  EFI_PEI_PPI_DESCRIPTOR mLoader = Descriptor(&gEfiPeiLoadFilePpiGuid, &mLoadFile);
};

TEST_F(DispatcherTest, AprioriFirstThenDependencyOrderAcrossPasses) {
  EFI_GUID Later = MakeGuid(0x99);
  // Static, so that the behaviour below can use the descriptor without capturing it and its
  // address stays valid after the module returns.
  static int Interface;
  static EFI_PEI_PPI_DESCRIPTOR Installed;
  Installed = Descriptor(&Later, &Interface);
  // The expression pushes one GUID and ends, so it holds once a PPI with that GUID is installed.
  // Nothing installs 0x98.
  Bytes NeverDepex = Section(EFI_SECTION_PEI_DEPEX, [&] {
    Bytes B = PushGuid(MakeGuid(0x98));
    B.push_back(EFI_DEP_END);
    return B;
  }());
  Bytes WaitsForLater = Section(EFI_SECTION_PEI_DEPEX, [&] {
    Bytes B = PushGuid(Later);
    B.push_back(EFI_DEP_END);
    return B;
  }());
  // The a-priori file lists raw GUIDs one after the other, 16 bytes each.
  Bytes AprioriNames;
  for (uint32_t Name : {5u, 0x42u, 4u}) {  // 0x42 is not in the volume
    EFI_GUID Guid = MakeGuid(Name);
    const auto *Raw = reinterpret_cast<const uint8_t *>(&Guid);
    AprioriNames.insert(AprioriNames.end(), Raw, Raw + 16);
  }
  VolumeSpec Spec;
  Spec.Files = {
      {MakeGuid(1), EFI_FV_FILETYPE_PEIM, WaitsForLater},
      {MakeGuid(2), EFI_FV_FILETYPE_PEIM, Section(EFI_SECTION_RAW, {0})},
      {MakeGuid(3), EFI_FV_FILETYPE_PEIM, NeverDepex},
      {MakeGuid(4), EFI_FV_FILETYPE_PEIM, NeverDepex},  // listed a-priori: runs regardless
      {MakeGuid(5), EFI_FV_FILETYPE_PEIM, Section(EFI_SECTION_RAW, {0})},
      {gPeiAprioriFileGuid, EFI_FV_FILETYPE_FREEFORM,
       Sections({Section(EFI_SECTION_RAW, AprioriNames), Section(EFI_SECTION_USER_INTERFACE, {0, 0})})},
  };
  gBehaviour[2] = [](EFI_PEI_FILE_HANDLE) { PeiServicesInstallPpi(&Installed); };
  Foundation Boot(BuildVolume(Spec));
  Run(Boot);
  // Files 5 and 4 come first in the order of the list. In the first pass file 1 still waits, file
  // 2 runs and installs the PPI, and file 3 is held back. A further pass finds the dependency of
  // file 1 met.
  EXPECT_EQ(gRan, (std::vector<uint32_t>{5, 4, 2, 1}));
  // Three names were listed, but the one without a file does not count.
  EXPECT_EQ(Boot.Record.Fv[0].AprioriLength, 2u);
}

TEST_F(DispatcherTest, RegisterForShadowOnlyForTheRunningModuleAndOnce) {
  VolumeSpec Spec;
  Spec.Files = {{MakeGuid(1), EFI_FV_FILETYPE_PEIM, Section(EFI_SECTION_RAW, {0})},
                {MakeGuid(2), EFI_FV_FILETYPE_PEIM, Section(EFI_SECTION_RAW, {0})}};
  std::vector<EFI_STATUS> Results;
  // Carries the handle of module 1 over to the behaviour of module 2.
  static EFI_PEI_FILE_HANDLE First;
  gBehaviour[1] = [&](EFI_PEI_FILE_HANDLE File) {
    First = File;
    Results.push_back((*LoadPeiServicesPointer())->RegisterForShadow(File));
    Results.push_back((*LoadPeiServicesPointer())->RegisterForShadow(File));
  };
  gBehaviour[2] = [&](EFI_PEI_FILE_HANDLE) {
    // Module 2 is running now, so a request for module 1 is refused even though that module
    // registered earlier.
    Results.push_back((*LoadPeiServicesPointer())->RegisterForShadow(First));
  };
  Foundation Boot(BuildVolume(Spec));
  Run(Boot);
  // In order: the first request of module 1, its repetition, and the request module 2 made for it.
  EXPECT_EQ(Results, (std::vector<EFI_STATUS>{EFI_SUCCESS, EFI_ALREADY_STARTED, EFI_NOT_FOUND}));
  EXPECT_EQ(Boot.Record.Fv[0].PeimState[0], PEIM_STATE_REGISTER_FOR_SHADOW);
}

}  // namespace

namespace {

// Counts the HOBs of one type. Each search resumes behind the last hit by adding its length;
// starting at the hit itself would find it again without end.
size_t CountHobs(Foundation &Boot, UINT16 Type) {
  size_t Count = 0;
  for (auto *Hob = (EFI_HOB_GENERIC_HEADER *)NextHobOfType(Type, Boot.Record.HobList); Hob != nullptr;
       Hob = (EFI_HOB_GENERIC_HEADER *)NextHobOfType(Type, (UINT8 *)Hob + Hob->HobLength)) {
    Count++;
  }
  return Count;
}

TEST(VolumeImageTest, InnerVolumeIsCopiedAlignedAnnouncedOnceAndDescribed) {
  VolumeSpec InnerSpec;
  InnerSpec.Length = 0x1000;
  InnerSpec.Files = {{MakeGuid(0x21), EFI_FV_FILETYPE_PEIM, Section(EFI_SECTION_RAW, {0x21})}};
  Bytes Inner = BuildVolume(InnerSpec);
  VolumeSpec Outer;
  Outer.Length = 0x4000;
  Outer.Files = {
      {MakeGuid(0x20), EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, Section(EFI_SECTION_FIRMWARE_VOLUME_IMAGE, Inner)}};
  Foundation Boot(BuildVolume(Outer), nullptr, 0x20000);
  ASSERT_TRUE(Boot.Started);
  EFI_PEI_FILE_HANDLE File = nullptr;
  ASSERT_EQ(PeiFfsFindNextFile(Boot.Services(), EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, Boot.Volume(), &File),
            EFI_SUCCESS);
  // Called directly, without the dispatcher, so that its status and its effect on the volume table
  // can be checked step by step.
  ASSERT_EQ(ProcessFvFile(&Boot.Record, &Boot.Record.Fv[0], File), EFI_SUCCESS);
  ASSERT_EQ(Boot.Record.FvTableCount, 2u);
  auto *Copy = Boot.Record.Fv[1].VolumeHeader;
  // The volume header needs 8-byte alignment, which the place of its section in the outer file
  // does not promise.
  EXPECT_EQ((UINTN)Copy % 8, 0u);
  EXPECT_EQ(std::memcmp(Copy, Inner.data(), Inner.size()), 0);
  // Opening one inner volume leaves one HOB of each of the three volume kinds.
  EXPECT_EQ(CountHobs(Boot, EFI_HOB_TYPE_FV), 1u);
  EXPECT_EQ(CountHobs(Boot, EFI_HOB_TYPE_FV2), 1u);
  EXPECT_EQ(CountHobs(Boot, EFI_HOB_TYPE_FV3), 1u);
  auto *Fv3 = (EFI_HOB_FIRMWARE_VOLUME3 *)NextHobOfType(EFI_HOB_TYPE_FV3, Boot.Record.HobList);
  EXPECT_EQ(Fv3->BaseAddress, (UINTN)Copy);
  EXPECT_EQ(Fv3->ExtractedFv, TRUE);
  EFI_GUID OuterName = MakeGuid(0x20);
  // The HOB names the outer file the volume came from, not a file inside it.
  EXPECT_TRUE(CompareGuid(&Fv3->FileName, &OuterName));

  // The inner volume's file is found through the services.
  EFI_PEI_FILE_HANDLE InnerFile = nullptr;
  EXPECT_EQ(PeiFfsFindNextFile(Boot.Services(), EFI_FV_FILETYPE_PEIM, Copy, &InnerFile), EFI_SUCCESS);

  // Named in an FV2 HOB: not opened again.
  ASSERT_EQ(ProcessFvFile(&Boot.Record, &Boot.Record.Fv[0], File), EFI_SUCCESS);
  // The call succeeds again but adds neither a table entry nor a second FV2 HOB.
  EXPECT_EQ(Boot.Record.FvTableCount, 2u);
  EXPECT_EQ(CountHobs(Boot, EFI_HOB_TYPE_FV2), 1u);
}

TEST(VolumeImageTest, InnerVolumeLargerThanItsSectionIsRefused) {
  VolumeSpec InnerSpec;
  InnerSpec.Length = 0x1000;
  Bytes Inner = BuildVolume(InnerSpec);
  // Just 0x200 bytes remain in the section, so the length in the header would reach past the data.
  Inner.resize(0x200);  // FvLength still says 0x1000
  VolumeSpec Outer;
  Outer.Files = {
      {MakeGuid(0x20), EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, Section(EFI_SECTION_FIRMWARE_VOLUME_IMAGE, Inner)}};
  Foundation Boot(BuildVolume(Outer), nullptr, 0x20000);
  EFI_PEI_FILE_HANDLE File = nullptr;
  ASSERT_EQ(PeiFfsFindNextFile(Boot.Services(), EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, Boot.Volume(), &File),
            EFI_SUCCESS);
  EXPECT_EQ(ProcessFvFile(&Boot.Record, &Boot.Record.Fv[0], File), EFI_VOLUME_CORRUPTED);
  // The refusal comes before anything is recorded: the boot volume stays the sole entry and no FV
  // HOB is left.
  EXPECT_EQ(Boot.Record.FvTableCount, 1u);
  EXPECT_EQ(CountHobs(Boot, EFI_HOB_TYPE_FV), 0u);
}

}  // namespace
