// Booting options under kapu-host in-process: real PE images on folder volumes whose bodies are
// test functions, so the test sees what a started image sees (BootCurrent, its load options),
// the status codes in the log and what stays behind in the variable store.
#include <filesystem>
#include <optional>

#include "Protocol/LoadedImage.h"
#include "library/bootmanager/BootManagerTestSupport.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/forms/HostForms.h"
#include "platform/host/fv/HostFv.h"
#include "platform/host/loader/HostLoader.h"
#include "platform/host/loader/TestImageBuilder.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/traps/HostTraps.h"
#include "tools/fv/FvBuilder.h"
#include "tools/fv/FvDescription.h"

// The AddressSanitizer runtime calls this by its exact C name at startup. The options leave
// SIGSEGV to the program's own handler instead of the sanitizer's.
extern "C" const char *__asan_default_options() { return "handle_segv=0:allow_user_segv_handler=1"; }

namespace {

using namespace bmtest;

// What ImageBody recorded during its last run; Starts adds up over all runs of one test.
// BootCurrent is optional so that a missing variable differs from an empty one.
struct Seen {
  int Starts = 0;
  std::optional<Bytes> BootCurrent;
  Bytes LoadOptions;
} gSeen;

// The status the next started image returns; a test sets it before booting.
EFI_STATUS gReturn = EFI_SUCCESS;

// The body of every test image. It records the variable and the load options while the image runs,
// since BootCurrent may be gone once control returns to the library.
EFI_STATUS EFIAPI ImageBody(EFI_HANDLE Image, EFI_SYSTEM_TABLE *) {
  gSeen.Starts++;
  gSeen.BootCurrent = ReadVariable(u"BootCurrent");
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
  const auto *Options = (const uint8_t *)Loaded->LoadOptions;
  // Copies the bytes rather than keeping the pointer into the loaded image's data. A null pointer
  // gives an empty range, whatever size goes with it.
  gSeen.LoadOptions.assign(Options, Options + (Options == nullptr ? 0 : Loaded->LoadOptionsSize));
  return gReturn;
}

// Builds an image whose code jumps to ImageBody at its address in this process, so the bytes work
// only in the run that made them.
std::string ImageBytes() {
  std::vector<uint8_t> Image = kapuhost::testimage::Build(kapuhost::testimage::JumpsTo((const void *)ImageBody));
  return std::string(Image.begin(), Image.end());
}

// The size includes the end node, which FileOn in the firmware test relies on when it cuts that
// node off.
Bytes PathBytesOf(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return Bytes((const uint8_t *)Path, (const uint8_t *)Path + DevicePathSize(Path));
}

// Each test gets its own host bed with image loading, forms and platform protocols, plus a SATA
// volume that holds one startable image and one text file.
class BootOptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These globals outlive a fixture, so counts and statuses from an earlier test have to be
    // cleared.
    gSeen = Seen{};
    gReturn = EFI_SUCCESS;
    kapuhost::TrapsInstall({});
    Bed.emplace(kapuhost::testing::HostBedOptions{.Console = true});
    kapuhost::ImageServicesInstall(gST);
    gImageHandle = kapuhost::PlatformImageHandle();  // the parent of what the library loads
    kapuhost::FormsInstall();
    ASSERT_EQ(kapuhost::PlatformProtocolsInstall(), EFI_SUCCESS);
    DxeLibForgetProtocols();
    // App names this file on the volume added below.
    Folder.Write("app.efi", ImageBytes());
    Folder.Write("notes.txt", "not an image");
    ASSERT_NE(Folder.AddVolumeAt("", Disk), nullptr);
    kapuhost::DebugLogOpen("");
  }
  void TearDown() override {
    DxeLibForgetProtocols();
    kapuhost::testing::ExpectNoAssertions();
    kapuhost::FormsShutdown();
    // Firmware volumes are added by a single test, but are shut down here for all of them.
    kapuhost::FirmwareVolumesShutdown();
    kapuhost::ImageServicesShutdown();
    // The bed goes after the services built on it, and the traps, installed first, go last.
    Bed.reset();
    kapuhost::TrapsUninstall();
  }

  // A record as the boot manager page would hold it.
  BM_LOAD_OPTION Option(UINT64 Number, const std::u16string &Description, const Bytes &Path, const Bytes &Data = {}) {
    BM_LOAD_OPTION Result;
    // Empty data is passed as null with size 0. The caller owns the record and must release it
    // with FreeLoadOption.
    EXPECT_EQ(InitializeLoadOption(&Result, Number, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE, Description.c_str(),
                                   AsPath(Path), Data.empty() ? nullptr : Data.data(), (UINT32)Data.size()),
              EFI_SUCCESS);
    return Result;
  }
  static bool Logged(const std::string &Text) { return kapuhost::DebugLogText().find(Text) != std::string::npos; }

  // Optional, so that SetUp and TearDown decide when the bed exists; as a plain member it would be
  // built before the traps are installed.
  std::optional<kapuhost::testing::HostBed> Bed;
  kapuhost::testing::HostFolder Folder{"bm-boot"};
  std::u16string Disk = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)";
  // Initialised from Disk, so it must stay declared after it.
  Bytes App = PathOf(Disk + u"/\\app.efi");
};

// Follows one option through the whole boot: number, load options, log text, status codes, and the
// removal of BootCurrent afterwards.
TEST_F(BootOptionTest, AnOrderedOptionBootsUnderItsNumberWithItsData) {
  // The zero is part of the data, so the image must receive all three bytes and not text cut at a
  // terminator.
  const Bytes Data = {'-', 'v', 0};
  ASSERT_EQ(WriteVariable(u"Boot0003", LoadOptionBytes(1, u"Kapu App", App, Data)), EFI_SUCCESS);
  ASSERT_EQ(WriteVariable(u"BootOrder", Order({3})), EFI_SUCCESS);
  BM_LOAD_OPTION Boot = Option(3, u"Kapu App", App, Data);
  BootLoadOption(&Boot);
  EXPECT_EQ(Boot.Status, EFI_SUCCESS);
  EXPECT_EQ(gSeen.Starts, 1);
  EXPECT_EQ(gSeen.BootCurrent, Order({3}));
  EXPECT_EQ(gSeen.LoadOptions, Data);
  // The variable existed while the image ran, as the recorded copy shows, and is removed after it
  // returns.
  EXPECT_FALSE(ReadVariable(u"BootCurrent").has_value());
  EXPECT_TRUE(Logged("[Bds]Booting Kapu App\r\n"));
  EXPECT_TRUE(Logged("Image Return Status = Success"));
  // Ready to boot, load, start, in that order.
  size_t Ready = kapuhost::DebugLogText().find("status code 00000001 03051001");
  size_t Load = kapuhost::DebugLogText().find("status code 00000001 03058000");
  size_t Start = kapuhost::DebugLogText().find("status code 00000001 03058001");
  // Only Start needs this check. find returns the largest size_t for missing text, so a missing
  // Ready or Load already fails one of the comparisons below.
  ASSERT_NE(Start, std::string::npos);
  EXPECT_LT(Ready, Load);
  EXPECT_LT(Load, Start);
  FreeLoadOption(&Boot);
}

TEST_F(BootOptionTest, OptionsWithoutAVariableFindTheirNumber) {
  // Occupies number 0 with another path and description, so it must not be taken for the equal
  // option.
  ASSERT_EQ(WriteVariable(u"Boot0000", LoadOptionBytes(1, u"Other", PathOf(Disk + u"/\\x.efi"))), EFI_SUCCESS);
  ASSERT_EQ(WriteVariable(u"Boot0005", LoadOptionBytes(1, u"Kapu App", App)), EFI_SUCCESS);
  ASSERT_EQ(WriteVariable(u"Boot0001", LoadOptionBytes(1, u"Left behind", App)), EFI_SUCCESS);  // outside the order
  ASSERT_EQ(WriteVariable(u"BootOrder", Order({0, 5})), EFI_SUCCESS);

  // An equal option in BootOrder lends its number.
  BM_LOAD_OPTION Equal = Option(LOAD_OPTION_NUMBER_UNASSIGNED, u"Kapu App", App);
  BootLoadOption(&Equal);
  EXPECT_EQ(Equal.Status, EFI_SUCCESS);
  EXPECT_EQ(gSeen.BootCurrent, Order({5}));

  // Equal to none: a temporary Boot#### under the lowest number nothing uses, left behind and
  // not ordered; the option left outside the order is not overwritten.
  BM_LOAD_OPTION Fresh = Option(LOAD_OPTION_NUMBER_UNASSIGNED, u"Once", App);
  BootLoadOption(&Fresh);
  EXPECT_EQ(Fresh.Status, EFI_SUCCESS);
  // Numbers 0 and 5 are ordered and 1 exists outside the order, which leaves 2 as the lowest free
  // one.
  EXPECT_EQ(gSeen.BootCurrent, Order({2}));
  // The number is used for the boot only; the caller's record still counts as unassigned.
  EXPECT_EQ(Fresh.OptionNumber, LOAD_OPTION_NUMBER_UNASSIGNED);
  EXPECT_EQ(ReadVariable(u"Boot0002"), LoadOptionBytes(1, u"Once", App));
  EXPECT_EQ(ReadVariable(u"Boot0001"), LoadOptionBytes(1, u"Left behind", App));
  EXPECT_EQ(ReadVariable(u"BootOrder"), Order({0, 5}));
  FreeLoadOption(&Equal);
  FreeLoadOption(&Fresh);
}

// Failures before the image starts give one status code, an error returned by the image another.
// The text file ends as EFI_NOT_FOUND too, just like a missing file.
TEST_F(BootOptionTest, FailuresEndInTheStatusAndTheirCodes) {
  struct Case {
    const char *What;
    Bytes Path;
    EFI_STATUS Returned;
    EFI_STATUS Expected;
    const char *Code;
    // True where nothing was started: BootCurrent is then left set. After an image has run it is
    // removed, even if the image failed.
    bool BootCurrentStays;
  } Cases[] = {
      {"missing file", PathOf(Disk + u"/\\none.efi"), EFI_SUCCESS, EFI_NOT_FOUND, "40000002 03051002", true},
      {"not an image", PathOf(Disk + u"/\\notes.txt"), EFI_SUCCESS, EFI_NOT_FOUND, "40000002 03051002", true},
      {"image returns an error", App, EFI_ABORTED, EFI_ABORTED, "40000002 03051003", false},
  };
  for (const Case &Each : Cases) {
    // A size of 0 deletes the variable. The first two cases leave it behind, which would spoil the
    // check in the case after them.
    gRT->SetVariable((CHAR16 *)u"BootCurrent", &gEfiGlobalVariableGuid, 0, 0, nullptr);
    // Starts a new log for each case; the first two expect the same code, so an old line could
    // satisfy the second.
    kapuhost::DebugLogOpen("");
    gReturn = Each.Returned;
    BM_LOAD_OPTION Boot = Option(LOAD_OPTION_NUMBER_UNASSIGNED, u"Broken", Each.Path);
    BootLoadOption(&Boot);
    EXPECT_EQ(Boot.Status, Each.Expected) << Each.What;
    EXPECT_TRUE(Logged(std::string("status code ") + Each.Code)) << Each.What << kapuhost::DebugLogText();
    EXPECT_EQ(ReadVariable(u"BootCurrent").has_value(), Each.BootCurrentStays) << Each.What;
    FreeLoadOption(&Boot);
  }
  BM_LOAD_OPTION Driver = Option(1, u"x", App);
  // Turns a valid boot option into a driver option, so the type is the only reason for the
  // refusal.
  Driver.OptionType = LoadOptionTypeDriver;
  BootLoadOption(&Driver);
  EXPECT_EQ(Driver.Status, EFI_INVALID_PARAMETER);
  FreeLoadOption(&Driver);
}

// The GUID tells the boot manager who made the option and is no argument for the image, so the
// started image must see no load options.
TEST_F(BootOptionTest, AutoCreatedMarkerIsNotHandedToTheImage) {
  Bytes Marker((const uint8_t *)&gAutoCreatedBootOptionGuid, (const uint8_t *)&gAutoCreatedBootOptionGuid + 16);
  BM_LOAD_OPTION Boot = Option(LOAD_OPTION_NUMBER_UNASSIGNED, u"UEFI Hard Drive", App, Marker);
  BootLoadOption(&Boot);
  EXPECT_EQ(Boot.Status, EFI_SUCCESS);
  EXPECT_TRUE(gSeen.LoadOptions.empty());
  FreeLoadOption(&Boot);
}

TEST_F(BootOptionTest, AFileNameAloneIsLookedForOnEveryVolume) {
  // The first volume's \boot.efi is not an image: the next volume's is started.
  kapuhost::testing::HostFolder First("bm-boot-first"), Second("bm-boot-second");
  First.Write("boot.efi", "text");
  Second.Write("boot.efi", ImageBytes());
  ASSERT_NE(First.AddVolumeAt("", u"PciRoot(0x0)/Pci(0x2,0x0)"), nullptr);
  ASSERT_NE(Second.AddVolumeAt("", u"PciRoot(0x0)/Pci(0x3,0x0)"), nullptr);
  // The path has no device part, so the library has to find a volume for it.
  BM_LOAD_OPTION Boot = Option(LOAD_OPTION_NUMBER_UNASSIGNED, u"Anywhere", PathOf(u"\\boot.efi"));
  BootLoadOption(&Boot);
  EXPECT_EQ(Boot.Status, EFI_SUCCESS);
  // One start shows that the search went past the text file without counting it as a boot.
  EXPECT_EQ(gSeen.Starts, 1);
  EXPECT_TRUE(Logged("[Bds] Expand \\boot.efi -> PciRoot(0x0)/Pci(0x3,0x0)/\\boot.efi\r\n"))
      << kapuhost::DebugLogText();
  FreeLoadOption(&Boot);
}

// A volume holding this application (the boot manager menu) and another application.
EFI_HANDLE AddVolumeOfApplications(const std::filesystem::path &Folder) {
  const std::string Description = R"(
volume APPS
  fv-name 1A2B3C4D-0000-4000-8000-0000000000AA
  file application 462CAA21-7614-4503-836E-8AB6F4662331 app.efi
  file application 0F0E0D0C-0000-4000-8000-000000000002 app.efi
)";
  kapu::tools::FvDescription Parsed;
  kapu::tools::FvBuildResult Built;
  std::string Error;
  // The build runs only after a successful parse, so Error belongs to the step that failed.
  if (!kapu::tools::ParseFvDescription(Description, "apps.fvd", Folder.string(), {}, Parsed, Error) ||
      !kapu::tools::BuildFvOutput(Parsed, "APPS", Built, Error)) {
    ADD_FAILURE() << Error;
    return nullptr;
  }
  return kapuhost::AddFirmwareVolume(Built.Image, "APPS", Error);
}

// Boots the menu first, then an ordinary application from the same volume, and compares the status
// codes each leaves in the log.
TEST_F(BootOptionTest, FirmwareFilesBootAndTheMenuSkipsReadyToBoot) {
  EFI_HANDLE Volume = AddVolumeOfApplications(Folder.Path);
  ASSERT_NE(Volume, nullptr);
  Bytes VolumePath = PathBytesOf(DevicePathOfHandle(Volume));
  auto FileOn = [](const Bytes &Base, const std::u16string &Guid) {
    // Drops the end node of Base; the node appended below brings its own, so the joined path ends
    // exactly once.
    Bytes Path(Base.begin(), Base.end() - END_DEVICE_PATH_LENGTH);
    Bytes Node = PathOf(u"FvFile(" + Guid + u")");
    Path.insert(Path.end(), Node.begin(), Node.end());
    return Path;
  };
  Bytes Menu = FileOn(VolumePath, u"462CAA21-7614-4503-836E-8AB6F4662331");
  EXPECT_TRUE(IsBootManagerMenuPath(AsPath(Menu)));
  BM_LOAD_OPTION Boot = Option(LOAD_OPTION_NUMBER_UNASSIGNED, u"Boot Manager Menu", Menu);
  BootLoadOption(&Boot);
  EXPECT_EQ(Boot.Status, EFI_SUCCESS);
  EXPECT_EQ(gSeen.Starts, 1);
  EXPECT_TRUE(Logged("[Bds] Booting Boot Manager Menu.\r\n"));
  // Has to be checked before the second boot, which writes this code into the same log.
  EXPECT_FALSE(Logged("03051001"));  // no ready-to-boot
  FreeLoadOption(&Boot);

  // A memory-mapped path to a firmware file is bound to the volume that holds it.
  Bytes Other = FileOn(PathOf(u"MemoryMapped(0xB,0xFF000000,0xFFFFFFFF)"), u"0F0E0D0C-0000-4000-8000-000000000002");
  // Same volume but another file GUID: being an application in firmware does not make it the menu.
  EXPECT_FALSE(IsBootManagerMenuPath(AsPath(Other)));
  EFI_DEVICE_PATH_PROTOCOL *Full = ExpandBootDevicePath(AsPath(Other), nullptr);
  ASSERT_NE(Full, nullptr);
  // The memory-mapped node is replaced by the volume's own path, while the file node stays the
  // same.
  EXPECT_EQ(PathBytesOf(Full), FileOn(VolumePath, u"0F0E0D0C-0000-4000-8000-000000000002"));
  PoolFree(Full);
  BM_LOAD_OPTION Mapped = Option(LOAD_OPTION_NUMBER_UNASSIGNED, u"Other", Other);
  BootLoadOption(&Mapped);
  EXPECT_EQ(Mapped.Status, EFI_SUCCESS);
  // The count includes the menu's start above.
  EXPECT_EQ(gSeen.Starts, 2);
  EXPECT_TRUE(Logged("03051001"));
  FreeLoadOption(&Mapped);
  // A file no volume holds gives nothing.
  Bytes Missing = FileOn(PathOf(u"MemoryMapped(0xB,0xFF000000,0xFFFFFFFF)"), u"0F0E0D0C-0000-4000-8000-0000000000FF");
  // No volume holds this GUID, so the result is null and there is nothing to free.
  EXPECT_EQ(ExpandBootDevicePath(AsPath(Missing), nullptr), nullptr);
}

}  // namespace
