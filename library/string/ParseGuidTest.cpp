/*
 * Checks that GUID text is parsed into the UEFI memory layout, and that failed calls leave the
 * output alone. Outputs are filled with a marker before each call, so any stray write shows.
 * Malformed text must fail without an assertion, while null arguments must fail with one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "library/string/StringLib.h"
#include "library/string/StringTestText.h"
#include "library/testing/TestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::AssertDescriptions;

namespace {

// Mixes upper and lower case digits so that both are read.
const std::u16string kGuidText = u"12345678-9ABC-DEF0-1234-56789abcdef0";

// No byte of kGuidText is 0xEE, so a byte stored from the text would differ from the marker.
EFI_GUID Marked() {
  EFI_GUID Guid;
  std::memset(&Guid, 0xEE, sizeof(Guid));
  return Guid;
}

bool IsMarked(const EFI_GUID &Guid) {
  EFI_GUID Mark = Marked();
  return std::memcmp(&Guid, &Mark, sizeof(Guid)) == 0;
}

TEST(ParseGuid, ReadsTheUefiLayout) {
  // Parsing ends after the 36th character, so whatever follows is ignored.
  for (const std::u16string &Text : {kGuidText, kGuidText + u"}", kGuidText + u"-trailing"}) {
    HeapText Heap(Text);
    EFI_GUID Guid = Marked();
    ASSERT_EQ(ParseGuidStr(Heap, &Guid), EFI_SUCCESS);
    EXPECT_EQ(Guid.Data1, 0x12345678u);
    EXPECT_EQ(Guid.Data2, 0x9ABC);
    EXPECT_EQ(Guid.Data3, 0xDEF0);
    EXPECT_THAT(Guid.Data4, ElementsAre(0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0));
    // The first three fields are little-endian in memory, 0x12345678 being stored as 78 56 34 12,
    // while Data4 keeps the text order.
    const UINT8 Bytes[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                             0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    EXPECT_EQ(std::memcmp(&Guid, Bytes, sizeof(Bytes)), 0);
  }
  EXPECT_THAT(AssertDescriptions(), IsEmpty());
}

TEST(ParseGuid, RejectsMalformedTextWithoutWriting) {
  std::vector<std::u16string> Bad = {u"{" + kGuidText + u"}", u"", u"12345678"};
  // A non-hex character or a wrong separator at every position.
  for (size_t Index = 0; Index < kGuidText.size(); Index++) {
    std::u16string Text = kGuidText;
    // Index 0 gives "-2345678-..." and index 8 puts a digit where the first dash belongs.
    Text[Index] = (Text[Index] == u'-') ? u'0' : u'-';
    Bad.push_back(Text);
    // The letter g is the first past the hex digits, and it is wrong in a separator's place too.
    Text[Index] = u'g';
    Bad.push_back(Text);
    // Cut short at every length (the heap copy ends right after it).
    Bad.push_back(kGuidText.substr(0, Index));
  }
  for (const std::u16string &Text : Bad) {
    HeapText Heap(Text);
    EFI_GUID Guid = Marked();
    EXPECT_EQ(ParseGuidStr(Heap, &Guid), EFI_UNSUPPORTED) << testsupport::Narrow(Text);
    // Even an error in the last piece must leave no trace, which holds because the pieces are
    // collected in locals and stored only after all five pass.
    EXPECT_TRUE(IsMarked(Guid));
  }
  EXPECT_THAT(AssertDescriptions(), IsEmpty());
}

TEST(ParseGuid, NullArgumentsAreInvalid) {
  EFI_GUID Guid = Marked();
  EXPECT_EQ(ParseGuidStr(nullptr, &Guid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ParseGuidStr(kGuidText.c_str(), nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(IsMarked(Guid));
  EXPECT_THAT(AssertDescriptions(), ElementsAre("(String != ((void *) 0))", "(Guid != ((void *) 0))"));
}

}  // namespace
