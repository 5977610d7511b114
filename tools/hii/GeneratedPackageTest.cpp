// The package kapu_string_package generated from TestStrings.uni, read back as a
// deliverable's HiiPackagesAdd would receive it.
#include <gtest/gtest.h>

#include "TestStrings.h"
#include "tools/hii/StringPackage.h"

namespace kapu::tools {
namespace {

TEST(GeneratedStringPackage, HoldsEveryStringByIdAndLanguage) {
  static_assert(STR_GREETING == 1 && STR_USAGE == 2 && STR_UNKNOWN_FLAG == 0x10 && STR_PATH == 0x11);
  // The highest string id is 0x11, so the language name takes the one above it.
  static_assert(TestStringsLanguageNameId == 0x12);
  ReadStringPackages Read;
  std::string Error;
  ASSERT_TRUE(ReadStringPackageData(TestStrings, sizeof(TestStrings), Read, Error)) << Error;
  EXPECT_EQ(GetLe32(TestStrings), sizeof(TestStrings));
  // Fatal on a mismatch, as the next lines index both packages.
  ASSERT_EQ(Read.Packages.size(), 2u);
  EXPECT_EQ(Read.Packages[0].Language, "en-US");
  EXPECT_EQ(Read.Packages[1].Language, "fr-FR");
  EXPECT_EQ(Read.Find("en-US", STR_GREETING), u"Hello");
  EXPECT_EQ(Read.Find("fr-FR", STR_GREETING), u"Bonjour");
  EXPECT_EQ(Read.Find("en-US", STR_USAGE), u"usage:\t%s [-q]\r\n");
  // A text left out in one language reads as absent; Find does not fall back to English.
  EXPECT_EQ(Read.Find("fr-FR", STR_USAGE), std::nullopt);
  EXPECT_EQ(Read.Find("en-US", STR_UNKNOWN_FLAG), u"%H%s%N: Unknown flag - '%H%s%N'\r\n");
  EXPECT_EQ(Read.Find("en-US", STR_PATH), u"fs0:\\efi\\boot \"quoted\"");
  EXPECT_EQ(Read.Find("fr-FR", TestStringsLanguageNameId), u"Fran\u00E7ais");
  // Ids 3 to 0xF lie between STR_USAGE and the explicit 0x10, so no string owns them and the
  // reader must step over the gap without shifting later ids.
  for (uint16_t Gap = 3; Gap < 0x10; Gap++) {
    EXPECT_EQ(Read.Find("en-US", Gap), std::nullopt) << Gap;
  }
  EXPECT_EQ(Read.Find("de-DE", STR_GREETING), std::nullopt);
}

}  // namespace
}  // namespace kapu::tools
