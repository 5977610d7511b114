// The boot with no image in-process: the Shell's read-only volume and default option, BootFront
// from a volume, and BootNext and BootOrder over options that fail to load and ones that start
// (each image's body is a test function behind a real PE image).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Protocol/LoadedImage.h"
#include "Protocol/SimpleFileSystem.h"
#include "Uefi/GlobalVariable.h"
#include "platform/host/bootmanager/BootVariables.h"
#include "platform/host/bootmanager/HostBootManager.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/fv/HostFv.h"
#include "platform/host/loader/HostLoader.h"
#include "platform/host/loader/TestImageBuilder.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/text/HostText.h"
#include "platform/host/traps/HostTraps.h"
#include "tools/fv/FvBuilder.h"
#include "tools/fv/FvDescription.h"

// Runs the boot manager against real services, variables and files, with small PE images whose
// code jumps back into this program. Each image body notes its name, the boot variables and its
// load options in one shared record, which the tests compare with the options they wrote; the
// debug log shows why the others were passed over. The fixture brings the services up and writes
// the images before each test, and takes everything down after it. The sanitizer options leave
// SIGSEGV to the program's own handler.
extern "C" const char *__asan_default_options() { return "handle_segv=0:allow_user_segv_handler=1"; }

namespace kapuhost {
namespace {

// What the started images saw.
struct Seen {
  std::vector<std::string> Started;
  // No value means that the variable did not exist when the image looked, which differs from an
  // empty one.
  std::optional<std::vector<uint8_t>> BootCurrent;
  std::vector<uint8_t> LoadOptions;
  std::optional<std::vector<uint8_t>> BootNextWhileRunning;
} gSeen;

// Runs inside the started image, so it sees the variables as they stand during the boot and not
// after it.
void Record(EFI_HANDLE Image, const std::string &Who) {
  gSeen.Started.push_back(Who);
  gSeen.BootCurrent = boot::ReadGlobalVariable(u"BootCurrent");
  gSeen.BootNextWhileRunning = boot::ReadGlobalVariable(u"BootNext");
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  BootServices()->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded));
  const auto *Options = static_cast<const uint8_t *>(Loaded->LoadOptions);
  // An image without load options has a null pointer here; the zero length then gives an empty
  // list.
  gSeen.LoadOptions.assign(Options, Options + (Options == nullptr ? 0 : Loaded->LoadOptionsSize));
}

EFI_STATUS EFIAPI ShellBody(EFI_HANDLE Image, EFI_SYSTEM_TABLE *) {
  Record(Image, "shell");
  return EFI_SUCCESS;
}
// Returns an error on purpose, so a test can tell this image's status from the shell's and see
// what the boot manager does after a failed run.
EFI_STATUS EFIAPI OtherBody(EFI_HANDLE Image, EFI_SYSTEM_TABLE *) {
  Record(Image, "other");
  return EFI_ABORTED;
}
EFI_STATUS EFIAPI FrontBody(EFI_HANDLE Image, EFI_SYSTEM_TABLE *) {
  Record(Image, "front");
  return EFI_SUCCESS;
}

// Wraps a test function in a PE image that jumps to its address. The image is good only in this
// process, since the address is fixed when it is built.
std::vector<uint8_t> ImageOf(EFI_STATUS(EFIAPI *Body)(EFI_HANDLE, EFI_SYSTEM_TABLE *)) {
  return testimage::Build(testimage::JumpsTo(reinterpret_cast<const void *>(Body)));
}

// The path names the shell volume by its vendor node and then the file, so it resolves only once
// AddShellVolume has made a handle with that node.
dp::Bytes ShellVolumeFile(std::u16string_view Name) {
  return dp::Path({dp::VendorHardware(kShellVolumeGuid), dp::FilePath(Name)});
}

class BootManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record is global, so what an earlier test's images left must be cleared.
    gSeen = Seen{};
    TrapsInstall({});
    ServicesOptions Options;
    Options.VirtualClock = true;
    EFI_SYSTEM_TABLE *St = ServicesInit(Options);
    ASSERT_NE(St, nullptr);
    ImageServicesInstall(St);
    TextServicesInstall();
    // The process id keeps test processes running side by side out of each other's folder.
    mFolder = std::filesystem::temp_directory_path() / ("kapu-boot-" + std::to_string(getpid()));
    std::filesystem::create_directories(mFolder);
    std::string Error;
    // The files have to be there before a test adds the folder as a volume or packs front.efi into
    // one.
    ASSERT_TRUE(kapu::tools::WriteFileBytes(mFolder / "Shell.efi", ImageOf(ShellBody), Error)) << Error;
    ASSERT_TRUE(kapu::tools::WriteFileBytes(mFolder / "Other.efi", ImageOf(OtherBody), Error)) << Error;
    ASSERT_TRUE(kapu::tools::WriteFileBytes(mFolder / "front.efi", ImageOf(FrontBody), Error)) << Error;
    DebugLogOpen("");
  }
  // Takes things down in the reverse of the order they came up, with the storage and firmware
  // volumes first because they rest on the services. The folder goes last, when no volume is using
  // it.
  void TearDown() override {
    StorageShutdown();
    FirmwareVolumesShutdown();
    TextServicesShutdown();
    ImageServicesShutdown();
    ServicesShutdown();
    TrapsUninstall();
    std::filesystem::remove_all(mFolder);
  }

  // Stores the option as the variable Boot#### for its number. It does not touch BootOrder, so the
  // option is considered only if a test also names it there or in BootNext.
  static void SetOption(UINT16 Number, UINT32 Attributes, const std::u16string &Description, const dp::Bytes &Path,
                        std::vector<uint8_t> Data = {}) {
    boot::LOAD_OPTION Option{Attributes, Description, Path, std::move(Data)};
    ASSERT_EQ(boot::WriteGlobalVariable(boot::BootOptionName(Number), boot::kBootVariableAttributes,
                                        SerializeLoadOption(Option)),
              EFI_SUCCESS);
  }
  static void SetOrder(const std::vector<UINT16> &Numbers) {
    ASSERT_EQ(boot::WriteGlobalVariable(u"BootOrder", boot::kBootVariableAttributes, boot::BootOrderBytes(Numbers)),
              EFI_SUCCESS);
  }
  // BootNext is one 16-bit number, so a list of one gives the right two bytes.
  static void SetNext(UINT16 Number) {
    ASSERT_EQ(boot::WriteGlobalVariable(u"BootNext", boot::kBootVariableAttributes, boot::BootOrderBytes({Number})),
              EFI_SUCCESS);
  }
  // Looks for the text anywhere in the log, so part of a message is enough.
  static bool Logged(const std::string &Line) { return DebugLogText().find(Line) != std::string::npos; }

  std::filesystem::path mFolder;
};

TEST_F(BootManagerTest, AddsTheShellOptionOnlyWithoutABootOrder) {
  ASSERT_EQ(AddDefaultBootOption(), EFI_SUCCESS);
  std::u16string Name = u"Boot0000";
  UINT32 Attributes = 0;
  UINTN Size = 0;
  // A size of zero with no buffer fetches the attributes alone, and the call reports that the data
  // did not fit.
  ASSERT_EQ(RuntimeServices()->GetVariable(Name.data(), &gEfiGlobalVariableGuid, &Attributes, &Size, nullptr),
            EFI_BUFFER_TOO_SMALL);
  // 7 is non-volatile, boot-service and runtime access together.
  EXPECT_EQ(Attributes, 7u);
  std::optional<std::vector<uint8_t>> Bytes = boot::ReadGlobalVariable(Name);
  ASSERT_TRUE(Bytes);
  boot::LOAD_OPTION Option;
  std::string Why;
  ASSERT_TRUE(boot::ParseLoadOption(Bytes->data(), Bytes->size(), Option, Why)) << Why;
  EXPECT_EQ(Option.Attributes, LOAD_OPTION_ACTIVE);
  EXPECT_EQ(Option.Description, u"Kapu Shell");
  EXPECT_EQ(Option.FilePathList, ShellVolumeFile(u"\\Shell.efi"));
  EXPECT_TRUE(Option.OptionalData.empty());
  // Two zero bytes are one 16-bit entry, the number of Boot0000.
  EXPECT_EQ(boot::ReadGlobalVariable(u"BootOrder"), (std::vector<uint8_t>{0, 0}));

  // A BootOrder of the user's own stays as it is, even one naming no Boot0000.
  std::u16string Zero = u"Boot0000";
  // Setting a variable with no data deletes it, so a Boot0000 found afterwards could only come
  // from the second call.
  RuntimeServices()->SetVariable(Zero.data(), &gEfiGlobalVariableGuid, 0, 0, nullptr);
  SetOrder({5});
  ASSERT_EQ(AddDefaultBootOption(), EFI_SUCCESS);
  EXPECT_FALSE(boot::ReadGlobalVariable(u"Boot0000"));
  // The number 5 in little-endian order, just as SetOrder wrote it.
  EXPECT_EQ(boot::ReadGlobalVariable(u"BootOrder"), (std::vector<uint8_t>{5, 0}));
}

TEST_F(BootManagerTest, TheShellVolumeIsReadOnly) {
  EFI_HANDLE Volume = AddShellVolume(mFolder.string());
  ASSERT_NE(Volume, nullptr);
  // The volume must be reachable by the same vendor path the boot options use.
  EXPECT_EQ(HandleWithPath(dp::Path({dp::VendorHardware(kShellVolumeGuid)})), Volume);
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
  ASSERT_EQ(BootServices()->HandleProtocol(Volume, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&Fs)),
            EFI_SUCCESS);
  EFI_FILE_PROTOCOL *Root = nullptr;
  ASSERT_EQ(Fs->OpenVolume(Fs, &Root), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *File = nullptr;
  std::u16string Shell = u"Shell.efi", Fresh = u"new.txt";
  ASSERT_EQ(Root->Open(Root, &File, Shell.data(), EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  UINT8 Byte = 0;
  UINTN One = 1;
  EXPECT_EQ(File->Read(File, &One, &Byte), EFI_SUCCESS);
  // A PE file starts with the letters MZ, so this proves that the real file was read.
  EXPECT_EQ(Byte, 'M');
  // Read and Write pass the byte count back through this variable, so it is set again before each
  // use.
  One = 1;
  EXPECT_EQ(File->Write(File, &One, &Byte), EFI_ACCESS_DENIED);
  // Delete closes the handle even when the file stays, so File must not be used after this.
  EXPECT_EQ(File->Delete(File), EFI_WARN_DELETE_FAILURE);
  EFI_FILE_PROTOCOL *Other = nullptr;
  EXPECT_EQ(Root->Open(Root, &Other, Shell.data(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0), EFI_WRITE_PROTECTED);
  // Creating a file is refused as well, not only opening an existing one for writing.
  EXPECT_EQ(Root->Open(Root, &Other, Fresh.data(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0),
            EFI_WRITE_PROTECTED);
  // 64-bit elements give 512 bytes with the alignment the info structure needs.
  std::vector<uint64_t> Info(64);
  UINTN InfoSize = Info.size() * 8;
  ASSERT_EQ(Root->GetInfo(Root, &gEfiFileSystemInfoGuid, &InfoSize, Info.data()), EFI_SUCCESS);
  EXPECT_TRUE(reinterpret_cast<EFI_FILE_SYSTEM_INFO *>(Info.data())->ReadOnly);
  // InfoSize now holds the size GetInfo returned, so the same information is written back
  // unchanged and only the write protection can refuse it.
  EXPECT_EQ(Root->SetInfo(Root, &gEfiFileSystemInfoGuid, InfoSize, Info.data()), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Root->Delete(Root), EFI_WARN_DELETE_FAILURE);
  // The host folder is checked too, since a refusal in the return status alone would not prove
  // that the files were left alone.
  EXPECT_TRUE(std::filesystem::exists(mFolder / "Shell.efi"));
  EXPECT_FALSE(std::filesystem::exists(mFolder / "new.txt"));
}

TEST_F(BootManagerTest, BootsTheFirstActiveOrderedOptionThatLoads) {
  ASSERT_NE(AddShellVolume(mFolder.string()), nullptr);
  SetOption(1, LOAD_OPTION_ACTIVE, u"Missing", ShellVolumeFile(u"\\Missing.efi"));
  SetOption(2, 0, u"Inactive", ShellVolumeFile(u"\\Other.efi"));
  SetOption(3, LOAD_OPTION_ACTIVE, u"Damaged", {0x04, 0x04, 0x02, 0x00});  // a node of length 2
  // The data is the UTF-16 text "hi" with its terminator, six bytes that must reach the image
  // unchanged.
  SetOption(4, LOAD_OPTION_ACTIVE, u"Shell with data", ShellVolumeFile(u"\\Shell.efi"), {'h', 0, 'i', 0, 0, 0});
  SetOption(5, LOAD_OPTION_ACTIVE, u"Never reached", ShellVolumeFile(u"\\Other.efi"));
  SetOption(6, LOAD_OPTION_ACTIVE | LOAD_OPTION_CATEGORY_APP, u"Application", ShellVolumeFile(u"\\Other.efi"));
  // Each entry before 4 fails in its own way: 1 has no file, 9 has no variable, 2 is inactive, 3
  // has a bad path and 6 is an application. Option 5 comes after the one that works.
  SetOrder({1, 9, 2, 3, 6, 4, 5});

  const BOOT_OUTCOME Outcome = BootTheBootOptions();
  EXPECT_TRUE(Outcome.Started);
  EXPECT_EQ(Outcome.Status, EFI_SUCCESS);
  EXPECT_EQ(Outcome.ImageName, "Shell.efi");
  EXPECT_EQ(gSeen.Started, (std::vector<std::string>{"shell"}));
  // BootCurrent names the option that ran, 4, and not its place in the order.
  EXPECT_EQ(gSeen.BootCurrent, (std::vector<uint8_t>{4, 0}));
  EXPECT_EQ(gSeen.LoadOptions, (std::vector<uint8_t>{'h', 0, 'i', 0, 0, 0}));
  EXPECT_TRUE(Logged("kapu-host: cannot load Boot0001 (Missing): EFI_NOT_FOUND"));
  EXPECT_TRUE(Logged("kapu-host: Boot0009 does not exist"));
  EXPECT_TRUE(Logged("kapu-host: Boot0002 (Inactive) is not active"));
  EXPECT_TRUE(Logged("kapu-host: Boot0003 is not a load option"));
  // The category is a bit field inside the attributes; the application flag 0x100 shifted down by
  // eight bits gives 0x1.
  EXPECT_TRUE(Logged("kapu-host: Boot0006 (Application) is not a boot option (its category is 0x1)"));
  EXPECT_TRUE(Logged("kapu-host: booting Boot0004 (Shell with data)"));
  // The shell returned success, so the boot ended there and option 5 was not even mentioned.
  EXPECT_FALSE(Logged("Boot0005"));
}

TEST_F(BootManagerTest, BootNextIsDeletedBeforeItIsTriedAndWinsOverBootOrder) {
  ASSERT_NE(AddShellVolume(mFolder.string()), nullptr);
  SetOption(1, LOAD_OPTION_ACTIVE, u"Missing", ShellVolumeFile(u"\\Missing.efi"));
  SetOption(2, LOAD_OPTION_ACTIVE, u"Shell", ShellVolumeFile(u"\\Shell.efi"));
  // The option is inactive and missing from BootOrder, so only BootNext can start it.
  SetOption(3, 0, u"Other", ShellVolumeFile(u"\\Other.efi"));
  SetOrder({2});

  // A BootNext that loads runs (inactive or not) and its status ends the boot.
  SetNext(3);
  BOOT_OUTCOME Outcome = BootTheBootOptions();
  EXPECT_TRUE(Outcome.Started);
  EXPECT_EQ(Outcome.Status, EFI_ABORTED);
  // The image returned EFI_ABORTED, yet the shell from BootOrder did not follow: once an image has
  // started, its status is the outcome.
  EXPECT_EQ(gSeen.Started, (std::vector<std::string>{"other"}));
  EXPECT_EQ(gSeen.BootCurrent, (std::vector<uint8_t>{3, 0}));
  // Read while the image ran, this shows that BootNext went before the start and not after it, so
  // an image that hangs is not tried again on the next boot.
  EXPECT_FALSE(gSeen.BootNextWhileRunning);
  EXPECT_FALSE(boot::ReadGlobalVariable(u"BootNext"));

  // One that fails to load is gone all the same, and BootOrder follows.
  gSeen = Seen{};
  SetNext(1);
  Outcome = BootTheBootOptions();
  EXPECT_TRUE(Outcome.Started);
  EXPECT_EQ(gSeen.Started, (std::vector<std::string>{"shell"}));
  EXPECT_EQ(gSeen.BootCurrent, (std::vector<uint8_t>{2, 0}));
  EXPECT_FALSE(boot::ReadGlobalVariable(u"BootNext"));
  EXPECT_TRUE(Logged("kapu-host: cannot load Boot0001 (Missing)"));

  // Not an option number: deleted, logged, BootOrder follows.
  gSeen = Seen{};
  // Three bytes cannot be a 16-bit option number.
  ASSERT_EQ(boot::WriteGlobalVariable(u"BootNext", boot::kBootVariableAttributes, {1, 0, 0}), EFI_SUCCESS);
  Outcome = BootTheBootOptions();
  EXPECT_EQ(gSeen.Started, (std::vector<std::string>{"shell"}));
  EXPECT_FALSE(boot::ReadGlobalVariable(u"BootNext"));
  EXPECT_TRUE(Logged("kapu-host: BootNext is not an option number (3 bytes)"));
}

TEST_F(BootManagerTest, NothingStartsWhenNoOptionLoads) {
  ASSERT_NE(AddShellVolume(mFolder.string()), nullptr);
  EXPECT_FALSE(BootTheBootOptions().Started);  // no BootOrder at all
  SetOption(1, LOAD_OPTION_ACTIVE, u"Missing", ShellVolumeFile(u"\\Missing.efi"));
  // Option 1 points at a file that is not there and option 2 has no variable, so both BootNext and
  // BootOrder come to nothing.
  SetOrder({1, 2});
  SetNext(2);
  const BOOT_OUTCOME Outcome = BootTheBootOptions();
  EXPECT_FALSE(Outcome.Started);
  EXPECT_TRUE(gSeen.Started.empty());
  // BootCurrent must not be left naming an option that never ran.
  EXPECT_FALSE(boot::ReadGlobalVariable(u"BootCurrent"));
}

TEST_F(BootManagerTest, StartsBootFrontFromTheVolumeThatHoldsIt) {
  // No volume has been added yet, so the first call covers the case where the file is missing.
  EXPECT_FALSE(StartBootFront());
  EXPECT_TRUE(Logged("kapu-host: no BootFront in the firmware volumes"));

  // Both volumes pack the same front.efi from the test folder under different file GUIDs, and only
  // the one in FRONT is the GUID StartBootFront asks for. The lookup therefore has to go by GUID,
  // as neither the host file's name nor its contents tell the two apart.
  const std::string Description = R"(
volume OTHER
  fv-name 1A2B3C4D-0000-4000-8000-000000000001
  file application 0F0E0D0C-0000-4000-8000-000000000002 front.efi
volume FRONT
  fv-name 1A2B3C4D-0000-4000-8000-000000000003
  file application 462CAA21-7614-4503-836E-8AB6F4662331 front.efi
    ui "BootFront"
)";
  kapu::tools::FvDescription Parsed;
  std::string Error;
  ASSERT_TRUE(kapu::tools::ParseFvDescription(Description, "boot.fvd", mFolder, {}, Parsed, Error)) << Error;
  // One description yields both volumes; the name picks which one is built and added.
  for (const char *Name : {"OTHER", "FRONT"}) {
    kapu::tools::FvBuildResult Built;
    ASSERT_TRUE(kapu::tools::BuildFvOutput(Parsed, Name, Built, Error)) << Error;
    ASSERT_NE(AddFirmwareVolume(Built.Image, Name, Error), nullptr) << Error;
  }
  EXPECT_TRUE(StartBootFront());
  EXPECT_EQ(gSeen.Started, (std::vector<std::string>{"front"}));
}

}  // namespace
}  // namespace kapuhost
