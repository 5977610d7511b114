// Served volumes in-process: a volume packed by tools/fv, its firmware volume 2 members, the
// dispatch of its DXE drivers (bodies are test functions behind real images), and refused files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Pi/PiDxeServices.h"
#include "Pi/PiHob.h"
#include "Protocol/DevicePath.h"
#include "Protocol/FirmwareVolume2.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/SimpleFileSystem.h"
#include "platform/host/fv/HostFv.h"
#include "platform/host/loader/HostLoader.h"
#include "platform/host/loader/TestImageBuilder.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/traps/HostTraps.h"
#include "tools/fv/FvBuilder.h"
#include "tools/fv/FvDescription.h"

// The fixture starts the in-process host services on a virtual clock and packs a volume from
// kDescription; the tests then hand those bytes to AddFirmwareVolume and check the handle, the
// protocol's answers, the driver dispatch and the refusals. The driver bodies are plain functions
// reached from images that jump to them in this process, so they work through the globals gTestBs
// and gSeen instead of the fixture. SetUp therefore has to set both before anything is dispatched,
// and the dispatch test reads gSeen afterwards. The function here makes AddressSanitizer leave
// segmentation faults to the program's own handlers.
extern "C" const char *__asan_default_options() { return "handle_segv=0:allow_user_segv_handler=1"; }

namespace kapuhost {
namespace {

// These GUIDs repeat the ones written as text in kDescription, where kDriverProtocol is called
// gDriverProtocol. A change on one side has to be made on the other, or the lookups and the
// dependency no longer match.
constexpr EFI_GUID kVolumeName = {0x3E0B7C2A, 0x1D4F, 0x4A6B, {0x9C, 0x21, 0x5E, 0x8F, 0x0A, 0x3D, 0x7B, 0x14}};
constexpr EFI_GUID kLateFile = {0x6C2E1F40, 0x2B7A, 0x4D95, {0x8E, 0x13, 0x4A, 0x6F, 0x2C, 0x81, 0x9D, 0x05}};
constexpr EFI_GUID kDriverFile = {0x7D3F2051, 0x3C8B, 0x4EA6, {0x9F, 0x24, 0x5B, 0x70, 0x3D, 0x92, 0xAE, 0x16}};
constexpr EFI_GUID kDataFile = {0x8E403162, 0x4D9C, 0x4FB7, {0xA0, 0x35, 0x6C, 0x81, 0x4E, 0xA3, 0xBF, 0x27}};
constexpr EFI_GUID kDriverProtocol = {0x9F514273, 0x5EAD, 0x40C8, {0xB1, 0x46, 0x7D, 0x92, 0x5F, 0xB4, 0xC0, 0x38}};

// The late driver comes first in the volume although it needs the protocol that the second one
// installs, so starting files in plain volume order would fail the dispatch test. The second
// driver has no requires line and hence no dependency section. Its raw section and the raw file
// share data.bin, so both are compared with DataBytes().
constexpr char kDescription[] = R"(
guid gDriverProtocol 9F514273-5EAD-40C8-B146-7D925FB4C038
volume TEST
  fv-name 3E0B7C2A-1D4F-4A6B-9C21-5E8F0A3D7B14
  file dxe-driver 6C2E1F40-2B7A-4D95-8E13-4A6F2C819D05 late.efi
    ui "Late"
    requires gDriverProtocol
  file dxe-driver 7D3F2051-3C8B-4EA6-9F24-5B703D92AE16 driver.efi
    ui "Driver"
    raw-section data.bin
  file raw 8E403162-4D9C-4FB7-A035-6C814EA3BF27 data.bin
)";

EFI_BOOT_SERVICES *gTestBs = nullptr;

// Filled by the driver bodies while they run and compared only after the dispatch, so the path and
// the section data are held as copies, not as pointers.
struct Observed {
  std::vector<std::string> Order;
  EFI_HANDLE DriverDevice = nullptr;
  std::vector<uint8_t> DriverFilePath;
  std::u16string Ui;
  std::vector<uint8_t> Raw;
  std::string Name;  // the loader's name for the image in messages
} gSeen;

EFI_LOADED_IMAGE_PROTOCOL *LoadedImageOf(EFI_HANDLE Image) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  gTestBs->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded));
  return Loaded;
}

// Its place in Order is all this body has to show: it must come after "driver".
EFI_STATUS EFIAPI LateBody(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  gSeen.Order.push_back("late");
  return EFI_SUCCESS;
}

// Reads its own sections through the volume it came from, then installs the protocol the late
// driver waits for.
EFI_STATUS EFIAPI DriverBody(EFI_HANDLE Image, EFI_SYSTEM_TABLE *) {
  gSeen.Order.push_back("driver");
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = LoadedImageOf(Image);
  gSeen.DriverDevice = Loaded->DeviceHandle;
  gSeen.Name = ImageName(Image);
  const auto *Path = reinterpret_cast<const uint8_t *>(Loaded->FilePath);
  // Copies one file node and the end node, 20 + 4 = 24 bytes. The image's FilePath is expected to
  // start at the file node, without the volume node before it; the cast that fetches FvFileName
  // below relies on the same layout.
  gSeen.DriverFilePath.assign(Path, Path + sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) + END_DEVICE_PATH_LENGTH);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  gTestBs->HandleProtocol(Loaded->DeviceHandle, &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Volume));
  const auto *Name = &reinterpret_cast<const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(Loaded->FilePath)->FvFileName;
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  UINT32 Authentication = 7;
  // A null Buffer asks the volume to allocate one from pool, so this body has to free it. The text
  // is taken up to its terminating zero, not by Size.
  if (Volume->ReadSection(Volume, Name, EFI_SECTION_USER_INTERFACE, 0, &Buffer, &Size, &Authentication) ==
      EFI_SUCCESS) {
    gSeen.Ui.assign(static_cast<const char16_t *>(Buffer));
    gTestBs->FreePool(Buffer);
  }
  // Cleared because a non-null pointer would be taken for a buffer supplied by the caller, and
  // this one has just been freed.
  Buffer = nullptr;
  if (Volume->ReadSection(Volume, Name, EFI_SECTION_RAW, 0, &Buffer, &Size, &Authentication) == EFI_SUCCESS) {
    gSeen.Raw.assign(static_cast<uint8_t *>(Buffer), static_cast<uint8_t *>(Buffer) + Size);
    gTestBs->FreePool(Buffer);
  }
  // The protocol database keeps this address after the body returns, so it cannot be an ordinary
  // local. The null Handle asks for a new handle, and the install status becomes the driver's own
  // result.
  static int Interface;
  EFI_HANDLE Handle = nullptr;
  return gTestBs->InstallProtocolInterface(&Handle, &kDriverProtocol, EFI_NATIVE_INTERFACE, &Interface);
}

// Gives 0xA0 to 0xAF, all different, so a read that is shifted or cut compares unequal.
std::vector<uint8_t> DataBytes() {
  std::vector<uint8_t> Bytes(16);
  for (size_t Index = 0; Index < Bytes.size(); Index++) {
    Bytes[Index] = static_cast<uint8_t>(0xA0 + Index);
  }
  return Bytes;
}

class ServedVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gSeen = Observed{};
    TrapsInstall({});
    ServicesOptions Options;
    Options.VirtualClock = true;
    mSt = ServicesInit(Options);
    // A failure here leaves SetUp early and skips the test body, but GoogleTest still calls
    // TearDown, which then meets a half-built fixture.
    ASSERT_NE(mSt, nullptr);
    ImageServicesInstall(mSt);
    gTestBs = mSt->BootServices;
    mVolume = Pack(kDescription);
  }
  void TearDown() override {
    // Volumes go first, because their shutdown uninstalls protocols through the boot services that
    // ServicesShutdown ends. The other three calls undo SetUp in reverse order.
    FirmwareVolumesShutdown();
    ImageServicesShutdown();
    ServicesShutdown();
    TrapsUninstall();
    std::filesystem::remove_all(mFolder);
  }

  std::vector<uint8_t> Pack(const std::string &Text) {
    // The process id keeps test processes that run side by side out of each other's folder. Within
    // one process the name is reused from test to test, so TearDown has to remove the folder.
    mFolder = std::filesystem::temp_directory_path() / ("kapu-fv-" + std::to_string(getpid()));
    std::filesystem::create_directories(mFolder);
    std::string Error;
    kapu::tools::WriteFileBytes(mFolder / "late.efi",
                                testimage::Build(testimage::JumpsTo(reinterpret_cast<const void *>(LateBody), 11)),
                                Error);
    kapu::tools::WriteFileBytes(mFolder / "driver.efi",
                                testimage::Build(testimage::JumpsTo(reinterpret_cast<const void *>(DriverBody), 11)),
                                Error);
    kapu::tools::WriteFileBytes(mFolder / "data.bin", DataBytes(), Error);
    kapu::tools::FvDescription Description;
    kapu::tools::FvBuildResult Result;
    // The && keeps the build from running on a description that did not parse. ASSERT_TRUE cannot
    // be used here, as it needs a function returning void.
    EXPECT_TRUE(ParseFvDescription(Text, "test.fvd", mFolder, {}, Description, Error) &&
                BuildFvOutput(Description, "", Result, Error))
        << Error;
    return Result.Image;
  }

  // A refusal is recorded here but does not stop the test, so callers assert on the returned
  // pointer before they use it.
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Serve(EFI_HANDLE &Handle) {
    std::string Error;
    Handle = AddFirmwareVolume(mVolume, "test.fv", Error);
    EXPECT_NE(Handle, nullptr) << Error;
    EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
    gTestBs->HandleProtocol(Handle, &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Fv));
    return Fv;
  }

  EFI_SYSTEM_TABLE *mSt = nullptr;
  std::filesystem::path mFolder;
  std::vector<uint8_t> mVolume;
};

// Comparing raw bytes is enough, since EFI_GUID has no padding between its fields.
bool Same(const EFI_GUID &Left, const EFI_GUID &Right) { return std::memcmp(&Left, &Right, sizeof Left) == 0; }

TEST_F(ServedVolumeTest, HandleCarriesTheVolumePathAndListsItsFiles) {
  EFI_HANDLE Handle = nullptr;
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = Serve(Handle);
  ASSERT_NE(Fv, nullptr);
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  ASSERT_EQ(gTestBs->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Path)),
            EFI_SUCCESS);
  const auto *Node = reinterpret_cast<const MEDIA_FW_VOL_DEVICE_PATH *>(Path);
  EXPECT_EQ(Node->Header.Type, MEDIA_DEVICE_PATH);
  EXPECT_EQ(Node->Header.SubType, MEDIA_PIWG_FW_VOL_DP);
  EXPECT_TRUE(Same(Node->FvName, kVolumeName));
  // Node + 1 lies right behind the 20-byte volume node, so the path must consist of that node and
  // its end.
  EXPECT_EQ(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Node + 1)->Type, END_DEVICE_PATH_TYPE);

  // Every file in order (no pad files), then the drivers alone.
  struct Listed {
    EFI_GUID Name;
    EFI_FV_FILETYPE Type;
  };
  // GetNextFile keeps its place in Key, which is why Key lives outside the loop. Type goes in as
  // the filter and comes back as the type of the file found, so it is set afresh each round;
  // otherwise a listing of all files would narrow to the type of the first one.
  auto List = [&](EFI_FV_FILETYPE Filter) {
    std::vector<Listed> Files;
    std::vector<uint8_t> Key(Fv->KeySize, 0);
    for (;;) {
      EFI_FV_FILETYPE Type = Filter;
      EFI_GUID Name;
      EFI_FV_FILE_ATTRIBUTES Attributes = 0;
      UINTN Size = 0;
      if (Fv->GetNextFile(Fv, Key.data(), &Type, &Name, &Attributes, &Size) != EFI_SUCCESS) {
        return Files;
      }
      EXPECT_NE(Attributes & EFI_FV_FILE_ATTRIB_MEMORY_MAPPED, 0u);
      Files.push_back({Name, Type});
    }
  };
  const std::vector<Listed> All = List(EFI_FV_FILETYPE_ALL);
  ASSERT_EQ(All.size(), 3u);
  EXPECT_TRUE(Same(All[0].Name, kLateFile));
  EXPECT_TRUE(Same(All[1].Name, kDriverFile));
  EXPECT_TRUE(Same(All[2].Name, kDataFile));
  EXPECT_EQ(All[2].Type, EFI_FV_FILETYPE_RAW);
  const std::vector<Listed> Drivers = List(EFI_FV_FILETYPE_DRIVER);
  ASSERT_EQ(Drivers.size(), 2u);
  EXPECT_TRUE(Same(Drivers[1].Name, kDriverFile));

  EFI_FV_ATTRIBUTES Attributes = 0;
  ASSERT_EQ(Fv->GetVolumeAttributes(Fv, &Attributes), EFI_SUCCESS);
  EXPECT_NE(Attributes & EFI_FV2_READ_STATUS, 0u);
  EXPECT_EQ(Attributes & EFI_FV2_WRITE_STATUS, 0u);

  UINTN InfoSize = 0;
  // Asks for the size first: with no room offered, the call fails and leaves the needed byte count
  // in InfoSize.
  ASSERT_EQ(Fv->GetInfo(Fv, &gEfiFileSystemInfoGuid, &InfoSize, nullptr), EFI_BUFFER_TOO_SMALL);
  // Rounds up to whole 64-bit words, so 37 bytes would give (37 + 7) / 8 = 5 words. The word type
  // also provides the alignment that the structure's 64-bit fields need.
  std::vector<uint64_t> Info((InfoSize + 7) / 8);
  ASSERT_EQ(Fv->GetInfo(Fv, &gEfiFileSystemInfoGuid, &InfoSize, Info.data()), EFI_SUCCESS);
  EXPECT_TRUE(reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(Info.data())->ReadOnly);
  EXPECT_EQ(reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(Info.data())->VolumeSize, mVolume.size());
  EXPECT_EQ(Fv->GetInfo(Fv, &gEfiFileInfoGuid, &InfoSize, Info.data()), EFI_UNSUPPORTED);
}

TEST_F(ServedVolumeTest, ReadsFilesAndSectionsAndRefusesWrites) {
  EFI_HANDLE Handle = nullptr;
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = Serve(Handle);
  ASSERT_NE(Fv, nullptr);
  const std::vector<uint8_t> Data = DataBytes();
  EFI_FV_FILETYPE Type = 0;
  EFI_FV_FILE_ATTRIBUTES Attributes = 0;
  // Starts non-zero, so that the check for 0 below shows that the call wrote it.
  UINT32 Authentication = 9;
  UINTN Size = 0;
  // No buffer: the size and type alone.
  ASSERT_EQ(Fv->ReadFile(Fv, &kDataFile, nullptr, &Size, &Type, &Attributes, &Authentication), EFI_SUCCESS);
  EXPECT_EQ(Size, Data.size());
  EXPECT_EQ(Type, EFI_FV_FILETYPE_RAW);
  EXPECT_EQ(Authentication, 0u);
  // A pool buffer when none is given.
  VOID *Buffer = nullptr;
  ASSERT_EQ(Fv->ReadFile(Fv, &kDataFile, &Buffer, &Size, &Type, &Attributes, &Authentication), EFI_SUCCESS);
  ASSERT_NE(Buffer, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t *>(Buffer), static_cast<uint8_t *>(Buffer) + Size), Data);
  gTestBs->FreePool(Buffer);
  // The caller's buffer, too small: what fits, and a warning.
  uint8_t Small[4] = {};
  Buffer = Small;
  Size = sizeof Small;
  Authentication = 9;
  // Size goes in as 4 while the section holds 16 bytes, so only 0xA0 to 0xA3 arrive. The exact
  // status is compared because EFI_ERROR does not count a warning as a failure.
  ASSERT_EQ(Fv->ReadSection(Fv, &kDriverFile, EFI_SECTION_RAW, 0, &Buffer, &Size, &Authentication),
            EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_EQ(std::vector<uint8_t>(Small, Small + 4), std::vector<uint8_t>(Data.begin(), Data.begin() + 4));
  EXPECT_EQ(Authentication, 0u);
  // The section's data only, header left out.
  Buffer = nullptr;
  ASSERT_EQ(Fv->ReadSection(Fv, &kDriverFile, EFI_SECTION_USER_INTERFACE, 0, &Buffer, &Size, &Authentication),
            EFI_SUCCESS);
  EXPECT_EQ(std::u16string(static_cast<const char16_t *>(Buffer)), u"Driver");
  gTestBs->FreePool(Buffer);
  // Absent sections, instances and files.
  Buffer = nullptr;
  // Instances count from 0 and the driver has a single raw section, so instance 1 is absent.
  EXPECT_EQ(Fv->ReadSection(Fv, &kDriverFile, EFI_SECTION_RAW, 1, &Buffer, &Size, &Authentication), EFI_NOT_FOUND);
  EXPECT_EQ(Fv->ReadSection(Fv, &kDriverFile, EFI_SECTION_DXE_DEPEX, 0, &Buffer, &Size, &Authentication),
            EFI_NOT_FOUND);
  EXPECT_EQ(Fv->ReadSection(Fv, &kLateFile, EFI_SECTION_DXE_DEPEX, 0, &Buffer, &Size, &Authentication), EFI_SUCCESS);
  gTestBs->FreePool(Buffer);
  Buffer = nullptr;
  // The volume's own name serves as a GUID that none of its files carries.
  EXPECT_EQ(Fv->ReadSection(Fv, &kVolumeName, EFI_SECTION_PE32, 0, &Buffer, &Size, &Authentication), EFI_NOT_FOUND);
  EXPECT_EQ(Fv->ReadFile(Fv, &kVolumeName, &Buffer, &Size, &Type, &Attributes, &Authentication), EFI_NOT_FOUND);
  // Nothing writes.
  EFI_FV_ATTRIBUTES VolumeAttributes = 0;
  EXPECT_EQ(Fv->SetVolumeAttributes(Fv, &VolumeAttributes), EFI_WRITE_PROTECTED);
  EFI_GUID Name = kDataFile;
  EFI_FV_WRITE_FILE_DATA File{&Name, EFI_FV_FILETYPE_RAW, 0, Small, sizeof Small};
  EXPECT_EQ(Fv->WriteFile(Fv, 1, EFI_FV_RELIABLE_WRITE, &File), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Fv->SetInfo(Fv, &gEfiFileSystemInfoGuid, 0, nullptr), EFI_WRITE_PROTECTED);
}

TEST_F(ServedVolumeTest, DriversStartOnceTheirDependenciesHold) {
  EFI_HANDLE Handle = nullptr;
  ASSERT_NE(Serve(Handle), nullptr);
  ASSERT_EQ(DispatchFirmwareVolumes(), EFI_SUCCESS);
  EXPECT_EQ(gSeen.Order, (std::vector<std::string>{"driver", "late"}));
  EXPECT_EQ(gSeen.DriverDevice, Handle);
  ASSERT_FALSE(gSeen.DriverFilePath.empty());
  const auto *Node = reinterpret_cast<const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *>(gSeen.DriverFilePath.data());
  EXPECT_EQ(Node->Header.SubType, MEDIA_PIWG_FW_FILE_DP);
  EXPECT_TRUE(Same(Node->FvFileName, kDriverFile));
  EXPECT_EQ(gSeen.Ui, u"Driver");
  EXPECT_EQ(gSeen.Raw, DataBytes());
  // The loader's name is built from the file's GUID, not from the user interface text "Driver".
  EXPECT_EQ(gSeen.Name, "FvFile(7D3F2051-3C8B-4EA6-9F24-5B703D92AE16)");

  // DXE services' Dispatch: nothing is left to start.
  EFI_DXE_SERVICES *Dxe = nullptr;
  // The DXE services are found through the configuration table by GUID, not through a handle,
  // hence the walk over its entries.
  for (UINTN Index = 0; Index < mSt->NumberOfTableEntries; Index++) {
    if (Same(mSt->ConfigurationTable[Index].VendorGuid, gEfiDxeServicesTableGuid)) {
      Dxe = static_cast<EFI_DXE_SERVICES *>(mSt->ConfigurationTable[Index].VendorTable);
    }
  }
  ASSERT_NE(Dxe, nullptr);
  // Both drivers have run, so another dispatch has to report that it found none, and Order must
  // stay at two entries.
  EXPECT_EQ(Dxe->Dispatch(), EFI_NOT_FOUND);
  EXPECT_EQ(gSeen.Order.size(), 2u);
}

TEST_F(ServedVolumeTest, RefusesDamagedVolumesInOneLine) {
  struct Case {
    const char *Name;
    std::vector<uint8_t> Bytes;
  };
  // The first half keeps its start intact but holds fewer bytes than the volume says it has.
  std::vector<uint8_t> Cut(mVolume.begin(), mVolume.begin() + mVolume.size() / 2);
  std::vector<uint8_t> FlippedHeader = mVolume;
  FlippedHeader[0x20] ^= 0x01;  // the file-system GUID, under the header checksum
  std::vector<uint8_t> Longer = mVolume;
  // Adds 4096 bytes behind a complete volume, so the stated volume length and the amount of data
  // differ.
  Longer.resize(Longer.size() + 0x1000, 0xFF);
  std::vector<uint8_t> FlippedData = mVolume;
  FlippedData[FlippedData.size() / 2] ^= 0x40;
  const Case Cases[] = {
      {"empty", {}}, {"cut", Cut}, {"header byte", FlippedHeader}, {"longer file", Longer}, {"file data", FlippedData},
  };
  for (const Case &Each : Cases) {
    std::string Error;
    EXPECT_EQ(AddFirmwareVolume(Each.Bytes, "bad.fv", Error), nullptr) << Each.Name;
    EXPECT_EQ(Error.find('\n'), std::string::npos) << Each.Name;
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the message begins with the source name passed in.
    EXPECT_EQ(Error.rfind("bad.fv: ", 0), 0u) << Each.Name << ": " << Error;
  }
  // The same volume twice: its name is taken.
  std::string Error;
  ASSERT_NE(AddFirmwareVolume(mVolume, "first.fv", Error), nullptr) << Error;
  // The first volume stays served, so the identical bytes are refused because of their name, and
  // the message has to say which source holds it.
  EXPECT_EQ(AddFirmwareVolume(mVolume, "second.fv", Error), nullptr);
  EXPECT_NE(Error.find("first.fv"), std::string::npos) << Error;
}

}  // namespace
}  // namespace kapuhost
