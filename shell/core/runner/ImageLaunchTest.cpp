// Real images under kapu-host, started by the runner from a folder volume: the exit status in
// "lasterror", a driver image refused, a bare name found along "path", a directory refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Protocol/DevicePath.h"
#include "Protocol/LoadedImage.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "platform/host/console/HostConsole.h"
#include "platform/host/loader/HostLoader.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/traps/HostTraps.h"
#include "shell/core/runner/RunnerTestSupport.h"

namespace {

namespace fs = std::filesystem;
using runnertest::RunnerBed;

// "FS0:" followed by the file-path node's text: the map-relative path of an image on the volume.
CHAR16 *EFIAPI FilePathOfDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  // Each node starts with a type byte, a subtype byte and a little-endian 16-bit length that
  // covers the four header bytes. Type 0x7F ends the path.
  for (const UINT8 *Node = (const UINT8 *)Path; Node != nullptr && Node[0] != 0x7F;) {
    UINT16 Length = (UINT16)(Node[2] | (Node[3] << 8));
    // A length below the header size is malformed, and zero would keep the walk on the same node
    // forever.
    if (Length < 4) return nullptr;
    // Type 4 with subtype 4 is a media file path, whose text follows the header.
    if (Node[0] == 4 && Node[1] == 4) {
      std::u16string Text = u"FS0:";
      Text.append((const CHAR16 *)(Node + 4));
      // Copied into the library's pool because the launcher stores the result in Argv and frees it
      // from there.
      return (CHAR16 *)PoolAllocateCopy((Text.size() + 1) * sizeof(CHAR16), Text.c_str());
    }
    Node += Length;
  }
  return nullptr;
}

// The stand-in shell builds device paths with kapu-host's device-path protocol (boot-services
// pool); the real shell hands out the library's pool, which the runner frees. Copy across.
EFI_SHELL_GET_DEVICE_PATH_FROM_FILE_PATH gBuildDevicePath = nullptr;
// Needs gBuildDevicePath to be set first, which SetUp does when it puts this function in the
// shell's slot.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI DevicePathInLibraryPool(const CHAR16 *Path) {
  EFI_DEVICE_PATH_PROTOCOL *Built = gBuildDevicePath(Path);
  if (Built == nullptr) return nullptr;
  UINTN Size = 0;
  for (const UINT8 *Node = (const UINT8 *)Built;;) {
    UINT16 Length = (UINT16)(Node[2] | (Node[3] << 8));
    // Added before the end test, so the end node is part of the copy. Subtype 0xFF ends the whole
    // path; a mere instance end is walked over.
    Size += Length;
    if (Node[0] == 0x7F && Node[1] == 0xFF) break;
    Node += Length;
  }
  VOID *Copy = PoolAllocateCopy(Size, Built);
  gBS->FreePool(Built);
  return (EFI_DEVICE_PATH_PROTOCOL *)Copy;
}

// What a started image finds on its handle: its parameters instance and its load options.
struct SeenAtStart {
  // These are copies, because the launcher frees the arguments and the load options before a test
  // gets to look at them.
  std::vector<std::u16string> Argv;
  std::u16string LoadOptions;
  bool HasStdOut = false;
  std::u16string Greeting, Only;  // two shell variables as the image finds them
};

// Gains one entry per start, in order; an empty list proves that nothing was started.
std::vector<SeenAtStart> gSeen;
decltype(EFI_BOOT_SERVICES::StartImage) gRealStartImage = nullptr;
// Looks at the handle before the image runs, then forwards to the real service, so the image still
// executes and its status comes back unchanged.
EFI_STATUS EFIAPI RecordingStartImage(EFI_HANDLE Image, UINTN *ExitDataSize, CHAR16 **ExitData) {
  SeenAtStart Seen;
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = nullptr;
  if (gBS->HandleProtocol(Image, &gEfiShellParametersProtocolGuid, (VOID **)&Parameters) == EFI_SUCCESS) {
    for (UINTN Index = 0; Index < Parameters->Argc; Index++) Seen.Argv.push_back(Parameters->Argv[Index]);
    Seen.HasStdOut = Parameters->StdOut != nullptr;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded) == EFI_SUCCESS &&
      Loaded->LoadOptions != nullptr) {
    // LoadOptionsSize counts bytes with the NUL: 6 bytes give 6 / 2 - 1 = 2 characters.
    Seen.LoadOptions.assign((const CHAR16 *)Loaded->LoadOptions, Loaded->LoadOptionsSize / sizeof(CHAR16) - 1);
  }
  Seen.Greeting = shelltest::StoredShellVariable(u"greeting");
  Seen.Only = shelltest::StoredShellVariable(u"only");
  gSeen.push_back(Seen);
  return gRealStartImage(Image, ExitDataSize, ExitData);
}

// Runs real images from a host folder mounted as fs0:, with StartImage wrapped by the recorder.
// The service tables are changed for each test, so TearDown has to undo them.
class ImageLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    // A directory named like an image, for the lookup of the bare word "tools" that must not
    // accept it.
    Folder.MakeFolders("tools.efi");
    Folder.Write("smoke.nsh", "echo script\n");
    for (const char *Name : {"LibrarySmoke.efi", "HostTraps.efi", "HostTrapsDriver.efi"}) {
      fs::path Source;
      KAPU_NEED_IMAGE(Source, Name);
      fs::copy_file(Source, Folder.Path / Name);
    }
    // Stands beside smoke.nsh, so the bare word "smoke" fits both a script and an image.
    fs::copy_file(Folder.Path / "LibrarySmoke.efi", Folder.Path / "smoke.efi");
    Runner = std::make_unique<RunnerBed>();
    kapuhost::TrapsInstall({.DebugConsolePresent = true});  // the images write to the debug port
    kapuhost::ImageServicesInstall(gST);
    gSeen.clear();
    // Keeps the service in place at this moment, for the recorder to forward to and for TearDown
    // to put back.
    gRealStartImage = gBS->StartImage;
    gBS->StartImage = RecordingStartImage;
    // The launcher copies the standard files of these parameters into each image's instance, which
    // HasStdOut checks.
    SHELL_RUNNER_CONTEXT Context = {kapuhost::PlatformImageHandle(), &Runner->Parameters, Runner->Bed.HiiHandle};
    ShellRunnerBindContext(&Context);
    Volume = Folder.AddVolume();
    ASSERT_NE(Volume, nullptr);
    // The runner's stand-in shell (its variables, aliases and standard output) over the folder.
    shelltest::StandInShell &Shell = Runner->Bed.Shell;
    Shell.UseVolumes();
    Shell.AddMap(u"fs0:", Volume);
    // The bare names in the tests are found through this entry.
    Runner->SetVariable(u"path", u"fs0:\\");
    Shell.GetFilePathFromDevicePath = FilePathOfDevicePath;
    // Must be read before the slot is overwritten on the next line; otherwise the wrapper would
    // call itself without end.
    gBuildDevicePath = Shell.GetDevicePathFromFilePath;
    Shell.GetDevicePathFromFilePath = DevicePathInLibraryPool;
  }
  void TearDown() override {
    if (Runner == nullptr) return;  // SetUp ended before the bed: an image is missing
    kapuhost::testing::ExpectNoAssertions();
    // The recorder comes off before the services beneath it are shut down.
    gBS->StartImage = gRealStartImage;
    kapuhost::StorageShutdown();
    kapuhost::ImageServicesShutdown();
    kapuhost::TrapsUninstall();
    Runner.reset();
  }

  kapuhost::testing::HostFolder Folder{"runner"};
  // Created in SetUp, so a null pointer tells TearDown that nothing was installed.
  std::unique_ptr<RunnerBed> Runner;
  EFI_HANDLE Volume = nullptr;
};

TEST_F(ImageLaunch, ApplicationRunsAndItsStatusIsRecorded) {
  // Seeded with an error, so the success expected below must have been written by the run.
  EFI_STATUS CommandStatus = EFI_DEVICE_ERROR;
  EXPECT_EQ(RunCommandLine(u"fs0:\\LibrarySmoke.efi one \"two words\"", &CommandStatus), EFI_SUCCESS);
  EXPECT_EQ(CommandStatus, EFI_SUCCESS);
  EXPECT_EQ(Runner->Variable(u"lasterror"), u"0x0");
  EXPECT_NE(kapuhost::ScreenText().find("LibrarySmoke ready 42"), std::string::npos);
  ASSERT_EQ(gSeen.size(), 1u);
  // Argv[0] has the upper-case "FS0:" from FilePathOfDevicePath and the quotes are gone, while the
  // load options keep the line as typed.
  EXPECT_EQ(gSeen[0].Argv, (std::vector<std::u16string>{u"FS0:\\LibrarySmoke.efi", u"one", u"two words"}));
  EXPECT_EQ(gSeen[0].LoadOptions, u"fs0:\\LibrarySmoke.efi one \"two words\"");
  EXPECT_TRUE(gSeen[0].HasStdOut);

  // The image's own failure is the command's result, not the line's.
  EXPECT_EQ(RunCommandLine(u"fs0:\\HostTraps.efi status", &CommandStatus), EFI_SUCCESS);
  // An image's result carries no bit 63, unlike that of a failing internal command.
  EXPECT_EQ(CommandStatus, (EFI_STATUS)SHELL_NOT_FOUND);
  EXPECT_EQ(Runner->Variable(u"lasterror"), u"0xE");
}

// The launcher reports EFI_UNSUPPORTED, which is 3 with the top bit set. The runner keeps the low
// 32 bits, hence SHELL_UNSUPPORTED and "0x3".
TEST_F(ImageLaunch, DriverImageIsNotAnApplication) {
  EFI_STATUS CommandStatus = EFI_SUCCESS;
  EXPECT_EQ(RunCommandLine(u"fs0:\\HostTrapsDriver.efi", &CommandStatus), EFI_SUCCESS);
  EXPECT_NE(Runner->Bed.StdOutText().find("The image is not an application."), std::string::npos);
  EXPECT_EQ(kapuhost::ScreenText().find("driver started"), std::string::npos);
  // The image never started: the result says unsupported instead of an unset value.
  EXPECT_EQ(CommandStatus, (EFI_STATUS)SHELL_UNSUPPORTED);
  EXPECT_EQ(Runner->Variable(u"lasterror"), u"0x3");
}

TEST_F(ImageLaunch, BareNameIsFoundAlongPathAndDirectoriesAreRefused) {
  EXPECT_EQ(ClassifyCommand(u"LibrarySmoke"), ShellCommandImage);
  // The caret stops '#' from starting a comment and is then removed, so the image sees "x#y" in
  // both its arguments and its load options.
  EXPECT_EQ(RunCommandLine(u"LibrarySmoke x^#y", nullptr), EFI_SUCCESS);
  ASSERT_EQ(gSeen.size(), 1u);
  // Argv[0] is the file that was found, not the word that was typed.
  EXPECT_EQ(gSeen[0].Argv, (std::vector<std::u16string>{u"FS0:\\LibrarySmoke.EFI", u"x#y"}));
  EXPECT_EQ(gSeen[0].LoadOptions, u"LibrarySmoke x#y");
  EXPECT_NE(kapuhost::ScreenText().find("LibrarySmoke ready 42"), std::string::npos);
  EXPECT_EQ(Runner->Variable(u"lasterror"), u"0x0");

  // Only the directory tools.efi fits this word. The line still succeeds, and the failure shows in
  // the message and in "lasterror".
  EXPECT_EQ(RunCommandLine(u"tools", nullptr), EFI_SUCCESS);
  EXPECT_NE(Runner->Bed.StdOutText().find("'tools' is not recognized"), std::string::npos);
  EXPECT_EQ(Runner->Variable(u"lasterror"), u"0xE");
}

// No script hook is bound, so the line is refused with an error status of its own, and the image
// of the same name is not used as a fallback. Naming the .efi file in full selects it.
TEST_F(ImageLaunch, ScriptWinsOverImageAndIsRefusedWithoutTheScriptRunner) {
  EXPECT_EQ(ClassifyCommand(u"smoke"), ShellCommandScript);
  EXPECT_EQ(RunCommandLine(u"smoke", nullptr), EFI_UNSUPPORTED);
  EXPECT_TRUE(gSeen.empty());
  EXPECT_NE(Runner->Bed.StdOutText().find("Command Error Status: Unsupported"), std::string::npos);
  EXPECT_EQ(ClassifyCommand(u"fs0:\\smoke.efi"), ShellCommandImage);
}

TEST_F(ImageLaunch, EnvironmentIsTheImagesOnlyAndComesBack) {
  Runner->SetVariable(u"greeting", u"hi");
  // Non-volatile on purpose: the restore has to bring back the attribute as well as the value.
  StoreShellVariable(u"keep", u"disk", SHELL_VARIABLE_NON_VOLATILE);
  EFI_DEVICE_PATH_PROTOCOL *Path = Runner->Bed.Shell.GetDevicePathFromFilePath(u"fs0:\\LibrarySmoke.efi");
  ASSERT_NE(Path, nullptr);
  CHAR16 Only[] = u"only=this";
  // The NULL entry ends the list.
  CHAR16 *Environment[] = {Only, nullptr};
  EFI_STATUS StartStatus = EFI_DEVICE_ERROR;
  EXPECT_EQ(ShellRunnerLaunchImage(kapuhost::PlatformImageHandle(), Path, u"smoke", Environment, &StartStatus),
            EFI_SUCCESS);
  // The wrapper put the path in the library's pool, so PoolFree is the matching release.
  PoolFree(Path);
  EXPECT_EQ(StartStatus, EFI_SUCCESS);
  ASSERT_EQ(gSeen.size(), 1u);
  // The variable was set before the launch, so its absence shows that the environment replaced the
  // shell's variables instead of adding to them.
  EXPECT_EQ(gSeen[0].Greeting, u"<none>");
  EXPECT_EQ(gSeen[0].Only, u"this");
  EXPECT_EQ(Runner->Variable(u"greeting"), u"hi");
  EXPECT_EQ(Runner->Variable(u"keep"), u"disk");
  // The image's own variable must not outlive it.
  EXPECT_EQ(Runner->Variable(u"only"), u"<none>");
  UINT32 Attributes = 0;
  CHAR16 Buffer[8];
  // In bytes, as GetVariable expects: 16 here, enough for "disk" even with a NUL.
  UINTN Size = sizeof(Buffer);
  ASSERT_EQ(gRT->GetVariable((CHAR16 *)u"keep", &gShellVariableVendorGuid, &Attributes, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Attributes, (UINT32)SHELL_VARIABLE_NON_VOLATILE);
  // Without an environment the image sees the shell's variables.
  EXPECT_EQ(RunCommandLine(u"fs0:\\LibrarySmoke.efi", nullptr), EFI_SUCCESS);
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[1].Greeting, u"hi");
}

TEST_F(ImageLaunch, LaunchChecksItsArguments) {
  EFI_STATUS StartStatus = EFI_SUCCESS;
  // Null arguments are turned down before anything is loaded.
  EXPECT_EQ(LaunchImageWithCommandLine(nullptr, nullptr, u"x", nullptr, &StartStatus), EFI_INVALID_PARAMETER);
  // A path can be built for a file that does not exist, so the failure comes from loading it.
  EFI_DEVICE_PATH_PROTOCOL *Missing = Runner->Bed.Shell.GetDevicePathFromFilePath(u"fs0:\\absent.efi");
  ASSERT_NE(Missing, nullptr);
  EFI_HANDLE Parent = kapuhost::PlatformImageHandle();
  EXPECT_TRUE(EFI_ERROR(LaunchImageWithCommandLine(&Parent, Missing, u"absent", nullptr, &StartStatus)));
  PoolFree(Missing);
}

}  // namespace
