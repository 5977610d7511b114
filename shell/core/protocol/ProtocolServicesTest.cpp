// Installing the protocol, Execute, GetHelpText, GetDeviceName and the GUID names.
#include <vector>

#include "Protocol/ComponentName.h"
#include "Protocol/DriverBinding.h"
#include "shell/core/manpages/ManPages.h"
#include "shell/core/protocol/ProtocolTestSupport.h"
#include "shell/core/shelllib/ShellLib.h"

namespace shellprotocoltest {
namespace {

// Exercises the shell protocol's service members through the table itself, against host firmware
// services and with small fakes in place of the launcher, the runner, the man pages and the
// drivers. The fakes are plain functions, so they report what they saw through globals, which the
// tests reset before the calls they check. Tests that install the protocol also uninstall it,
// because the handle database and the shell's global record are shared state.
class ProtocolServicesTest : public ShellProtocolTest {
 protected:
  void TearDown() override {
    // The help test binds a record on its own stack, so the binding is dropped before the base
    // class tears down the services and checks for leftover pool blocks.
    ManPagesBind(nullptr);
    ShellProtocolTest::TearDown();
  }
};

TEST_F(ProtocolServicesTest, InstallsOnTheImageWhenNoShellRuns) {
  ASSERT_EQ(ShellProtocolInstall(ImageHandle), EFI_SUCCESS);
  EXPECT_EQ(ShellInfoObject.NewEfiShellProtocol, &ShellProtocolInstance);
  ASSERT_NE(Shell().ExecutionBreak, nullptr);
  // CheckEvent reports EFI_NOT_READY for an event that exists but is not signalled, so a fresh
  // ExecutionBreak must not look like a break request.
  EXPECT_EQ(gBS->CheckEvent(Shell().ExecutionBreak), EFI_NOT_READY);
  EXPECT_EQ(gBS->SignalEvent(Shell().ExecutionBreak), EFI_SUCCESS);
  EXPECT_EQ(gBS->CheckEvent(Shell().ExecutionBreak), EFI_SUCCESS);
  VOID *Found = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(ImageHandle, &gEfiShellProtocolGuid, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &ShellProtocolInstance);

  ASSERT_EQ(ShellProtocolUninstall(), EFI_SUCCESS);
  // EFI_UNSUPPORTED shows that the image handle itself is still valid and only the protocol has
  // gone from it.
  EXPECT_EQ(gBS->HandleProtocol(ImageHandle, &gEfiShellProtocolGuid, &Found), EFI_UNSUPPORTED);
  EXPECT_EQ(Shell().ExecutionBreak, nullptr);
}

// With two parent instances present, installation has to visit both handles; stopping at the first
// would leave HandleB pointing at ParentB.
TEST_F(ProtocolServicesTest, ReplacesEveryParentInstanceAndPutsThemBack) {
  EFI_SHELL_PROTOCOL ParentA{}, ParentB{};
  EFI_HANDLE HandleA = nullptr, HandleB = nullptr;
  // A null handle makes InstallProtocolInterface create a new one, so the two parents sit on
  // separate handles.
  ASSERT_EQ(gBS->InstallProtocolInterface(&HandleA, &gEfiShellProtocolGuid, EFI_NATIVE_INTERFACE, &ParentA),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->InstallProtocolInterface(&HandleB, &gEfiShellProtocolGuid, EFI_NATIVE_INTERFACE, &ParentB),
            EFI_SUCCESS);
  ASSERT_EQ(ShellProtocolInstall(ImageHandle), EFI_SUCCESS);
  VOID *Found = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(HandleA, &gEfiShellProtocolGuid, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &ShellProtocolInstance);
  ASSERT_EQ(gBS->HandleProtocol(HandleB, &gEfiShellProtocolGuid, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &ShellProtocolInstance);
  // Once a parent instance has been replaced, the image handle gets no instance of its own.
  EXPECT_EQ(gBS->HandleProtocol(ImageHandle, &gEfiShellProtocolGuid, &Found), EFI_UNSUPPORTED);

  ASSERT_EQ(ShellProtocolUninstall(), EFI_SUCCESS);
  ASSERT_EQ(gBS->HandleProtocol(HandleA, &gEfiShellProtocolGuid, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &ParentA);
  ASSERT_EQ(gBS->HandleProtocol(HandleB, &gEfiShellProtocolGuid, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &ParentB);
  // Each restored instance must also leave the list, or a later uninstall would see stale entries.
  EXPECT_TRUE(IsListEmpty(&ShellInfoObject.OldShellList));
}

// A failed installation must leave no trace: the parent stays in place, no event remains and the
// block count returns to its starting value.
TEST_F(ProtocolServicesTest, InstallReplacesNothingWhenMemoryRunsOut) {
  EFI_SHELL_PROTOCOL ParentA{};
  EFI_HANDLE HandleA = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&HandleA, &gEfiShellProtocolGuid, EFI_NATIVE_INTERFACE, &ParentA),
            EFI_SUCCESS);
  // Counted after the parent is installed, so that only blocks from the failing call can change
  // the number.
  size_t Before = testsupport::LivePoolBlocks();
  testsupport::FailNextAllocations(1);  // the list of handles cannot be made
  EXPECT_EQ(ShellProtocolInstall(ImageHandle), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(testsupport::LivePoolBlocks(), Before);
  VOID *Found = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(HandleA, &gEfiShellProtocolGuid, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &ParentA);
  EXPECT_EQ(Shell().ExecutionBreak, nullptr);
  EXPECT_EQ(ShellInfoObject.NewEfiShellProtocol, nullptr);
}

// What the fakes saw. The command line and the device path are copied, because the caller's
// buffers need not outlive the call.
struct LaunchRecord {
  std::u16string CommandLine;
  std::vector<UINT8> DevicePath;
  EFI_HANDLE Parent = nullptr;
  CHAR16 **Environment = nullptr;
  std::u16string SeenVariable;
  unsigned Calls = 0;
};
LaunchRecord gLaunch;

EFI_STATUS FakeLaunch(EFI_HANDLE Parent, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const CHAR16 *CommandLine,
                      CHAR16 **Environment, EFI_STATUS *StartImageStatus) {
  gLaunch.Calls++;
  gLaunch.Parent = Parent;
  gLaunch.CommandLine = CommandLine;
  gLaunch.DevicePath.assign((const UINT8 *)DevicePath, (const UINT8 *)DevicePath + DevicePathSize(DevicePath));
  gLaunch.Environment = Environment;
  // 5 here and 7 in FakeRun let a test tell from the returned code which of the two hooks ran.
  if (StartImageStatus != nullptr) *StartImageStatus = 5;
  return EFI_SUCCESS;
}

EFI_STATUS FakeRun(const CHAR16 *CommandLine, EFI_STATUS *CommandStatus) {
  gLaunch.Calls++;
  gLaunch.CommandLine = CommandLine;
  // Read through the protocol while the line is running, which is the only time the caller's
  // environment should be visible.
  const CHAR16 *Seen = ShellProtocolInstance.GetEnv(u"who");
  gLaunch.SeenVariable = Seen != nullptr ? Seen : u"<null>";
  if (CommandStatus != nullptr) *CommandStatus = 7;
  return EFI_SUCCESS;
}

// Walks through the cases in order, each building on the settings before it: no launcher, a nested
// launch, a refused line, nesting only half switched off, and finally a run in this shell.
TEST_F(ProtocolServicesTest, ExecuteStartsANestedShellUnlessNestingIsOff) {
  gLaunch = {};
  EFI_HANDLE Parent = ImageHandle;
  EFI_STATUS Code = 0;
  EXPECT_EQ(Shell().Execute(&Parent, (CHAR16 *)u"echo nested", nullptr, &Code), EFI_UNSUPPORTED)
      << "no image launcher bound";

  SHELL_PROTOCOL_BINDINGS Bindings{};
  Bindings.LaunchImage = FakeLaunch;
  Bindings.RunCommandLine = FakeRun;
  ShellProtocolBind(&Bindings);
  ShellInfoObject.ShellImageDevicePath = DevicePathOfHandle(Volume0);
  ShellInfoObject.ShellImageFilePath = nullptr;
  ASSERT_EQ(Shell().Execute(&Parent, (CHAR16 *)u"echo nested", nullptr, &Code), EFI_SUCCESS);
  EXPECT_EQ(gLaunch.CommandLine, u"Shell.efi -exit echo nested");
  EXPECT_EQ(gLaunch.Parent, ImageHandle);
  // Equal sizes mean that no file-path node was added to the volume's path when ShellImageFilePath
  // is null.
  EXPECT_EQ(gLaunch.DevicePath.size(), DevicePathSize(DevicePathOfHandle(Volume0)));
  EXPECT_EQ(Code, 5u);
  // A line that would pass options to the new shell is refused.
  gLaunch = {};
  // The leading blanks matter: the option must be recognised behind them. The zero call count
  // below shows that the refusal comes before any launch.
  EXPECT_EQ(Shell().Execute(&Parent, (CHAR16 *)u"  -nomap echo x", nullptr, &Code), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gLaunch.Calls, 0u);

  // "-nonest" alone is not enough: "nonesting" must still say "True".
  ShellInfoObject.ShellInitSettings.StartupOptionBits = SHELL_OPT_NO_NEST;
  ASSERT_EQ(Shell().SetEnv(u"nonesting", u"false", TRUE), EFI_SUCCESS);
  gLaunch = {};
  ASSERT_EQ(Shell().Execute(&Parent, (CHAR16 *)u"ver", nullptr, &Code), EFI_SUCCESS);
  EXPECT_EQ(gLaunch.CommandLine, u"Shell.efi -exit ver");

  // The odd spelling checks that the value is compared without regard to case. With the option bit
  // still set, both conditions now hold and the line goes to FakeRun.
  ASSERT_EQ(Shell().SetEnv(u"nonesting", u"tRUE", TRUE), EFI_SUCCESS);
  ASSERT_EQ(Shell().SetEnv(u"who", u"shell", TRUE), EFI_SUCCESS);
  gLaunch = {};
  // A null-terminated list of name=value strings. It redefines "who", which the shell has just set
  // to another value, so the two sources can be told apart.
  CHAR16 *Environment[] = {(CHAR16 *)u"who=caller", nullptr};
  ASSERT_EQ(Shell().Execute(&Parent, (CHAR16 *)u"echo %who%", Environment, &Code), EFI_SUCCESS);
  // The line arrives with %who% unexpanded, so expansion is left to the runner.
  EXPECT_EQ(gLaunch.CommandLine, u"echo %who%");
  EXPECT_EQ(gLaunch.SeenVariable, u"caller");
  EXPECT_EQ(Code, 7u);
  EXPECT_EQ(Text(Shell().GetEnv(u"who")), u"shell") << "the shell's variables come back";
  // The caller's list never mentions this name, yet its value must survive the temporary
  // environment too.
  EXPECT_EQ(Text(Shell().GetEnv(u"nonesting")), u"tRUE");
  // Assertions recorded by the host services do not stop a test by themselves, so they are turned
  // into failures here.
  for (auto &Report : testsupport::AssertReports()) ADD_FAILURE() << Report.File << ":" << Report.Line;
}

std::u16string gHelpAskedFor;
CHAR16 *FakeCommandHelp(const CHAR16 *Command) {
  gHelpAskedFor = Command;
  std::u16string Page = u".TH " + gHelpAskedFor + u" 0 \"x\"\r\n.SH NAME\r\n" + gHelpAskedFor + u" - a tool\r\n";
  // The size is in bytes and includes the terminator: the page for "mytool" has 45 characters,
  // which gives (45 + 1) * 2 = 92.
  return (CHAR16 *)PoolAllocateCopy((Page.size() + 1) * 2, Page.c_str());
}

TEST_F(ProtocolServicesTest, HelpTextDropsAnImageExtension) {
  SHELL_MAN_PAGE_BINDING Man{FakeCommandHelp, nullptr, ImageHandle};
  ManPagesBind(&Man);
  // The reader works through the shell library, bound here to this very protocol.
  ASSERT_EQ(ShellProtocolInstall(ImageHandle), EFI_SUCCESS);
  ASSERT_EQ(ShellLibBindProtocols(ImageHandle), EFI_SUCCESS);
  ASSERT_EQ(BoundShellProtocol, &ShellProtocolInstance);
  struct Case {
    const CHAR16 *Command;
    std::u16string AskedFor;
  } Cases[] = {
      {u"mytool.EFI", u"mytool"},
      {u"mytool", u"mytool"},
      {u".efi", u".efi"},  // nothing before the extension: kept whole
  };
  for (auto &C : Cases) {
    CHAR16 *Help = nullptr;
    // Without this, the second case could pass on the "mytool" left by the first, even if the fake
    // was never called.
    gHelpAskedFor.clear();
    EXPECT_EQ(Shell().GetHelpText(C.Command, u"NAME", &Help), EFI_SUCCESS);
    EXPECT_EQ(gHelpAskedFor, C.AskedFor);
    EXPECT_NE(Text(Help).find(u"a tool"), std::u16string::npos);
    PoolFree(Help);
  }
  ShellLibReleaseProtocols(ImageHandle);
  ShellProtocolUninstall();
}

// A GUID takes one name only: the second registration is refused and the first name stays. Lookup
// by name ignores case, as "mywidget" finds "MyWidget".
TEST_F(ProtocolServicesTest, GuidNamesRegisterOnceAndResolveBothWays) {
  EFI_GUID Mine = shelltest::TestGuid(0x42);
  const CHAR16 *Name = nullptr;
  EXPECT_EQ(Shell().GetGuidName(&Mine, &Name), EFI_NOT_FOUND);
  EFI_GUID Found{};
  EXPECT_EQ(Shell().GetGuidFromName(u"MyWidget", &Found), EFI_NOT_FOUND);

  ASSERT_EQ(Shell().RegisterGuidName(&Mine, u"MyWidget"), EFI_SUCCESS);
  EXPECT_EQ(Shell().RegisterGuidName(&Mine, u"Other"), EFI_ACCESS_DENIED);
  ASSERT_EQ(Shell().GetGuidName(&Mine, &Name), EFI_SUCCESS);
  EXPECT_EQ(Text(Name), u"MyWidget");
  ASSERT_EQ(Shell().GetGuidFromName(u"mywidget", &Found), EFI_SUCCESS);
  EXPECT_TRUE(CompareGuid(&Found, &Mine));

  // Well-known names come from the fixed table.
  EXPECT_EQ(Shell().RegisterGuidName(&gEfiShellProtocolGuid, u"Again"), EFI_ACCESS_DENIED);
  ASSERT_EQ(Shell().GetGuidName(&gEfiSimpleFileSystemProtocolGuid, &Name), EFI_SUCCESS);
  // Only the presence of a name is checked, so the wording in the table can change freely.
  EXPECT_FALSE(Text(Name).empty());
}

TEST_F(ProtocolServicesTest, DeviceNameFallsBackToTheDevicePathText) {
  // A non-null junk value shows whether the call really writes its output; further down, a failed
  // lookup must turn it into null.
  CHAR16 *Name = (CHAR16 *)1;
  ASSERT_EQ(Shell().GetDeviceName(Volume0, EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH,
                                  (CHAR8 *)"en", &Name),
            EFI_SUCCESS);
  CHAR16 *Expected = DevicePathToTextAlloc(DevicePathOfHandle(Volume0), TRUE, TRUE);
  EXPECT_EQ(Text(Name), Text(Expected));
  PoolFree(Expected);
  PoolFree(Name);
  // Without a driver that names it, component names alone find nothing.
  Name = (CHAR16 *)1;
  EXPECT_EQ(Shell().GetDeviceName(Volume0, EFI_DEVICE_NAME_USE_COMPONENT_NAME, nullptr, &Name), EFI_NOT_FOUND);
  EXPECT_EQ(Name, nullptr);
  // The device-path flag alone gives nothing for the image handle, as there is no path to turn
  // into text.
  EXPECT_EQ(Shell().GetDeviceName(ImageHandle, EFI_DEVICE_NAME_USE_DEVICE_PATH, nullptr, &Name), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace shellprotocoltest

namespace shellprotocoltest {
namespace {

// A driver D that manages controller C and created child K of it; driver E manages K but
// cannot name it.
EFI_HANDLE gController = nullptr;
EFI_HANDLE gChild = nullptr;
EFI_STATUS EFIAPI NameControllers(EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE Controller, EFI_HANDLE Child,
                                  CHAR8 *Language, CHAR16 **Name) {
  // The French case has to come first, because the last test below accepts any language and would
  // answer "Disk".
  if (std::strcmp(Language, "fr-FR") == 0 && Controller == gController && Child == nullptr) {
    *Name = (CHAR16 *)u"Disque";
    return EFI_SUCCESS;
  }
  // A child is named only when its parent is passed as the controller; asking for the child as a
  // controller in its own right ends in EFI_UNSUPPORTED.
  if (Controller == gController && Child == gChild) {
    *Name = (CHAR16 *)u"Partition";
    return EFI_SUCCESS;
  }
  if (Controller == gController && Child == nullptr) {
    *Name = (CHAR16 *)u"Disk";
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI NameNothing(EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE, EFI_HANDLE, CHAR8 *, CHAR16 **) {
  return EFI_UNSUPPORTED;
}

// Builds a small driver tree from open-protocol records alone, since those records are how a name
// lookup can tell who manages a handle and who its parent is.
TEST_F(ProtocolServicesTest, DeviceNameAsksTheDriversThenTheParents) {
  EFI_DRIVER_BINDING_PROTOCOL Binding{};
  // The driver-name member is null, so the lookup may use only the controller-name function.
  EFI_COMPONENT_NAME2_PROTOCOL Names{nullptr, NameControllers, (CHAR8 *)"en-US;fr-FR"};
  EFI_COMPONENT_NAME2_PROTOCOL Mute{nullptr, NameNothing, (CHAR8 *)"en-US"};
  EFI_GUID Bus = shelltest::TestGuid(1), Part = shelltest::TestGuid(2);
  // Handle is taken by value: a null one is filled in by the install call and returned, while an
  // existing one gains a further protocol.
  auto Install = [&](EFI_HANDLE Handle, const EFI_GUID *Guid, VOID *Interface) {
    EXPECT_EQ(gBS->InstallProtocolInterface(&Handle, Guid, EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
    return Handle;
  };
  EFI_HANDLE D = Install(nullptr, &gEfiDriverBindingProtocolGuid, &Binding);
  Install(D, &gEfiComponentName2ProtocolGuid, &Names);
  EFI_HANDLE E = Install(nullptr, &gEfiDriverBindingProtocolGuid, &Binding);
  Install(E, &gEfiComponentName2ProtocolGuid, &Mute);
  // The interfaces are never used, so the address of each GUID serves as a non-null placeholder.
  gController = Install(nullptr, &Bus, &Bus);
  gChild = Install(nullptr, &Part, &Part);
  VOID *Interface = nullptr;
  // BY_DRIVER records D as the manager of the controller, and the BY_CHILD_CONTROLLER open that
  // follows records gChild as its child. Without the second record there would be no way from the
  // child back to D.
  ASSERT_EQ(gBS->OpenProtocol(gController, &Bus, &Interface, D, gController, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_SUCCESS);
  ASSERT_EQ(gBS->OpenProtocol(gController, &Bus, &Interface, D, gChild, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->OpenProtocol(gChild, &Part, &Interface, E, gChild, EFI_OPEN_PROTOCOL_BY_DRIVER), EFI_SUCCESS);

  struct Case {
    EFI_HANDLE Device;
    const char *Language;
    EFI_STATUS Status;
    std::u16string Name;
  } Cases[] = {
      {gController, "en-US", EFI_SUCCESS, u"Disk"},
      {gController, "fr-FR", EFI_SUCCESS, u"Disque"},
      {gChild, "en-US", EFI_SUCCESS, u"Partition"},  // its own driver is mute: the parent's driver names it
      {D, "en-US", EFI_NOT_FOUND, u"<null>"},        // nobody manages the driver's own handle
  };
  for (auto &C : Cases) {
    CHAR16 *Name = nullptr;
    EXPECT_EQ(Shell().GetDeviceName(C.Device, EFI_DEVICE_NAME_USE_COMPONENT_NAME, (CHAR8 *)C.Language, &Name),
              C.Status);
    // Name starts as null and Text turns null into "<null>", so the failing case also checks that
    // no name was handed out.
    EXPECT_EQ(Text(Name), C.Name);
    if (Name != nullptr) {
      EXPECT_NE((const void *)Name, (const void *)u"Disk") << "a copy the caller frees";
      // The caller owns the name; a block left here would fail the pool check in TearDown.
      PoolFree(Name);
    }
  }
}

}  // namespace
}  // namespace shellprotocoltest
