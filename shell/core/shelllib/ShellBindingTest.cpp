// Binding to the shell protocols on the image handle or anywhere, and releasing them again.
#include <gtest/gtest.h>

#include "Protocol/Shell.h"
#include "library/globals/UefiGlobals.h"
#include "library/testing/TestSupport.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace {

using shelltest::ShellTestBed;

// Exercises the library's global bindings against protocol instances that each test installs
// itself or sets directly. The fixture starts every test unbound and plants this function as the
// shell's ReadFile, so comparing the table's pointer with it tells whether the table came from the
// shell or from the plain operations. The tests then cover no shell at all, a shell on the image,
// a shell on another handle, and the break event.
EFI_STATUS EFIAPI MarkerRead(SHELL_FILE_HANDLE, UINTN *, VOID *) { return EFI_SUCCESS; }

class ShellBindingTest : public ::testing::Test {
 protected:
  // Bed is constructed before this body runs, so the clearing also undoes any binding made while
  // it was set up.
  ShellBindingTest() {
    BoundShellProtocol = nullptr;
    BoundShellParameters = nullptr;
    Shell.ReadFile = MarkerRead;
  }
  ShellTestBed Bed;
  EFI_SHELL_PROTOCOL Shell{};
  EFI_SHELL_PARAMETERS_PROTOCOL Parameters{};
};

TEST_F(ShellBindingTest, NoShell) {
  EXPECT_EQ(ShellLibReinit(), EFI_NOT_FOUND);
  EXPECT_EQ(BoundShellProtocol, nullptr);
  EXPECT_NE(ShellLibFileOps.ReadFile, nullptr);  // the plain file operations
  EXPECT_NE(ShellLibFileOps.ReadFile, MarkerRead);
  EXPECT_FALSE(ShellLibBreakRequested());
  EXPECT_EQ(ShellLibGetEnv(u"path"), nullptr);
  EXPECT_EQ(ShellLibGetCurDir(nullptr), nullptr);
}

TEST_F(ShellBindingTest, OpenedOnTheImageAndReleased) {
  ASSERT_EQ(gBS->InstallProtocolInterface(&Bed.ImageHandle, &gEfiShellProtocolGuid, EFI_NATIVE_INTERFACE, &Shell),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->InstallProtocolInterface(&Bed.ImageHandle, &gEfiShellParametersProtocolGuid, EFI_NATIVE_INTERFACE,
                                          &Parameters),
            EFI_SUCCESS);
  // ShellLibReinit works on gImageHandle, and the parameters are looked for on that handle only,
  // so finding them below also shows that it is Bed.ImageHandle.
  EXPECT_EQ(ShellLibReinit(), EFI_SUCCESS);
  EXPECT_EQ(BoundShellProtocol, &Shell);
  EXPECT_EQ(BoundShellParameters, &Parameters);
  EXPECT_EQ(ShellLibFileOps.ReadFile, MarkerRead);
  EXPECT_EQ(ShellLibReleaseProtocols(Bed.ImageHandle), EFI_SUCCESS);
  EXPECT_EQ(BoundShellProtocol, nullptr);
  EXPECT_EQ(BoundShellParameters, nullptr);
}

TEST_F(ShellBindingTest, LocatedElsewhereStaysBound) {
  EFI_HANDLE Other = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Other, &gEfiShellProtocolGuid, EFI_NATIVE_INTERFACE, &Shell), EFI_SUCCESS);
  EXPECT_EQ(ShellLibBindProtocols(Bed.ImageHandle), EFI_SUCCESS);
  EXPECT_EQ(BoundShellProtocol, &Shell);
  EXPECT_EQ(BoundShellParameters, nullptr);
  EXPECT_EQ(ShellLibReleaseProtocols(Bed.ImageHandle), EFI_SUCCESS);
  // The image never opened this protocol, so the close fails and the pointer is kept.
  EXPECT_EQ(BoundShellProtocol, &Shell);
}

TEST_F(ShellBindingTest, BreakRequested) {
  // Setting the pointer by hand is enough here, since the calls below go through it and not
  // through the file table.
  BoundShellProtocol = &Bed.Shell;
  EXPECT_FALSE(ShellLibBreakRequested());
  Bed.Break();
  EXPECT_TRUE(ShellLibBreakRequested());
  EXPECT_EQ(ShellLibGetCurDir(nullptr), Bed.Shell.CurDir);
}

}  // namespace
