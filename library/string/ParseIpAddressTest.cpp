/*
 * Checks the IPv4 and IPv6 text parsers with tables of accepted and rejected texts. Accepted texts
 * must give the exact address bytes and a prefix length, which is the full address width when the
 * text has none. Rejected texts go through one shared helper that marks the outputs first and
 * requires them unchanged afterwards. Bad text must return an error without an assertion, whereas
 * null arguments must also record one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "library/string/StringLib.h"
#include "library/string/StringTestText.h"
#include "library/testing/TestSupport.h"

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testsupport::AssertDescriptions;
using testsupport::Narrow;

namespace {

// As a prefix length this is 238, above the maximum of both address families, so a valid result
// cannot be mistaken for an untouched output.
constexpr UINT8 kMark = 0xEE;

// Every text fails with EFI_INVALID_PARAMETER and leaves both out-parameters untouched.
template <typename AddressType, size_t Count>
void ExpectRejected(EFI_STATUS (*Parse)(const CHAR16 *, AddressType *, UINT8 *), const std::u16string (&Cases)[Count]) {
  for (const std::u16string &C : Cases) {
    HeapText Text(C);
    AddressType Address;
    std::memset(&Address, kMark, sizeof(Address));
    UINT8 Prefix = kMark;
    EXPECT_EQ(Parse(Text, &Address, &Prefix), EFI_INVALID_PARAMETER) << Narrow(C);
    EXPECT_THAT(Address.Addr, Each(kMark)) << Narrow(C);
    EXPECT_EQ(Prefix, kMark) << Narrow(C);
  }
  // Malformed text is an ordinary failure, so no assertion may have been recorded for any case.
  EXPECT_THAT(AssertDescriptions(), IsEmpty());
}

TEST(ParseIpv4, AcceptsAddressesWithOptionalPrefix) {
  struct Case {
    std::u16string Text;
    std::array<UINT8, 4> Address;
    UINT8 Prefix;
  };
  // Numbers are decimal even with leading zeros: "010" is 10, not octal 8, and "/08" is 8. A
  // prefix of 0 is valid and differs from a missing one, which gives 32.
  const Case Cases[] = {
      {u"192.168.0.1", {192, 168, 0, 1}, 32}, {u"10.0.0.1/8", {10, 0, 0, 1}, 8},
      {u"0.0.0.0", {0, 0, 0, 0}, 32},         {u"255.255.255.255/32", {255, 255, 255, 255}, 32},
      {u"1.2.3.4/0", {1, 2, 3, 4}, 0},        {u"010.001.0.1/08", {10, 1, 0, 1}, 8},
  };
  for (const Case &C : Cases) {
    HeapText Text(C.Text);
    EFI_IPv4_ADDRESS Address;
    // Starts marked so that a text without a slash must still have its default of 32 written.
    UINT8 Prefix = kMark;
    ASSERT_EQ(ParseIpv4Str(Text, &Address, &Prefix), EFI_SUCCESS) << Narrow(C.Text);
    EXPECT_THAT(Address.Addr, ElementsAreArray(C.Address)) << Narrow(C.Text);
    EXPECT_EQ(Prefix, C.Prefix) << Narrow(C.Text);
    // The prefix length is optional.
    EXPECT_EQ(ParseIpv4Str(Text, &Address), EFI_SUCCESS);
  }
  EXPECT_THAT(AssertDescriptions(), IsEmpty());
}

TEST(ParseIpv4, RejectsEverythingElseWithoutWriting) {
  // The limits are probed one step beyond, with 256 for a number and 33 for a prefix. The long
  // runs of nines do not fit in 64 bits, so a parser that let them wrap could accept them. Spaces,
  // signs, hex prefixes and trailing characters are refused; unlike ParseGuidStr, the whole text
  // must match.
  const std::u16string Cases[] = {
      u"1.2.3",
      u"1.2.3.256",
      u"1.2.3.4/33",
      u"1.2.3.4a",
      u"",
      u"1..2.3",
      u".1.2.3.4",
      u"1.2.3.4.",
      u"1.2.3.4/",
      u"1.2.3.4/8/16",
      u" 1.2.3.4",
      u"1. 2.3.4",
      u"1.2.3.4 ",
      u"1.2.3.4/ 8",
      u"-1.2.3.4",
      u"1.2.3.4.5",
      u"256.1.1.1",
      u"1.2.3.99999999999999999999",
      u"1.2.3.4/99999999999999999999",
      u"1,2,3,4",
      u"0x1.2.3.4",
      u"1.2.3.4/0x8",
  };
  ExpectRejected(ParseIpv4Str, Cases);
}

TEST(ParseIpv6, AcceptsFullAndCompressedForms) {
  struct Case {
    std::u16string Text;
    std::array<UINT16, 8> Groups;
    UINT8 Prefix;
  };
  // A "::" stands for as many zero groups as are needed to reach eight: four in "1:2::7:8", but
  // just one in "1:2:3:4:5:6:7::". Groups are hexadecimal in either case, and the prefix after the
  // slash is decimal.
  const Case Cases[] = {
      {u"::", {0, 0, 0, 0, 0, 0, 0, 0}, 128},
      {u"::1", {0, 0, 0, 0, 0, 0, 0, 1}, 128},
      {u"fe80::1", {0xFE80, 0, 0, 0, 0, 0, 0, 1}, 128},
      {u"1:2:3:4:5:6:7:8", {1, 2, 3, 4, 5, 6, 7, 8}, 128},
      {u"fe80::/64", {0xFE80, 0, 0, 0, 0, 0, 0, 0}, 64},
      {u"::/0", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {u"1::", {1, 0, 0, 0, 0, 0, 0, 0}, 128},
      {u"1:2:3:4:5:6:7::", {1, 2, 3, 4, 5, 6, 7, 0}, 128},
      {u"::2:3:4:5:6:7:8", {0, 2, 3, 4, 5, 6, 7, 8}, 128},
      {u"FFFF:abcd::0:1", {0xFFFF, 0xABCD, 0, 0, 0, 0, 0, 1}, 128},
      {u"1:2::7:8/128", {1, 2, 0, 0, 0, 0, 7, 8}, 128},
      {u"2001:db8:0:0:0:0:2:1/48", {0x2001, 0xDB8, 0, 0, 0, 0, 2, 1}, 48},
      {u"0000:0:00:000::", {0, 0, 0, 0, 0, 0, 0, 0}, 128},
  };
  for (const Case &C : Cases) {
    HeapText Text(C.Text);
    EFI_IPv6_ADDRESS Address;
    UINT8 Prefix = kMark;
    ASSERT_EQ(ParseIpv6Str(Text, &Address, &Prefix), EFI_SUCCESS) << Narrow(C.Text);
    // The table holds groups as numbers while the address holds bytes, high byte first: 0xFE80
    // becomes FE, 80. Splitting by shifts keeps the expectation independent of the host's byte
    // order.
    std::array<UINT8, 16> Expected;
    for (size_t Index = 0; Index < 8; Index++) {
      Expected[2 * Index] = (UINT8)(C.Groups[Index] >> 8);
      Expected[2 * Index + 1] = (UINT8)C.Groups[Index];
    }
    EXPECT_THAT(Address.Addr, ElementsAreArray(Expected)) << Narrow(C.Text);
    EXPECT_EQ(Prefix, C.Prefix) << Narrow(C.Text);
    // The prefix output may be left out even when the text contains one, as in "fe80::/64".
    EXPECT_EQ(ParseIpv6Str(Text, &Address), EFI_SUCCESS);
  }
  EXPECT_THAT(AssertDescriptions(), IsEmpty());
}

TEST(ParseIpv6, RejectsEverythingElseWithoutWriting) {
  // A "::" must replace at least one group, so "1:2:3:4::5:6:7:8" fails because its eight groups
  // leave nothing to fill. Zone suffixes such as "%eth0" and dotted IPv4 text are not accepted,
  // and "/129" is one past the largest prefix.
  const std::u16string Cases[] = {
      u"1::2::3",            // two "::"
      u"12345::1",           // five hex digits
      u"00001::1",           // five characters, even with leading zeros
      u"1:2:3:4:5:6:7:8:9",  // nine groups
      u"1:2:3:4:5:6:7",      // seven groups without "::"
      u"1:2:3:4:5:6:7:8::",
      u"::1:2:3:4:5:6:7:8",
      u"1:2:3:4::5:6:7:8",
      u"",
      u":",
      u":1::",
      u":::",
      u"fe80:::1",
      u"1:",
      u"fe80::1/129",
      u"fe80::1/",
      u"fe80::1/ab",
      u"fe80::1/64/1",
      u"fe80::1/:",
      u"1:2/64",
      u"fe80::1%eth0",
      u"1.2.3.4",
      u"g::",
      u" ::1",
      u"::1 ",
      u"0x1::",
      u"fe80::0x1",
      u"::/99999999999999999999",
      u"1:2:3:4:5:6:7:8/",
  };
  ExpectRejected(ParseIpv6Str, Cases);
}

// Both parsers treat null text and a null address as caller errors, and omitting the prefix output
// adds no report of its own.
TEST(ParseIpAddress, NullArgumentsAreInvalid) {
  EFI_IPv4_ADDRESS Address4;
  EFI_IPv6_ADDRESS Address6;
  EXPECT_EQ(ParseIpv4Str(nullptr, &Address4), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ParseIpv4Str(u"1.2.3.4", nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ParseIpv6Str(nullptr, &Address6), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ParseIpv6Str(u"::1", nullptr), EFI_INVALID_PARAMETER);
  // The four reports follow the order of the calls, one for each null argument.
  EXPECT_THAT(AssertDescriptions(), ElementsAre("(String != ((void *) 0))", "(Address != ((void *) 0))",
                                                "(String != ((void *) 0))", "(Address != ((void *) 0))"));
}

}  // namespace
