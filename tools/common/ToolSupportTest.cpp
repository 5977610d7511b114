/*
 * Feeds literal text to the GUID, number, line and word helpers of the tools and compares the
 * results, with malformed input next to valid input.
 */
#include <gtest/gtest.h>

#include "tools/common/ToolSupport.h"

namespace kapu::tools {
namespace {

TEST(ToolSupport, GuidTextRoundTripsAndRejectsMalformedText) {
  EFI_GUID Guid;
  // The lower-case first group shows that parsing ignores case; formatting below gives upper case
  // back.
  ASSERT_TRUE(ParseGuid("8c8ce578-8A3D-4F1C-9935-896185C32DD3", Guid));
  EXPECT_EQ(Guid.Data1, 0x8C8CE578u);
  EXPECT_EQ(Guid.Data4[0], 0x99);
  EXPECT_EQ(Guid.Data4[7], 0xD3);
  EXPECT_EQ(FormatGuid(Guid), "8C8CE578-8A3D-4F1C-9935-896185C32DD3");
  Bytes Buffer(16);
  PutGuid(Buffer, 0, Guid);
  // 0x78 is the lowest byte of Data1, which fixes the stored byte order; a round trip alone would
  // not notice a swapped one.
  EXPECT_EQ(Buffer[0], 0x78);
  EXPECT_TRUE(SameGuid(GetGuid(Buffer.data()), Guid));
  // One digit short, a wrong separator, a last digit that is not hexadecimal, and empty text.
  for (const char *Bad : {"8C8CE578-8A3D-4F1C-9935-896185C32DD", "8C8CE578x8A3D-4F1C-9935-896185C32DD3",
                          "8C8CE578-8A3D-4F1C-9935-896185C32DDG", ""}) {
    EXPECT_FALSE(ParseGuid(Bad, Guid)) << Bad;
  }
}

TEST(ToolSupport, NumbersTakeHexAndBinarySuffixes) {
  // Value counts only where Valid is true.
  struct Case {
    const char *Text;
    bool Valid;
    uint64_t Value;
  } Cases[] = {{"4096", true, 4096},
               {"0x1000", true, 4096},
               {"4K", true, 4096},
               {"2M", true, 0x200000},
               {"0x", false, 0},
               {"12a", false, 0},
               {"", false, 0},
               {"K", false, 0},
               {"99999999999999999999", false, 0},
               {"0x10000000000000000", false, 0}};
  for (const Case &Entry : Cases) {
    uint64_t Value = 0;
    EXPECT_EQ(ParseNumber(Entry.Text, Value), Entry.Valid) << Entry.Text;
    if (Entry.Valid) {
      EXPECT_EQ(Value, Entry.Value) << Entry.Text;
    }
  }
}

TEST(ToolSupport, LinesDropTheirEnds) {
  // The empty line between the two LFs must survive as an entry.
  EXPECT_EQ(SplitLines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(SplitLines("a\n"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(SplitLines("").empty());
}

TEST(ToolSupport, WordsKeepQuotedBlanks) {
  // Without the C++ escapes, the middle word is "Test \" Peim" with its outer quotes and backslash
  // kept.
  auto Words = SplitWords("  ui \"Test \\\" Peim\"  x ");
  ASSERT_EQ(Words.size(), 3u);
  EXPECT_EQ(Words[1], "\"Test \\\" Peim\"");
  EXPECT_EQ(Words[2], "x");
}

}  // namespace
}  // namespace kapu::tools
