// Configuration strings to blocks and back, and picking alternative configurations.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/host/hii/HiiConfigText.h"

namespace kapuhost {
namespace {

// Checks the conversions between configuration strings and byte blocks in both directions, and the
// choice of one configuration from a response holding several. The cases share a header whose
// GUID, NAME and PATH are hex text, and compare exact strings, bytes, statuses and progress
// indexes. Failing input matters as much as good input: blocks are prefilled with 0xEE so that a
// write before all checks have passed would show.
constexpr char16_t kHeader[] = u"GUID=00112233445566778899aabbccddeeff&NAME=0041&PATH=7fff0400";

TEST(HiiConfigText, BlockToConfig) {
  const uint8_t Block[] = {0x01, 0x02, 0x03, 0x04, 0xAB, 0xCD};
  // The first pair covers bytes 01 02 03 04, read as a little-endian number and so printed
  // 04030201; the second covers AB CD, printed cdab.
  std::u16string Request = std::u16string(kHeader) + u"&OFFSET=0&WIDTH=4&OFFSET=4&WIDTH=2";
  ConfigTextResult R = BlockToConfigText(Request, Block, sizeof(Block));
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  EXPECT_EQ(R.Text, std::u16string(kHeader) + u"&OFFSET=0&WIDTH=4&VALUE=04030201&OFFSET=4&WIDTH=2&VALUE=cdab");
  EXPECT_EQ(R.Progress, Request.size());
  // A request may start at OFFSET= with no header; byte 5 is 0xCD.
  EXPECT_EQ(BlockToConfigText(u"OFFSET=5&WIDTH=1", Block, sizeof(Block)).Text, u"OFFSET=5&WIDTH=1&VALUE=cd");

  // Progress is the index where the failing element starts, including its '&'. In the second row
  // the good first pair takes 16 characters, so the bad one is reported at 16.
  struct {
    const char16_t *Request;
    EFI_STATUS Status;
    size_t Progress;
  } Faults[] = {
      {u"OFFSET=4&WIDTH=3", EFI_DEVICE_ERROR, 0},  // past the block
      {u"OFFSET=0&WIDTH=1&OFFSET=x", EFI_INVALID_PARAMETER, 16},
      {u"OFFSET=0&WIDTH=0", EFI_INVALID_PARAMETER, 0},
      {u"OFFSET=0", EFI_INVALID_PARAMETER, 0},
      {u"OFFSET=FFFFFFFFFFFFFFFF&WIDTH=2", EFI_DEVICE_ERROR, 0},        // no wrap-around past the end
      {u"OFFSET=10000000000000000&WIDTH=2", EFI_INVALID_PARAMETER, 0},  // more than 64 bits
  };
  for (auto &F : Faults) {
    ConfigTextResult Bad = BlockToConfigText(F.Request, Block, sizeof(Block));
    EXPECT_EQ(Bad.Status, F.Status);
    EXPECT_EQ(Bad.Progress, F.Progress);
  }
}

TEST(HiiConfigText, ConfigToBlock) {
  // The triples are out of address order on purpose: the size needed is the largest end, 2 + 2 =
  // 4, not the end of the last triple. VALUE=1 has fewer digits than its width, so its high byte
  // must become zero.
  std::u16string Response = std::u16string(kHeader) + u"&OFFSET=2&WIDTH=2&VALUE=beef&OFFSET=0&WIDTH=2&VALUE=1";
  uint8_t Block[8];
  std::memset(Block, 0xEE, sizeof(Block));
  ConfigTextResult Small = ConfigTextToBlock(Response, Block, 3);
  EXPECT_EQ(Small.Status, EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Small.BlockSize, 4u);
  EXPECT_EQ(Block[0], 0xEE);  // nothing written
  ConfigTextResult R = ConfigTextToBlock(Response, Block, sizeof(Block));
  ASSERT_EQ(R.Status, EFI_SUCCESS);
  EXPECT_EQ(R.BlockSize, 4u);
  // beef lands as EF BE at offset 2, and 1 as 01 00 at offset 0. The fifth byte must keep its
  // 0xEE, since the response ends at byte 4.
  const uint8_t Want[] = {0x01, 0x00, 0xEF, 0xBE, 0xEE};
  EXPECT_EQ(std::memcmp(Block, Want, sizeof(Want)), 0);
  ConfigTextResult Long = ConfigTextToBlock(u"OFFSET=0&WIDTH=1&VALUE=123", Block, sizeof(Block));
  EXPECT_EQ(Long.Status, EFI_INVALID_PARAMETER);  // more digits than the width holds
  EXPECT_EQ(ConfigTextToBlock(u"OFFSET=0&WIDTH=1", Block, sizeof(Block)).Status, EFI_INVALID_PARAMETER);
  // An offset whose end wraps around is no place in any block.
  std::memset(Block, 0xEE, sizeof(Block));
  // The first triple is valid and 24 characters long, so progress stops at 24. It must still not
  // be stored, because writing starts only after the whole response has parsed.
  ConfigTextResult Wrap =
      ConfigTextToBlock(u"OFFSET=0&WIDTH=1&VALUE=5&OFFSET=ffffffffffffffff&WIDTH=2&VALUE=1", Block, sizeof(Block));
  EXPECT_EQ(Wrap.Status, EFI_INVALID_PARAMETER);
  EXPECT_EQ(Wrap.Progress, 24u);
  EXPECT_EQ(Block[0], 0xEE);
  // A wide value only asks for the block size it needs.
  ConfigTextResult Wide = ConfigTextToBlock(u"OFFSET=10&WIDTH=fffff0&VALUE=1", nullptr, 0);
  // The size check comes before the null check on Block, so a null block with capacity 0 gets the
  // size: 0x10 + 0xfffff0 = 0x1000000.
  EXPECT_EQ(Wide.Status, EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Wide.BlockSize, 0x1000000u);
}

TEST(HiiConfigText, AltConfig) {
  // Four configurations: a default, alternatives 0000 and 0001 under the same header, and one with
  // another GUID and name.
  std::u16string Response = std::u16string(kHeader) + u"&OFFSET=0&WIDTH=1&VALUE=01" + u"&" + kHeader +
                            u"&ALTCFG=0000&OFFSET=0&WIDTH=1&VALUE=02" + u"&" + kHeader +
                            u"&ALTCFG=0001&OFFSET=0&WIDTH=1&VALUE=03" +
                            u"&GUID=ffeeddccbbaa99887766554433221100&NAME=0042&PATH=7fff0400&OFFSET=0&WIDTH=1&VALUE=09";
  EFI_GUID Guid;
  // The GUID is compared as the hex of its bytes in memory, so it is filled bytewise to match the
  // header text on any byte order.
  const uint8_t GuidBytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  std::memcpy(&Guid, GuidBytes, 16);
  const uint8_t Path[] = {0x7F, 0xFF, 0x04, 0x00};
  uint16_t Standard = 0, Manufacturing = 1, Missing = 7;
  EXPECT_EQ(AltConfigText(Response, &Guid, u"A", Path, 4, nullptr).Text,
            std::u16string(kHeader) + u"&OFFSET=0&WIDTH=1&VALUE=01");
  // The first configuration matches the header but has no ALTCFG marker, so the search must go on
  // to the second. The marker itself is left out of the result.
  EXPECT_EQ(AltConfigText(Response, &Guid, u"A", Path, 4, &Standard).Text,
            std::u16string(kHeader) + u"&OFFSET=0&WIDTH=1&VALUE=02");
  EXPECT_EQ(AltConfigText(Response, &Guid, nullptr, nullptr, 0, &Manufacturing).Text,
            std::u16string(kHeader) + u"&OFFSET=0&WIDTH=1&VALUE=03");
  EXPECT_EQ(AltConfigText(Response, nullptr, u"B", nullptr, 0, nullptr).Text,
            u"GUID=ffeeddccbbaa99887766554433221100&NAME=0042&PATH=7fff0400&OFFSET=0&WIDTH=1&VALUE=09");
  // The header matches three times but no marker reads 0007, which gives the same status as a name
  // that is not there.
  EXPECT_EQ(AltConfigText(Response, &Guid, u"A", Path, 4, &Missing).Status, EFI_NOT_FOUND);
  EXPECT_EQ(AltConfigText(Response, &Guid, u"Z", nullptr, 0, nullptr).Status, EFI_NOT_FOUND);
}

}  // namespace
}  // namespace kapuhost
