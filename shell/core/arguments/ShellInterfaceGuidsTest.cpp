/*
 * Guards constants that other programs depend on: the interface GUIDs, compared byte for byte with
 * their parsed text, and the mapping of two EFI statuses to shell statuses.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Protocol/Shell.h"
#include "Protocol/ShellDynamicCommand.h"
#include "Protocol/ShellParameters.h"
#include "Shell/ShellStatus.h"
#include "library/string/StringLib.h"

namespace {

// The interface GUIDs against their published text forms.
TEST(ShellInterfaceGuidsTest, GuidsMatchTheirPublishedText) {
  struct Case {
    const EFI_GUID *Guid;
    const CHAR16 *Text;
  } Cases[] = {
      {&gEfiShellProtocolGuid, u"6302D008-7F9B-4F30-87AC-60C9FEF5DA4E"},
      {&gEfiShellParametersProtocolGuid, u"752F3136-4E16-4FDC-A22A-E5F46812F4CA"},
      {&gEfiShellDynamicCommandProtocolGuid, u"3C7200E9-005F-4EA4-87DE-A3DFAC8A27C3"},
  };
  for (const Case &One : Cases) {
    EFI_GUID Parsed;
    // ASSERT ends the test here on a failed parse, since Parsed starts uninitialised and must not
    // be compared.
    ASSERT_EQ(ParseGuidStr(One.Text, &Parsed), EFI_SUCCESS);
    EXPECT_EQ(std::memcmp(&Parsed, One.Guid, sizeof Parsed), 0);
  }
  // The argument parser reports these two: an unrecognised option and an unbound argument vector.
  EXPECT_EQ(ShellStatusFromEfiStatus(EFI_VOLUME_CORRUPTED), SHELL_VOLUME_CORRUPTED);
  EXPECT_EQ(ShellStatusFromEfiStatus(EFI_NOT_READY), SHELL_NOT_READY);
}

}  // namespace
