// Tests only: the fixture of the command-group and handle-parsing tests (see ShellTestBed.h).
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace shelltest {

// Left-over handle state is dropped before the command library is set up, and the argument sources
// are bound last because one of them is the library's collation slot.
void CommandGroupTest::SetUp() {
  ForgetHandleParsingState();
  CmdLibConstructor();
  Sources = {&BoundShellParameters, &BoundShellProtocol, CmdLibCollationSlot()};
  ShellLibBindArgumentSources(&Sources);
}

// Undoes SetUp in reverse, unbinding the sources before the library goes. Tests that count
// assertions themselves skip the final check.
void CommandGroupTest::TearDown() {
  ShellLibBindArgumentSources(nullptr);
  if (GroupHii != nullptr) HiiPackagesRemove(GroupHii);
  GroupHii = nullptr;
  CmdLibDestructor();
  ForgetHandleParsingState();
  if (!AssertionsCounted) kapuhost::testing::ExpectNoAssertions();
}

void CommandGroupTest::RegisterGroup(const UINT8 *Package) {
  ASSERT_EQ(RegisterCommandGroup(Package, Bed.ImageHandle, &GroupHii), EFI_SUCCESS);
  ASSERT_NE(GroupHii, nullptr);
}

SHELL_STATUS CommandGroupTest::Run(ShellTestBed::CommandHandler Handler, std::vector<std::u16string> Words) {
  SHELL_STATUS Status = Bed.RunCommand(Handler, std::move(Words));
  Output = Bed.StdOutText();
  return Status;
}

// Passing NULL creates a handle, while an existing one gains another protocol. The GUID is kept in
// Guids because its address also serves as the installed interface.
EFI_HANDLE CommandGroupTest::NewHandle(UINT8 Number, EFI_HANDLE Handle) {
  Guids[Number] = TestGuid(Number);
  EXPECT_EQ(gBS->InstallProtocolInterface(&Handle, &Guids[Number], EFI_NATIVE_INTERFACE, &Guids[Number]), EFI_SUCCESS);
  return Handle;
}

}  // namespace shelltest
