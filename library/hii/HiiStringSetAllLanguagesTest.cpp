// HiiStringSetAllLanguages against kapu-host's HII string service: new and replaced strings reach
// every user language under one id, the platform's own x-UEFI languages are left alone.
#include <gtest/gtest.h>

#include <string>

#include "ThreeLanguages.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "platform/host/testing/HostTesting.h"

namespace {

using kapuhost::testing::HostBed;

// Asks the protocol directly, because HiiStringFetch would choose a supported language itself and
// could hide a missing one.
std::u16string Read(EFI_HII_HANDLE Hii, EFI_STRING_ID Id, const CHAR8 *Language) {
  CHAR16 Text[64] = {};
  UINTN Size = sizeof(Text);
  EFI_STATUS Status = gHiiString->GetString(gHiiString, Language, Hii, Id, Text, &Size, nullptr);
  return EFI_ERROR(Status) ? u"<none>" : std::u16string(Text);
}

// The package list offers the user languages en-US and fr-FR and the platform's x-UEFI-ns.
TEST(HiiStringSetAllLanguages, NewStringGetsOneIdInEveryUserLanguage) {
  HostBed Bed({.Console = false, .Package = ThreeLanguages});
  ASSERT_NE(Bed.HiiHandle, nullptr);
  EFI_STRING_ID Id = HiiStringSetAllLanguages(Bed.HiiHandle, 0, u"secret");
  ASSERT_NE(Id, 0);
  // A new string must not take over the id of one already in the list.
  EXPECT_NE(Id, STR_TITLE);
  EXPECT_EQ(Read(Bed.HiiHandle, Id, "en-US"), u"secret");
  EXPECT_EQ(Read(Bed.HiiHandle, Id, "fr-FR"), u"secret");
  EXPECT_EQ(Read(Bed.HiiHandle, Id, "x-UEFI-ns"), u"<none>");
  kapuhost::testing::ExpectNoAssertions();
}

TEST(HiiStringSetAllLanguages, ReplacesAnExistingStringAndLeavesPlatformLanguage) {
  HostBed Bed({.Console = false, .Package = ThreeLanguages});
  // A nonzero id is replaced in place and comes back unchanged as the sign of success.
  EXPECT_EQ(HiiStringSetAllLanguages(Bed.HiiHandle, STR_TITLE, u"        "), STR_TITLE);
  EXPECT_EQ(Read(Bed.HiiHandle, STR_TITLE, "en-US"), u"        ");
  EXPECT_EQ(Read(Bed.HiiHandle, STR_TITLE, "fr-FR"), u"        ");
  EXPECT_EQ(Read(Bed.HiiHandle, STR_TITLE, "x-UEFI-ns"), u"TitleKeyword");
}

TEST(HiiStringSetAllLanguages, AMissingStringIdFailsWithZero) {
  HostBed Bed({.Console = false, .Package = ThreeLanguages});
  // No string has this id, so the first SetString fails, the loop stops and the error is returned
  // as 0 rather than the id passed in.
  EXPECT_EQ(HiiStringSetAllLanguages(Bed.HiiHandle, 0x7777, u"x"), 0);
}

}  // namespace
