/*
 * Checks the package builder and reader against fixed bytes and against each other. Table text
 * goes through the parser and BuildStringPackages, and ReadStringPackageData reads the result
 * back. A round trip alone would miss a mistake made alike on both sides, which the byte-exact
 * test catches; the damage test alters good data and expects a refusal.
 */
#include <gtest/gtest.h>

#include "tools/hii/StringPackage.h"

namespace kapu::tools {
namespace {

// A parse failure is recorded but does not stop the test, which goes on with a partly filled
// table.
StringTable Parse(const std::string &Text) {
  StringTable Table;
  std::string Error;
  EXPECT_TRUE(ParseStringTable(Text, "t.uni", Table, Error)) << Error;
  return Table;
}

// A and B get ids 1 and 2, C gives 5 and the language name follows at 6. A 52-byte header, two
// 11-byte STRINGS blocks, a 2-byte skip and the end byte make 77 bytes (0x4D), or 0x51 with the
// prefix.
TEST(StringPackage, LaysOutHeaderAndBlocksExactly) {
  Bytes Data =
      BuildStringPackages(Parse("language en-US \"E\"\nstring A\n  en-US \"a\"\nstring B\n  en-US \"b\"\n"
                                "string C = 5\n  en-US \"c\"\n"));
  const Bytes Expected = {
      // length prefix
      0x51, 0x00, 0x00, 0x00,
      // package header: length 0x4D, type 4; HdrSize, StringInfoOffset 52; window; name id 6; "en-US"
      0x4D, 0x00, 0x00, 0x04, 0x34, 0x00, 0x00, 0x00, 0x34, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x06, 0x00, 'e', 'n', '-', 'U', 'S', 0x00,
      // ids 1-2 as one STRINGS block, skip 3-4, ids 5-6 (the language name) as STRINGS, END
      0x16, 0x02, 0x00, 'a', 0, 0, 0, 'b', 0, 0, 0, 0x22, 0x02, 0x16, 0x02, 0x00, 'c', 0, 0, 0, 'E', 0, 0, 0, 0x00};
  EXPECT_EQ(Data, Expected);
}

TEST(StringPackage, ReadsBackEveryLanguageAndSkipsGaps) {
  // After id 1, en-US has nothing until 0x300: a gap of 766 ids, too many for a one-byte skip
  // count.
  StringTable Table = Parse(
      "language en-US \"English\"\nlanguage x-UEFI-ns \"keywords\"\n"
      "string ONE\n  en-US \"one\"\n  x-UEFI-ns \"iSCSIInitiatorName\"\n"
      "string FAR = 0x300\n  en-US \"far\"\n"
      "string LONE = 0x302\n  x-UEFI-ns \"lone\"\n");
  Bytes Data = BuildStringPackages(Table);
  ReadStringPackages Read;
  std::string Error;
  ASSERT_TRUE(ReadStringPackageData(Data.data(), Data.size(), Read, Error)) << Error;
  ASSERT_EQ(Read.Packages.size(), 2u);
  EXPECT_EQ(Read.Find("en-US", 1), u"one");
  EXPECT_EQ(Read.Find("x-UEFI-ns", 1), u"iSCSIInitiatorName");
  EXPECT_EQ(Read.Find("en-US", 0x300), u"far");            // reached through a SKIP2 block
  EXPECT_EQ(Read.Find("x-UEFI-ns", 0x300), std::nullopt);  // left out in that language
  EXPECT_EQ(Read.Find("x-UEFI-ns", 0x302), u"lone");
  EXPECT_EQ(Read.Find("en-US", 0x301), std::nullopt);
  EXPECT_EQ(Read.Packages[0].LanguageNameId, 0x303);
  EXPECT_EQ(Read.Find("en-US", 0x303), u"English");
  EXPECT_EQ(Read.Find("x-UEFI-ns", 0x303), u"keywords");
}

TEST(StringPackage, ReaderRefusesDamagedData) {
  Bytes Good = BuildStringPackages(Parse("language en-US \"E\"\nstring A\n  en-US \"a\"\n"));
  // Offsets include the 4-byte prefix: the package type is at 4 + 3 = 7 and the first block at 4 +
  // 52 = 56.
  struct Case {
    const char *Name;
    size_t Offset;
    uint8_t Value;
    const char *Message;
  } Cases[] = {
      {"length prefix", 0, 0x10, "length prefix"},
      {"package type", 7, 0x02, "not a string package"},
      {"header size", 8, 0xFF, "bad header size"},
      {"unknown block", 56, 0x30, "block type 0x30"},
  };
  for (const Case &Entry : Cases) {
    Bytes Data = Good;
    Data[Entry.Offset] = Entry.Value;
    ReadStringPackages Read;
    std::string Error;
    EXPECT_FALSE(ReadStringPackageData(Data.data(), Data.size(), Read, Error)) << Entry.Name;
    EXPECT_NE(Error.find(Entry.Message), std::string::npos) << Entry.Name << ": " << Error;
  }
  Bytes Truncated(Good.begin(), Good.end() - 1);
  // The prefix is made to match the shortened data, so the refusal has to come from the checks on
  // the package itself, whose own length is now one byte too large.
  PutLe(Truncated, 0, Truncated.size(), 4);
  ReadStringPackages Read;
  std::string Error;
  EXPECT_FALSE(ReadStringPackageData(Truncated.data(), Truncated.size(), Read, Error));
}

}  // namespace
}  // namespace kapu::tools
