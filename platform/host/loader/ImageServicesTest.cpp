// LoadImage, StartImage, Exit and UnloadImage against the kapu-host boot services. Image bodies
// are test functions reached through a jump in a real mapped image, so they run on the image's
// own stack with the UEFI calling convention.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Protocol/DevicePath.h"
#include "Protocol/Hii.h"
#include "Protocol/LoadedImage.h"
#include "library/testing/TestSupport.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/hii/HostHii.h"
#include "platform/host/loader/HostLoader.h"
#include "platform/host/loader/TestImageBuilder.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/text/HostText.h"
#include "platform/host/traps/HostTraps.h"

// Runs small PE images through the boot services and checks the statuses, protocols and memory
// accounting around them. A test builds image bytes in memory, loads them, usually under the
// platform image, and starts them; an image made by BodyImage jumps into a C++ function of this
// process, which records what it saw in one shared global for the test to check afterwards. The
// fixture resets that global, then brings traps, services and image services up in that order and
// down in reverse. Address sanitizer is told to leave SIGSEGV alone, so that the program's own
// handler can receive it.
extern "C" const char *__asan_default_options() { return "handle_segv=0:allow_user_segv_handler=1"; }

namespace kapuhost {
namespace {

// Set by SetUp, and set again by a test that restarts the services. Unload callbacks are handed no
// system table, so they reach the boot services through this pointer.
EFI_BOOT_SERVICES *gTestBs = nullptr;

// What the bodies saw, reset by each test.
struct Observed {
  EFI_HANDLE Image = nullptr;
  // Address of a local in ExitingBody, compared later with a local of the test to show that the
  // two ran on different stacks.
  uint64_t StackAddress = 0;
  std::u16string LoadOptions;
  // Starts as success although the test expects an error, so a body that never ran can't pass by
  // accident.
  EFI_STATUS ExitOfOther = EFI_SUCCESS;
  EFI_STATUS NestedStatus = EFI_SUCCESS;
  std::u16string NestedExitData;
  bool ReachedAfterExit = false;
  int Unloads = 0;
  // What CountingUnload will answer; a test changes it between two UnloadImage calls to make the
  // same driver first refuse and then agree.
  EFI_STATUS UnloadResult = EFI_SUCCESS;
  EFI_HANDLE Device = nullptr;  // carries gWidgetGuid for the opening bodies
  // Starts as an error, so that a test asserting success also proves that the body got as far as
  // its OpenProtocol call.
  EFI_STATUS OpenResult = EFI_NOT_STARTED;
  EFI_STATUS CloseInUnload = EFI_NOT_STARTED;
} gSeen;

// The image holds only a jump to the address of Body, not a copy of its code. The bytes therefore
// work only inside this process, and Body may use the globals here directly.
std::vector<uint8_t> BodyImage(EFI_IMAGE_ENTRY_POINT Body, uint16_t Subsystem = 10) {
  return testimage::Build(testimage::JumpsTo(reinterpret_cast<const void *>(Body), Subsystem));
}

// Returns null once the handle has lost its loaded image protocol, which the tests read as "the
// image is gone". Callers that dereference the result directly must know that the image is still
// loaded.
EFI_LOADED_IMAGE_PROTOCOL *LoadedImageOf(EFI_HANDLE Image) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (EFI_ERROR(gTestBs->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)))) {
    return nullptr;
  }
  return Loaded;
}

// Builds one file path node followed by an end node, with no device part in front. For
// u"Missing.efi" the node is 4 + (11 + 1) * 2 = 28 bytes, so its length bytes are 0x1C and 0x00,
// and the whole path takes 32 bytes.
std::vector<uint8_t> FileNodePath(const std::u16string &Name) {
  std::vector<uint8_t> Path;
  const size_t Length = 4 + (Name.size() + 1) * 2;
  Path.push_back(MEDIA_DEVICE_PATH);
  Path.push_back(MEDIA_FILEPATH_DP);
  Path.push_back(static_cast<uint8_t>(Length));
  // The length is stored low byte first and covers the 4-byte node header and the terminating null
  // character, but not the end node.
  Path.push_back(static_cast<uint8_t>(Length >> 8));
  const auto *Chars = reinterpret_cast<const uint8_t *>(Name.c_str());
  Path.insert(Path.end(), Chars, Chars + (Name.size() + 1) * 2);
  Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return Path;
}

// Loads from memory with the platform image as parent. Path is optional and only describes where
// the bytes came from; the const_cast is there because LoadImage takes a non-const source buffer.
EFI_STATUS Load(const std::vector<uint8_t> &File, EFI_HANDLE &Image, EFI_DEVICE_PATH_PROTOCOL *Path = nullptr) {
  return gTestBs->LoadImage(FALSE, PlatformImageHandle(), Path, const_cast<uint8_t *>(File.data()), File.size(),
                            &Image);
}

class ImageServicesTest : public ::testing::Test {
 protected:
  // The image services are installed into the system table that ServicesInit returns, so the
  // services must exist first. Clearing gSeen here also sets its Device back to null, which the
  // protocol test relies on to get a new handle.
  void SetUp() override {
    gSeen = Observed{};
    TrapsInstall({});
    ServicesOptions Options;
    Options.VirtualClock = true;
    EFI_SYSTEM_TABLE *St = ServicesInit(Options);
    ASSERT_NE(St, nullptr);
    ImageServicesInstall(St);
    gTestBs = St->BootServices;
  }
  void TearDown() override {
    ImageServicesShutdown();
    ServicesShutdown();
    TrapsUninstall();
  }
};

TEST_F(ImageServicesTest, ApplicationRunsAndIsUnloadedAfterItReturns) {
  const std::vector<uint8_t> File = testimage::Build(testimage::ReturnsFortyTwo());
  std::vector<uint8_t> Path = FileNodePath(u"\\Apps\\Answer.efi");
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Load(File, Image, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data())), EFI_SUCCESS);
  // The name is the last component of the file path, without its folders.
  EXPECT_EQ(ImageName(Image), "Answer.efi");
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = LoadedImageOf(Image);
  ASSERT_NE(Loaded, nullptr);
  EXPECT_EQ(Loaded->Revision, EFI_LOADED_IMAGE_PROTOCOL_REVISION);
  EXPECT_EQ(Loaded->ParentHandle, PlatformImageHandle());
  EXPECT_EQ(Loaded->SystemTable, SystemTable());
  // The path passed in has only a file node, so there is no device to resolve it to.
  EXPECT_EQ(Loaded->DeviceHandle, nullptr);
  ASSERT_NE(Loaded->FilePath, nullptr);
  // Compares the content including the end node, since Path.size() counts both nodes.
  EXPECT_EQ(std::memcmp(Loaded->FilePath, Path.data(), Path.size()), 0);
  EXPECT_NE(Loaded->ImageBase, nullptr);
  EXPECT_EQ(Loaded->ImageSize, 0x4000u);
  EXPECT_EQ(Loaded->ImageCodeType, EfiLoaderCode);
  EXPECT_EQ(Loaded->ImageDataType, EfiLoaderData);
  VOID *LoadedPath = nullptr;
  ASSERT_EQ(gTestBs->HandleProtocol(Image, &gEfiLoadedImageDevicePathProtocolGuid, &LoadedPath), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(LoadedPath, Path.data(), Path.size()), 0);

  // 42 has no error bit set, so it can only be the value the entry point returned, passed through
  // unchanged.
  EXPECT_EQ(gTestBs->StartImage(Image, nullptr, nullptr), static_cast<EFI_STATUS>(42));
  EXPECT_EQ(LoadedImageOf(Image), nullptr);
  // The handle died with the application's return, so a second unload is an invalid parameter and
  // not a success.
  EXPECT_EQ(gTestBs->UnloadImage(Image), EFI_INVALID_PARAMETER);
}

TEST_F(ImageServicesTest, SubsystemsGiveTheirMemoryTypesAndOthersAreRefused) {
  struct Case {
    uint16_t Subsystem;
    EFI_STATUS Status;
    EFI_MEMORY_TYPE Code, Data;
  };
  // The refused rows carry EfiReservedMemoryType only as filler; the memory types are compared
  // only after a successful load.
  const Case Cases[] = {
      {10, EFI_SUCCESS, EfiLoaderCode, EfiLoaderData},
      {11, EFI_SUCCESS, EfiBootServicesCode, EfiBootServicesData},
      {12, EFI_SUCCESS, EfiRuntimeServicesCode, EfiRuntimeServicesData},
      {3, EFI_UNSUPPORTED, EfiReservedMemoryType, EfiReservedMemoryType},
      {13, EFI_UNSUPPORTED, EfiReservedMemoryType, EfiReservedMemoryType},
  };
  for (const Case &Each : Cases) {
    testimage::Recipe Plan = testimage::ReturnsFortyTwo();
    Plan.Subsystem = Each.Subsystem;
    EFI_HANDLE Image = nullptr;
    ASSERT_EQ(Load(testimage::Build(Plan), Image), Each.Status) << Each.Subsystem;
    if (Each.Status == EFI_SUCCESS) {
      EXPECT_EQ(LoadedImageOf(Image)->ImageCodeType, Each.Code);
      EXPECT_EQ(LoadedImageOf(Image)->ImageDataType, Each.Data);
      EXPECT_EQ(gTestBs->UnloadImage(Image), EFI_SUCCESS);  // never started: just unloaded
    }
  }
}

TEST_F(ImageServicesTest, LoadImageRefusals) {
  const std::vector<uint8_t> Good = testimage::Build(testimage::ReturnsFortyTwo());
  EFI_HANDLE Image = nullptr;
  // With neither a path nor a source buffer there is nothing to load, which counts as not found
  // rather than as a bad parameter.
  EXPECT_EQ(gTestBs->LoadImage(FALSE, PlatformImageHandle(), nullptr, nullptr, 0, &Image), EFI_NOT_FOUND);
  EXPECT_EQ(gTestBs->LoadImage(FALSE, PlatformImageHandle(), nullptr, const_cast<uint8_t *>(Good.data()), Good.size(),
                               nullptr),
            EFI_INVALID_PARAMETER);
  // The address of a local stands in for a handle that the services never handed out, so the
  // parent check has to refuse it.
  int NotAnImage = 0;
  EXPECT_EQ(gTestBs->LoadImage(FALSE, &NotAnImage, nullptr, const_cast<uint8_t *>(Good.data()), Good.size(), &Image),
            EFI_INVALID_PARAMETER);
  // Cuts the file after 768 bytes. Damaged content gives EFI_LOAD_ERROR, while the well-formed
  // images below that need an unavailable feature give EFI_UNSUPPORTED.
  std::vector<uint8_t> Truncated(Good.begin(), Good.begin() + 0x300);
  EXPECT_EQ(Load(Truncated, Image), EFI_LOAD_ERROR);
  testimage::Recipe Arm = testimage::ReturnsFortyTwo();
  Arm.Machine = 0xAA64;
  EXPECT_EQ(Load(testimage::Build(Arm), Image), EFI_UNSUPPORTED);
  testimage::Recipe Imports = testimage::ReturnsFortyTwo();
  // Data directory 1 is the import table in the PE format; the entry gives its index, RVA and
  // size. An image that asks for imports is refused.
  Imports.Directories.push_back({1, 0x2000, 20});
  EXPECT_EQ(Load(testimage::Build(Imports), Image), EFI_UNSUPPORTED);
  // A path that leads to no file system.
  std::vector<uint8_t> Path = FileNodePath(u"Missing.efi");
  // A null source buffer forces the loader to read the file through the path.
  EXPECT_EQ(gTestBs->LoadImage(FALSE, PlatformImageHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()),
                               nullptr, 0, &Image),
            EFI_NOT_FOUND);
}

EFI_STATUS EFIAPI ExitingBody(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St) {
  // Volatile, so that the variable has a real address on the stack the body is running on.
  volatile int Local = 0;
  gSeen.Image = Image;
  gSeen.StackAddress = reinterpret_cast<uint64_t>(&Local);
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = LoadedImageOf(Image);
  if (Loaded->LoadOptions != nullptr) {
    // LoadOptionsSize is in bytes and includes the terminator. "Body.efi -x" is 11 characters, so
    // the size is 24 and 24 / 2 - 1 gives back 11.
    gSeen.LoadOptions.assign(static_cast<const char16_t *>(Loaded->LoadOptions), Loaded->LoadOptionsSize / 2 - 1);
  }
  // Exit is only for the running image.
  gSeen.ExitOfOther = St->BootServices->Exit(PlatformImageHandle(), EFI_SUCCESS, 0, nullptr);
  CHAR16 *Data = nullptr;
  // Exit data must come from the pool, because the caller of StartImage frees it with FreePool.
  // The three letters and their terminator take exactly 8 bytes.
  St->BootServices->AllocatePool(EfiLoaderData, 8, reinterpret_cast<VOID **>(&Data));
  std::memcpy(Data, u"bye", 8);
  // Control goes from here straight back to the StartImage call that started this image. The body
  // holds no local with a destructor at this point, so nothing depends on its normal return.
  St->BootServices->Exit(Image, EFI_ABORTED, 8, Data);
  // Runs only if Exit comes back, which the test treats as a failure.
  gSeen.ReachedAfterExit = true;
  return EFI_SUCCESS;
}

TEST_F(ImageServicesTest, ExitUnwindsToStartImageWithStatusAndExitData) {
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Load(BodyImage(ExitingBody), Image), EFI_SUCCESS);
  // LoadOptions is a plain pointer, so the text has to stay valid while the body reads it.
  static char16_t Options[] = u"Body.efi -x";
  LoadedImageOf(Image)->LoadOptions = Options;
  LoadedImageOf(Image)->LoadOptionsSize = sizeof Options;
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = nullptr;
  volatile int Here = 0;
  // The status is the one given to Exit, not the EFI_SUCCESS at the end of the body.
  EXPECT_EQ(gTestBs->StartImage(Image, &ExitDataSize, &ExitData), EFI_ABORTED);
  EXPECT_FALSE(gSeen.ReachedAfterExit);
  EXPECT_EQ(gSeen.Image, Image);
  EXPECT_EQ(gSeen.LoadOptions, u"Body.efi -x");
  EXPECT_EQ(gSeen.ExitOfOther, EFI_INVALID_PARAMETER);
  ASSERT_EQ(ExitDataSize, 8u);
  EXPECT_EQ(std::u16string(ExitData), u"bye");
  // Ownership of the exit data passed to this caller. Without this call the check for zero live
  // pool allocations below would fail.
  gTestBs->FreePool(ExitData);
  // The body ran on another stack than the caller's.
  const uint64_t Distance = reinterpret_cast<uint64_t>(&Here) > gSeen.StackAddress
                                ? reinterpret_cast<uint64_t>(&Here) - gSeen.StackAddress
                                : gSeen.StackAddress - reinterpret_cast<uint64_t>(&Here);
  // The larger address minus the smaller keeps the unsigned difference from wrapping. Two locals
  // of one image stack can't be further apart than its size, so a larger gap means two separate
  // stacks.
  EXPECT_GT(Distance, kImageStackSize);
  EXPECT_EQ(LivePoolAllocations(), 0u);
}

// Runs as an image and starts another one from inside, with itself as the parent. Its failure
// statuses differ from each other and from its final one, so the outer StartImage result tells
// which step went wrong.
EFI_STATUS EFIAPI NestingBody(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St) {
  const std::vector<uint8_t> Inner = BodyImage(ExitingBody);
  EFI_HANDLE Child = nullptr;
  if (EFI_ERROR(St->BootServices->LoadImage(FALSE, Image, nullptr, const_cast<uint8_t *>(Inner.data()), Inner.size(),
                                            &Child))) {
    return EFI_LOAD_ERROR;
  }
  if (LoadedImageOf(Child)->ParentHandle != Image) {
    return EFI_DEVICE_ERROR;
  }
  UINTN Size = 0;
  CHAR16 *Data = nullptr;
  // The child's Exit must land here, on this image's stack, and not in the test's outer
  // StartImage.
  gSeen.NestedStatus = St->BootServices->StartImage(Child, &Size, &Data);
  gSeen.NestedExitData = Data != nullptr ? std::u16string(Data) : u"";
  St->BootServices->FreePool(Data);
  // A status that differs from the child's EFI_ABORTED, so the outer result shows that the parent
  // went on and returned by itself.
  return EFI_WARN_STALE_DATA;
}

// If Exit unwound too far, the outer StartImage would give EFI_ABORTED and NestedStatus would keep
// its initial EFI_SUCCESS.
TEST_F(ImageServicesTest, NestedImageExitReturnsToItsParentOnly) {
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Load(BodyImage(NestingBody), Image), EFI_SUCCESS);
  EXPECT_EQ(gTestBs->StartImage(Image, nullptr, nullptr), EFI_WARN_STALE_DATA);
  EXPECT_EQ(gSeen.NestedStatus, EFI_ABORTED);
  EXPECT_EQ(gSeen.NestedExitData, u"bye");
}

// Counts refused calls as well as accepted ones, since the counter goes up before the answer is
// given.
EFI_STATUS EFIAPI CountingUnload(EFI_HANDLE Image) {
  gSeen.Unloads++;
  return gSeen.UnloadResult;
}

// Registers its unload function through the loaded image protocol while it runs, so an image
// loaded but never started has none.
EFI_STATUS EFIAPI DriverBody(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St) {
  LoadedImageOf(Image)->Unload = CountingUnload;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DriverWithoutUnloadBody(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI FailingDriverBody(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_DEVICE_ERROR; }

// Covers how a driver's life differs from an application's: a successful return leaves it loaded,
// and from then on its own Unload function decides. The one Driver variable is reused for several
// images in turn.
TEST_F(ImageServicesTest, DriversStayUntilTheirUnloadAgrees) {
  EFI_HANDLE Driver = nullptr;
  ASSERT_EQ(Load(BodyImage(DriverBody, 11), Driver), EFI_SUCCESS);
  ASSERT_EQ(gTestBs->StartImage(Driver, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_NE(LoadedImageOf(Driver), nullptr);
  EXPECT_EQ(gTestBs->StartImage(Driver, nullptr, nullptr), EFI_INVALID_PARAMETER);  // already started
  gSeen.UnloadResult = EFI_ACCESS_DENIED;
  EXPECT_EQ(gTestBs->UnloadImage(Driver), EFI_ACCESS_DENIED);
  // After a refusal the image must be fully there, or the second attempt below would have nothing
  // to unload.
  EXPECT_NE(LoadedImageOf(Driver), nullptr);
  gSeen.UnloadResult = EFI_SUCCESS;
  EXPECT_EQ(gTestBs->UnloadImage(Driver), EFI_SUCCESS);
  // One call was refused and one was accepted; the refused StartImage in between called no unload
  // function.
  EXPECT_EQ(gSeen.Unloads, 2);
  EXPECT_EQ(LoadedImageOf(Driver), nullptr);

  ASSERT_EQ(Load(BodyImage(DriverWithoutUnloadBody, 12), Driver), EFI_SUCCESS);
  ASSERT_EQ(gTestBs->StartImage(Driver, nullptr, nullptr), EFI_SUCCESS);
  // A started driver that registered no Unload can't be removed on request. It stays loaded until
  // TearDown shuts the image services down.
  EXPECT_EQ(gTestBs->UnloadImage(Driver), EFI_UNSUPPORTED);
  EXPECT_NE(LoadedImageOf(Driver), nullptr);

  // A driver that fails is unloaded at once.
  ASSERT_EQ(Load(BodyImage(FailingDriverBody, 11), Driver), EFI_SUCCESS);
  EXPECT_EQ(gTestBs->StartImage(Driver, nullptr, nullptr), EFI_DEVICE_ERROR);
  EXPECT_EQ(LoadedImageOf(Driver), nullptr);

  // Exit of an image that was never started unloads it.
  ASSERT_EQ(Load(BodyImage(DriverBody, 11), Driver), EFI_SUCCESS);
  // DriverBody never ran here, so no Unload function was registered, and yet Exit succeeds because
  // the image was never started.
  EXPECT_EQ(gTestBs->Exit(Driver, EFI_SUCCESS, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(LoadedImageOf(Driver), nullptr);
  EXPECT_EQ(gTestBs->UnloadImage(PlatformImageHandle()), EFI_UNSUPPORTED);
}

// ---- Image memory ----

struct MapEntry {
  EFI_MEMORY_TYPE Type;
  // Start is a byte address, while Pages counts units of EFI_PAGE_SIZE.
  uint64_t Start, Pages;
};

// Asks twice, first with a size of zero to learn how much room is needed, then for the map itself.
// MapKey, when given, receives the key of the second call, which is the one that matches the
// returned entries.
std::vector<MapEntry> MemoryMap(UINTN *MapKey = nullptr) {
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  EXPECT_EQ(gTestBs->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
  // Four spare descriptors let the second call succeed even if the map gains a few entries between
  // the two calls.
  std::vector<uint8_t> Buffer(Size + 4 * DescriptorSize);
  Size = Buffer.size();
  EXPECT_EQ(gTestBs->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Buffer.data()), &Key,
                                  &DescriptorSize, &Version),
            EFI_SUCCESS);
  std::vector<MapEntry> Map;
  // Steps by the reported DescriptorSize and not by sizeof, because UEFI allows firmware to use
  // descriptors larger than the structure in the headers.
  for (UINTN Offset = 0; Offset + DescriptorSize <= Size; Offset += DescriptorSize) {
    const auto *D = reinterpret_cast<const EFI_MEMORY_DESCRIPTOR *>(Buffer.data() + Offset);
    Map.push_back({static_cast<EFI_MEMORY_TYPE>(D->Type), D->PhysicalStart, D->NumberOfPages});
  }
  if (MapKey != nullptr) {
    *MapKey = Key;
  }
  return Map;
}

// The type of the one map entry holding [Address, Address + Bytes), or EfiMaxMemoryType.
EFI_MEMORY_TYPE TypeOfRange(const void *Address, uint64_t Bytes) {
  const uint64_t Start = reinterpret_cast<uint64_t>(Address);
  for (const MapEntry &Entry : MemoryMap()) {
    // The whole range must lie in a single entry. A range that runs across two entries matches
    // neither, even if both have the same type.
    if (Start >= Entry.Start && Start + Bytes <= Entry.Start + EFI_PAGES_TO_SIZE(Entry.Pages)) {
      return Entry.Type;
    }
  }
  return EfiMaxMemoryType;
}

// Sums the free pages over all entries, so the figure doesn't depend on how the free memory is
// split up. Tests take it before and after to show that no page was lost.
uint64_t ConventionalPages() {
  uint64_t Pages = 0;
  for (const MapEntry &Entry : MemoryMap()) {
    Pages += Entry.Type == EfiConventionalMemory ? Entry.Pages : 0;
  }
  return Pages;
}

// The answer image with 2 MiB of zeroed data behind its code, about the size of the Shell.
testimage::Recipe ShellSized(uint16_t Subsystem) {
  testimage::Recipe Plan = testimage::ReturnsFortyTwo();
  Plan.Subsystem = Subsystem;
  // The section has no file content, only a virtual size, so the file stays small while the loaded
  // image takes 512 more 4 KiB pages.
  Plan.Sections.push_back({".bss", {}, testimage::kData, 2 * 1024 * 1024});
  return Plan;
}

TEST_F(ImageServicesTest, ImagesLiveInPagesOfTheirCodeTypeUntilUnloaded) {
  // Taken before the first load; the later sums are all measured against it.
  const uint64_t FreeAtStart = ConventionalPages();
  struct Case {
    uint16_t Subsystem;
    EFI_MEMORY_TYPE Code;
  };
  // Several Shell-sized images at once fit in the default arena.
  const Case Cases[] = {{10, EfiLoaderCode},       {11, EfiBootServicesCode}, {12, EfiRuntimeServicesCode},
                        {10, EfiLoaderCode},       {11, EfiBootServicesCode}, {12, EfiRuntimeServicesCode},
                        {11, EfiBootServicesCode}, {10, EfiLoaderCode}};
  std::vector<EFI_HANDLE> Images;
  uint64_t ImagePages = 0;
  for (const Case &Each : Cases) {
    EFI_HANDLE Image = nullptr;
    ASSERT_EQ(Load(testimage::Build(ShellSized(Each.Subsystem)), Image), EFI_SUCCESS) << Images.size();
    const EFI_LOADED_IMAGE_PROTOCOL *Loaded = LoadedImageOf(Image);
    EXPECT_EQ(reinterpret_cast<uint64_t>(Loaded->ImageBase) & EFI_PAGE_MASK, 0u);
    // Asks for the full image size, so it also checks that code and data sections lie together
    // under the one code type.
    EXPECT_EQ(TypeOfRange(Loaded->ImageBase, Loaded->ImageSize), Each.Code) << Images.size();
    ImagePages += EFI_SIZE_TO_PAGES(Loaded->ImageSize);
    Images.push_back(Image);
  }
  // Exact equality: loading eight images may take their own pages and nothing more from the free
  // memory.
  EXPECT_EQ(ConventionalPages(), FreeAtStart - ImagePages);

  // The pages hold relocated, executable code: the application runs, then its pages are free.
  const VOID *AppBase = LoadedImageOf(Images[0])->ImageBase;
  EXPECT_EQ(gTestBs->StartImage(Images[0], nullptr, nullptr), static_cast<EFI_STATUS>(42));
  EXPECT_EQ(TypeOfRange(AppBase, EFI_PAGE_SIZE), EfiConventionalMemory);
  // Starts at 1 because image 0 already went away by running. The others were never started, so
  // they unload without an Unload function.
  for (size_t Index = 1; Index < Images.size(); Index++) {
    const VOID *Base = LoadedImageOf(Images[Index])->ImageBase;
    ASSERT_EQ(gTestBs->UnloadImage(Images[Index]), EFI_SUCCESS);
    EXPECT_EQ(TypeOfRange(Base, EFI_PAGE_SIZE), EfiConventionalMemory);
  }
  EXPECT_EQ(ConventionalPages(), FreeAtStart);
}

TEST_F(ImageServicesTest, ImageBeyondTheFreePagesIsRefused) {
  ImageServicesShutdown();
  ServicesOptions Small;
  Small.VirtualClock = true;
  // The arena is 4 MiB and each image needs a little over 2 MiB, so one fits and two can't.
  Small.MemoryArenaBytes = 4 << 20;
  EFI_SYSTEM_TABLE *St = ServicesInit(Small);
  ASSERT_NE(St, nullptr);
  ImageServicesInstall(St);
  // Load and LoadedImageOf go through this pointer, so it must follow the services that were just
  // started.
  gTestBs = St->BootServices;
  EFI_HANDLE First = nullptr, Second = nullptr;
  ASSERT_EQ(Load(testimage::Build(ShellSized(10)), First), EFI_SUCCESS);
  EXPECT_EQ(Load(testimage::Build(ShellSized(10)), Second), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(gTestBs->UnloadImage(First), EFI_SUCCESS);
  // Succeeds only if unloading gave the first image's pages back and the refused load kept none.
  EXPECT_EQ(Load(testimage::Build(ShellSized(10)), Second), EFI_SUCCESS);
}

EFI_STATUS EFIAPI ReturnsSevenBody(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return 7; }

TEST_F(ImageServicesTest, ImageMemoryFollowsSectionAlignmentAndFixedBases) {
  const uint64_t FreeAtStart = ConventionalPages();
  // 64 KiB section alignment: an aligned base, and only the image's own pages stay taken.
  testimage::Recipe Aligned = testimage::JumpsTo(reinterpret_cast<const void *>(ReturnsSevenBody));
  // With 64 KiB alignment the first section begins at 0x10000, so the entry point has to move
  // there as well. Headers and one section, each rounded up to 64 KiB, make the expected image
  // size of 0x20000, or 32 pages.
  Aligned.SectionAlignment = 0x10000;
  Aligned.EntryRva = 0x10000;
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Load(testimage::Build(Aligned), Image), EFI_SUCCESS);
  const EFI_LOADED_IMAGE_PROTOCOL *Loaded = LoadedImageOf(Image);
  EXPECT_EQ(reinterpret_cast<uint64_t>(Loaded->ImageBase) % 0x10000, 0u);
  EXPECT_EQ(Loaded->ImageSize, 0x20000u);
  // Finding an aligned base may need a larger reservation at first; exactly 32 pages missing shows
  // that no surplus is kept.
  EXPECT_EQ(ConventionalPages(), FreeAtStart - EFI_SIZE_TO_PAGES(Loaded->ImageSize));
  EXPECT_EQ(gTestBs->StartImage(Image, nullptr, nullptr), static_cast<EFI_STATUS>(7));
  EXPECT_EQ(ConventionalPages(), FreeAtStart);

  // An image without relocations loads only at its preferred base: a free one inside the
  // memory map, not one already taken and not one outside the map.
  uint64_t FreeBase = 0;
  for (const MapEntry &Entry : MemoryMap()) {
    // Picks a base 16 pages into a free entry of at least 64, so 48 or more pages follow it, far
    // more than the 4 that this image needs. Being in the middle, it also makes the allocator
    // split the free entry on both sides. If several entries qualify, the last one wins.
    if (Entry.Type == EfiConventionalMemory && Entry.Pages >= 64) {
      FreeBase = Entry.Start + EFI_PAGES_TO_SIZE(16);
    }
  }
  ASSERT_NE(FreeBase, 0u);
  testimage::Recipe Fixed = testimage::ReturnsFortyTwo();
  Fixed.RelocsStripped = true;
  Fixed.PreferredBase = FreeBase;
  ASSERT_EQ(Load(testimage::Build(Fixed), Image), EFI_SUCCESS);
  EXPECT_EQ(reinterpret_cast<uint64_t>(LoadedImageOf(Image)->ImageBase), FreeBase);
  EFI_HANDLE Second = nullptr;
  // The first image still occupies the base, and without relocations the second can't go
  // elsewhere.
  EXPECT_EQ(Load(testimage::Build(Fixed), Second), EFI_LOAD_ERROR);
  // Running the application also frees its base, so the next refusal is due to the new address
  // alone.
  EXPECT_EQ(gTestBs->StartImage(Image, nullptr, nullptr), static_cast<EFI_STATUS>(42));
  Fixed.PreferredBase = 0x7F0000000000ull;
  EXPECT_EQ(Load(testimage::Build(Fixed), Second), EFI_LOAD_ERROR);
  // Neither of the two refused loads may leave pages behind.
  EXPECT_EQ(ConventionalPages(), FreeAtStart);
}

TEST_F(ImageServicesTest, ShutdownAfterExitBootServicesForgetsImagesQuietly) {
  EFI_HANDLE Driver = nullptr;
  ASSERT_EQ(Load(BodyImage(DriverBody, 12), Driver), EFI_SUCCESS);
  ASSERT_EQ(gTestBs->StartImage(Driver, nullptr, nullptr), EFI_SUCCESS);
  // Saved while the protocol can still be looked up; after ExitBootServices it serves only as a
  // number for AddressInImage.
  const VOID *Base = LoadedImageOf(Driver)->ImageBase;
  UINTN Key = 0;
  // The key is valid only for the current map, so nothing that changes memory may come between
  // this call and ExitBootServices.
  MemoryMap(&Key);
  ASSERT_EQ(gTestBs->ExitBootServices(PlatformImageHandle(), Key), EFI_SUCCESS);
  ASSERT_EQ(SystemTable()->BootServices, nullptr);
  // Nothing may be called through the boot services any more, and nothing is.
  const size_t LogBefore = DebugLogText().size();
  // TearDown calls this a second time, so it must also cope with having no images left.
  ImageServicesShutdown();
  EXPECT_EQ(DebugLogText().substr(LogBefore), "");
  // The driver's range must be forgotten too, although its pages could no longer be freed through
  // the boot services.
  EXPECT_FALSE(AddressInImage(reinterpret_cast<uint64_t>(Base)));
}

// ---- Protocols opened by an image ----

EFI_GUID gWidgetGuid = {0x6D1C58E2, 0x0B3F, 0x4A8E, {0x9D, 0x21, 0x5E, 0x77, 0x0C, 0x43, 0xA1, 0x9B}};
// Installed by the driver on its own image handle, so that the handle still has a protocol after
// the loaded image ones are removed.
EFI_GUID gLeftBehindGuid = {0x2A7E91D4, 0x64C0, 0x4B1F, {0x8E, 0x0D, 0x93, 0x5B, 0x17, 0xF2, 0x6C, 0x48}};
// Only its address matters, as the interface pointer; the value is never read.
int gWidget = 0;

// Counts the open records of the widget for one agent, or for all agents when Agent is null. A
// failed query counts as no openers.
UINTN OpenersOfWidget(EFI_HANDLE Agent = nullptr) {
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  if (EFI_ERROR(gTestBs->OpenProtocolInformation(gSeen.Device, &gWidgetGuid, &Entries, &Count))) {
    return 0;
  }
  UINTN Matching = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    Matching += Agent == nullptr || Entries[Index].AgentHandle == Agent ? 1 : 0;
  }
  // OpenProtocolInformation returns a pool buffer that belongs to the caller.
  gTestBs->FreePool(Entries);
  return Matching;
}

// A driver's own Unload closes what it opened by driver; the firmware closes the rest.
EFI_STATUS EFIAPI ClosingUnload(EFI_HANDLE Image) {
  gSeen.Unloads++;
  // Agent and controller must match the BY_DRIVER record. The GET_PROTOCOL record was opened
  // without a controller, so this call leaves it for the unloading code to remove.
  gSeen.CloseInUnload = gTestBs->CloseProtocol(gSeen.Device, &gWidgetGuid, Image, gSeen.Device);
  return EFI_SUCCESS;
}

// Opens the widget by driver and by GET_PROTOCOL, and leaves a protocol of its own on its image
// handle, so the handle (and with it the agent) outlives the image.
EFI_STATUS EFIAPI OpeningDriverBody(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St) {
  LoadedImageOf(Image)->Unload = ClosingUnload;
  // The handle passed in is not null, so the protocol is added to the image's handle instead of
  // creating a new one.
  St->BootServices->InstallProtocolInterface(&Image, &gLeftBehindGuid, EFI_NATIVE_INTERFACE, &gWidget);
  VOID *Interface = nullptr;
  gSeen.OpenResult = St->BootServices->OpenProtocol(gSeen.Device, &gWidgetGuid, &Interface, Image, gSeen.Device,
                                                    EFI_OPEN_PROTOCOL_BY_DRIVER);
  // Returns success even though the open failed, so the driver stays loaded and the test sees the
  // reason in OpenResult.
  if (EFI_ERROR(gSeen.OpenResult)) {
    return EFI_SUCCESS;
  }
  gSeen.OpenResult = St->BootServices->OpenProtocol(gSeen.Device, &gWidgetGuid, &Interface, Image, nullptr,
                                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ExclusiveAppBody(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St) {
  VOID *Interface = nullptr;
  gSeen.OpenResult = St->BootServices->OpenProtocol(gSeen.Device, &gWidgetGuid, &Interface, Image, nullptr,
                                                    EFI_OPEN_PROTOCOL_EXCLUSIVE);
  return EFI_SUCCESS;  // without closing it
}

TEST_F(ImageServicesTest, UnloadingAnImageClosesWhatItOpenedAsAgent) {
  // Device is null at this point, so the call creates the handle that carries the widget.
  ASSERT_EQ(gTestBs->InstallProtocolInterface(&gSeen.Device, &gWidgetGuid, EFI_NATIVE_INTERFACE, &gWidget),
            EFI_SUCCESS);
  VOID *Interface = nullptr;
  // A record owned by the platform image, there to show that unloading the driver removes only the
  // driver's own.
  ASSERT_EQ(gTestBs->OpenProtocol(gSeen.Device, &gWidgetGuid, &Interface, PlatformImageHandle(), nullptr,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_SUCCESS);

  EFI_HANDLE Driver = nullptr;
  ASSERT_EQ(Load(BodyImage(OpeningDriverBody, 11), Driver), EFI_SUCCESS);
  ASSERT_EQ(gTestBs->StartImage(Driver, nullptr, nullptr), EFI_SUCCESS);
  ASSERT_EQ(gSeen.OpenResult, EFI_SUCCESS);
  // One record is BY_DRIVER with the device as controller, the other GET_PROTOCOL without one.
  EXPECT_EQ(OpenersOfWidget(Driver), 2u);
  ASSERT_EQ(gTestBs->UnloadImage(Driver), EFI_SUCCESS);
  EXPECT_EQ(gSeen.Unloads, 1);
  EXPECT_EQ(gSeen.CloseInUnload, EFI_SUCCESS);  // its records were still there for its Unload
  EXPECT_EQ(gTestBs->HandleProtocol(Driver, &gLeftBehindGuid, &Interface), EFI_SUCCESS);  // the handle lives on
  EXPECT_EQ(OpenersOfWidget(Driver), 0u);
  EXPECT_EQ(OpenersOfWidget(), 1u);  // another agent's record stays

  // An application that ends holding the interface exclusively lets it go with its end.
  EFI_HANDLE App = nullptr;
  ASSERT_EQ(Load(BodyImage(ExclusiveAppBody), App), EFI_SUCCESS);
  ASSERT_EQ(gTestBs->StartImage(App, nullptr, nullptr), EFI_SUCCESS);
  ASSERT_EQ(gSeen.OpenResult, EFI_SUCCESS);
  EXPECT_EQ(OpenersOfWidget(App), 0u);
  // The platform image's GET_PROTOCOL record is still open and must not block the removal; an
  // exclusive one left by the application could.
  EXPECT_EQ(gTestBs->UninstallProtocolInterface(gSeen.Device, &gWidgetGuid, &gWidget), EFI_SUCCESS);
}

TEST_F(ImageServicesTest, HiiResourceBecomesThePackageListProtocol) {
  testimage::Recipe Plan = testimage::ReturnsFortyTwo();
  // The value 24 is the list's own length field and covers the whole payload: a 16-byte GUID, the
  // 4-byte length and one 4-byte package.
  const std::vector<uint8_t> Payload = {0x11, 0x22, 0x33, 0x44, 0,  0, 0, 0, 0, 0, 0, 0,
                                        0,    0,    0,    0,    24, 0, 0, 0, 4, 0, 0, 0xDF};
  const std::vector<uint8_t> Resources = testimage::HiiResourceSection(0x4000, Payload);
  // The plain answer image ends at 0x4000, so the added section starts there, and data directory
  // 2, the resource table in PE, must name the same RVA.
  Plan.Sections.push_back({".rsrc", Resources, testimage::kReadOnly});
  Plan.Directories.push_back({2, 0x4000, static_cast<uint32_t>(Resources.size())});
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Load(testimage::Build(Plan), Image), EFI_SUCCESS);
  EFI_HII_PACKAGE_LIST_HEADER *List = nullptr;
  ASSERT_EQ(gTestBs->HandleProtocol(Image, &gEfiHiiPackageListProtocolGuid, reinterpret_cast<VOID **>(&List)),
            EFI_SUCCESS);
  // The interface points into the mapped image and is no copy, with the payload 0x60 bytes into
  // the section. The pointer is therefore dead once the image is unloaded.
  EXPECT_EQ(reinterpret_cast<uint8_t *>(List), static_cast<uint8_t *>(LoadedImageOf(Image)->ImageBase) + 0x4060);
  EXPECT_EQ(List->PackageLength, 24u);
  EXPECT_EQ(gTestBs->UnloadImage(Image), EFI_SUCCESS);
  EXPECT_NE(gTestBs->HandleProtocol(Image, &gEfiHiiPackageListProtocolGuid, reinterpret_cast<VOID **>(&List)),
            EFI_SUCCESS);
}

TEST_F(ImageServicesTest, LoadsThroughTheFileSystemOfADevicePath) {
  const std::string Folder = testsupport::MakeTempFolder("image-services");
  ASSERT_FALSE(Folder.empty());
  const std::string Sub = std::string(Folder) + "/Apps";
  ASSERT_EQ(mkdir(Sub.c_str(), 0755), 0);
  const std::vector<uint8_t> File = testimage::Build(testimage::ReturnsFortyTwo());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before anything loads it.
  std::ofstream(Sub + "/Answer.efi", std::ios::binary).write(reinterpret_cast<const char *>(File.data()), File.size());

  TextServicesInstall();

  HiiInstall();
  EFI_HANDLE Volume = AddFolderVolume(Folder);
  ASSERT_NE(Volume, nullptr);
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = nullptr;
  ASSERT_EQ(gTestBs->HandleProtocol(Volume, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&VolumePath)),
            EFI_SUCCESS);
  size_t VolumeSize = 0;
  // Adds up the nodes in front of the end node, each giving its length in bytes 2 and 3, low byte
  // first. The end node is left out, so that a file node can follow directly.
  for (auto *Node = reinterpret_cast<uint8_t *>(VolumePath); Node[0] != END_DEVICE_PATH_TYPE;
       Node += Node[2] | (Node[3] << 8)) {
    VolumeSize += Node[2] | (Node[3] << 8);
  }
  // Joins the volume's device nodes to a file node; the end node comes from FileNodePath, so the
  // result has just one.
  auto PathTo = [&](const std::u16string &Name) {
    std::vector<uint8_t> Path(reinterpret_cast<uint8_t *>(VolumePath),
                              reinterpret_cast<uint8_t *>(VolumePath) + VolumeSize);
    std::vector<uint8_t> Tail = FileNodePath(Name);
    Path.insert(Path.end(), Tail.begin(), Tail.end());
    return Path;
  };

  std::vector<uint8_t> Path = PathTo(u"\\Apps\\Answer.efi");
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(gTestBs->LoadImage(FALSE, PlatformImageHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()),
                               nullptr, 0, &Image),
            EFI_SUCCESS);
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = LoadedImageOf(Image);
  // The loader splits the path: the device part becomes the volume's handle, and FilePath keeps
  // only the file node that remains.
  EXPECT_EQ(Loaded->DeviceHandle, Volume);
  std::vector<uint8_t> FileNode = FileNodePath(u"\\Apps\\Answer.efi");
  EXPECT_EQ(std::memcmp(Loaded->FilePath, FileNode.data(), FileNode.size()), 0);
  EXPECT_EQ(gTestBs->StartImage(Image, nullptr, nullptr), static_cast<EFI_STATUS>(42));

  std::vector<uint8_t> Missing = PathTo(u"\\Apps\\Nothing.efi");
  EXPECT_EQ(gTestBs->LoadImage(FALSE, PlatformImageHandle(),
                               reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Missing.data()), nullptr, 0, &Image),
            EFI_NOT_FOUND);
  // The folder exists but is no file to load, and gives the same status as a missing name.
  std::vector<uint8_t> Directory = PathTo(u"\\Apps");
  EXPECT_EQ(gTestBs->LoadImage(FALSE, PlatformImageHandle(),
                               reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Directory.data()), nullptr, 0, &Image),
            EFI_NOT_FOUND);
  // Taken down in the reverse order of their start, while the boot services that TearDown stops
  // are still up.
  StorageShutdown();
  HiiShutdown();
  TextServicesShutdown();
  std::system((std::string("rm -rf ") + Folder).c_str());
}

EFI_STATUS EFIAPI RecursingBody(EFI_HANDLE Image, EFI_SYSTEM_TABLE *St) {
  // Volatile and read again after the call, so the compiler must keep the array at each level and
  // can't turn the recursion into a loop. Every level therefore uses at least 256 bytes of stack.
  volatile uint8_t Frame[256];
  Frame[0] = 1;
  if (Frame[0] == 1) {
    RecursingBody(Image, St);
  }
  return Frame[100];
}

TEST_F(ImageServicesTest, StackOverflowHitsTheGuardAndIsReported) {
  // This style starts the test program again for the death test, so the child repeats SetUp and
  // the load before it reaches the faulting call.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EFI_HANDLE Image = nullptr;
  // The path is given only for its name, which the fault message must contain.
  std::vector<uint8_t> Path = FileNodePath(u"Deep.efi");
  ASSERT_EQ(Load(BodyImage(RecursingBody), Image, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data())),
            EFI_SUCCESS);
  // The recursing code belongs to the test program, but the stack belongs to the image, which is
  // why the message names both. The image is started only in the child process; in the parent it
  // stays loaded and unstarted.
  EXPECT_EXIT(gTestBs->StartImage(Image, nullptr, nullptr), ::testing::ExitedWithCode(kFaultExitStatus),
              "kapu-host: fault in kapu-host at 0x[0-9a-f]+ \\(signal SIGSEGV, stack overflow of Deep.efi\\)");
}

}  // namespace
}  // namespace kapuhost
