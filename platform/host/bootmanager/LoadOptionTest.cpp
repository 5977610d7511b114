// Load options: what is written reads back the same, and a damaged variable is refused with the
// reason, never read past its end.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/host/bootmanager/LoadOption.h"
#include "platform/host/text/DevicePathBytes.h"

namespace kapuhost::boot {
namespace {

// Checks the load option reader and writer against each other and against fixed byte offsets.
// ShellOption supplies one well-formed option; the first test serializes it, looks at the layout
// and parses it back. The second test damages copies of those bytes, one defect per case, and
// expects a refusal with a fitting reason. The last test covers the variable names.
constexpr EFI_GUID kVendor = {0x57D2F4E8, 0x8C03, 0x476D, {0xB3, 0x02, 0xB1, 0x0C, 0x70, 0x83, 0x0E, 0xFE}};

LOAD_OPTION ShellOption() {
  LOAD_OPTION Option;
  Option.Attributes = LOAD_OPTION_ACTIVE | LOAD_OPTION_CATEGORY_APP;
  Option.Description = u"Kapu Shell";
  Option.FilePathList = dp::Path({dp::VendorHardware(kVendor), dp::FilePath(u"\\Shell.efi")});
  Option.OptionalData = {'-', 'n', 'o', 'p', 0};  // odd-sized data is the variable's own business
  return Option;
}

TEST(LoadOption, WritesTheUefiLayoutAndReadsItBack) {
  const LOAD_OPTION Option = ShellOption();
  const std::vector<uint8_t> Bytes = SerializeLoadOption(Option);
  // Attributes, FilePathListLength, "Kapu Shell\0" in UTF-16, the paths, the data.
  ASSERT_EQ(Bytes.size(), 6 + 22 + Option.FilePathList.size() + 5);
  // Active (0x1) and the application category (0x100) make 0x0101, so both low bytes are 1.
  EXPECT_EQ(Bytes[0], 0x01);
  EXPECT_EQ(Bytes[1], 0x01);
  EXPECT_EQ(Bytes[4] | (Bytes[5] << 8), static_cast<int>(Option.FilePathList.size()));
  EXPECT_EQ(Bytes[6], 'K');
  EXPECT_EQ(Bytes[7], 0);
  // The paths start at 28: 6 header bytes plus 11 UTF-16 units (10 letters and the NUL) of 2 bytes
  // each.
  EXPECT_EQ(std::memcmp(Bytes.data() + 28, Option.FilePathList.data(), Option.FilePathList.size()), 0);

  LOAD_OPTION Read;
  std::string Why;
  ASSERT_TRUE(ParseLoadOption(Bytes.data(), Bytes.size(), Read, Why)) << Why;
  EXPECT_EQ(Read, Option);

  // No optional data, an empty description, and a second path after the first: all fine.
  LOAD_OPTION Bare = Option;
  Bare.Description.clear();
  Bare.OptionalData.clear();
  // The parser stops checking at the first path's end node but must still keep the whole list,
  // second path included.
  Bare.FilePathList.insert(Bare.FilePathList.end(), Option.FilePathList.begin(), Option.FilePathList.end());
  const std::vector<uint8_t> BareBytes = SerializeLoadOption(Bare);
  ASSERT_TRUE(ParseLoadOption(BareBytes.data(), BareBytes.size(), Read, Why)) << Why;
  EXPECT_EQ(Read, Bare);
}

TEST(LoadOption, RefusesDamagedOptions) {
  const std::vector<uint8_t> Good = SerializeLoadOption(ShellOption());
  const size_t PathsAt = 6 + 22;
  const size_t ListLength = ShellOption().FilePathList.size();
  // Changes only FilePathListLength, at bytes 4 and 5; the list itself stays as it was.
  auto WithListLength = [&](size_t Length) {
    std::vector<uint8_t> Bytes = Good;
    Bytes[4] = static_cast<uint8_t>(Length);
    Bytes[5] = static_cast<uint8_t>(Length >> 8);
    return Bytes;
  };
  // Changes only the first node's length, which follows its type and subtype bytes.
  auto WithFirstNodeLength = [&](size_t Length) {
    std::vector<uint8_t> Bytes = Good;
    Bytes[PathsAt + 2] = static_cast<uint8_t>(Length);
    Bytes[PathsAt + 3] = static_cast<uint8_t>(Length >> 8);
    return Bytes;
  };
  std::vector<uint8_t> NoEnd = Good;
  // The end node is the last 4 bytes of the list. With its type changed but its length intact, the
  // walk steps over it and runs out of list.
  NoEnd[PathsAt + ListLength - 4] = MEDIA_DEVICE_PATH;  // the end node becomes a media node
  // The header and all ten letters, but no NUL and nothing after them.
  std::vector<uint8_t> Unterminated(Good.begin(), Good.begin() + 6);
  for (char Character : std::string("Kapu Shell")) {
    Unterminated.push_back(static_cast<uint8_t>(Character));
    Unterminated.push_back(0);
  }
  struct Case {
    const char *Name;
    std::vector<uint8_t> Bytes;
    const char *Why;
  };
  // The lengths sit just beyond a limit. ListLength + 6 is one more than the paths and the 5 bytes
  // of optional data can fill, while ListLength - 4 leaves out exactly the end node.
  const Case Cases[] = {
      {"empty", {}, "header"},
      {"header cut", std::vector<uint8_t>(Good.begin(), Good.begin() + 5), "header"},
      {"description without its end", Unterminated, "description"},
      {"description cut in a character", std::vector<uint8_t>(Good.begin(), Good.begin() + 7), "description"},
      {"list past the end", WithListLength(ListLength + 6), "runs past"},
      {"paths cut off", std::vector<uint8_t>(Good.begin(), Good.begin() + PathsAt + ListLength - 1), "runs past"},
      {"empty list", WithListLength(0), "no end-of-path"},
      {"list shorter than its first path", WithListLength(ListLength - 4), "no end-of-path"},
      {"node shorter than a header", WithFirstNodeLength(3), "has length 3"},
      {"node of length zero", WithFirstNodeLength(0), "has length 0"},
      {"node past the list", WithFirstNodeLength(ListLength + 1), "has length"},
      {"no end node", NoEnd, "no end-of-path"},
  };
  for (const Case &Each : Cases) {
    LOAD_OPTION Read;
    std::string Why;
    EXPECT_FALSE(ParseLoadOption(Each.Bytes.data(), Each.Bytes.size(), Read, Why)) << Each.Name;
    // Matching part of the reason shows that the intended check refused the bytes, not an earlier
    // one.
    EXPECT_NE(Why.find(Each.Why), std::string::npos) << Each.Name << ": " << Why;
  }
}

TEST(LoadOption, NamesBootVariablesInUpperCaseHex) {
  EXPECT_EQ(BootOptionName(0), u"Boot0000");
  EXPECT_EQ(BootOptionName(0x2A), u"Boot002A");
  EXPECT_EQ(BootOptionName(0xBEEF), u"BootBEEF");
}

}  // namespace
}  // namespace kapuhost::boot
