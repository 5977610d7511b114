// The database reader over images that kapu-token-db wrote: what both services read, and the
// checks that keep a damaged image from sending a read outside the database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Guid/KapuTokenSpace.h"
#include "config-store/database/ConfigDatabase.h"
#include "config-store/testing/ConfigStoreFixture.h"
#include "library/memory/MemoryLib.h"

namespace {

using namespace configtest;

// Gives each test freshly built images and working copies, so a test may store values, apply a
// delta or damage the header without affecting the next one.
class Database : public ::testing::Test {
 protected:
  void SetUp() override {
    mImages = BuildFixture();
    mPei = std::make_unique<Working>(mImages.Pei);
    mDxe = std::make_unique<Working>(mImages.Dxe);
    mPeiDb = {mPei->Data(), mPei->Size, 0, 0};
    // The DXE map was written for numbers that follow the PEI tokens, so TokenBase and MapBase are
    // both PeiCount here.
    mDxeDb = {mDxe->Data(), mDxe->Size, token::PeiCount, token::PeiCount};
    ASSERT_EQ(PcdCheckDatabase(&mPeiDb, FALSE), EFI_SUCCESS);
    ASSERT_EQ(PcdCheckDatabase(&mDxeDb, FALSE), EFI_SUCCESS);
  }
  // Reads a value of type T by entry, so callers pass the token number minus 1. It copies the
  // bytes because a value need not be aligned for T. It cannot be used for variable-type tokens,
  // whose address is NULL.
  template <typename T>
  T ValueOf(PCD_DATABASE *Db, unsigned Entry) {
    T Value;
    std::memcpy(&Value, PcdValueAddress(Db, Entry, 0), sizeof(T));
    return Value;
  }
  // The images stay as built: the working copies are made from them, and the delta tests read
  // their records from them.
  Images mImages;
  std::unique_ptr<Working> mPei, mDxe;
  PCD_DATABASE mPeiDb{}, mDxeDb{};
};

TEST_F(Database, GeneratedValuesTypesAndSizesReadBack) {
  EXPECT_EQ(ValueOf<uint8_t>(&mPeiDb, token::U8 - 1), 0x12);
  EXPECT_EQ(ValueOf<uint16_t>(&mPeiDb, token::U16 - 1), 0x1234);
  EXPECT_EQ(ValueOf<uint32_t>(&mPeiDb, token::U32 - 1), 0u);  // in the zero tail
  EXPECT_EQ(ValueOf<uint64_t>(&mPeiDb, token::U64 - 1), 0x1122334455667788ULL);
  EXPECT_STREQ(static_cast<const char *>(PcdValueAddress(&mPeiDb, token::Buffer - 1, 0)), "abc");
  EXPECT_STREQ(static_cast<const char *>(PcdValueAddress(&mPeiDb, token::String - 1, 0)), "hello");
  // The database holds the word 0x10 for this token and the result is 0x1000 + 0x10. The address
  // is only compared, since nothing lies there.
  EXPECT_EQ(UINTN(PcdValueAddress(&mPeiDb, token::Vpd - 1, 0x1000)), 0x1010u);
  // A variable-type token has no direct address; its default is reached through PcdVariableRecord.
  EXPECT_EQ(PcdValueAddress(&mPeiDb, token::PeiVariable - 1, 0), nullptr);
  // The sizes of pointer tokens are current sizes and include the terminator: "abc" takes 4 bytes
  // and "hello" 6. The U8 and Bool tokens are both one byte wide, so only the type tells them
  // apart.
  struct {
    unsigned Token;
    EFI_PCD_TYPE Type;
    UINTN Size;
  } const kCases[] = {{token::U8, EFI_PCD_TYPE_8, 1},      {token::U16, EFI_PCD_TYPE_16, 2},
                      {token::U32, EFI_PCD_TYPE_32, 4},    {token::U64, EFI_PCD_TYPE_64, 8},
                      {token::Bool, EFI_PCD_TYPE_BOOL, 1}, {token::Buffer, EFI_PCD_TYPE_PTR, 4},
                      {token::String, EFI_PCD_TYPE_PTR, 6}};
  for (const auto &Case : kCases) {
    EXPECT_EQ(PcdTypeOfDescriptor(PcdDescriptor(&mPeiDb, Case.Token - 1)), Case.Type) << Case.Token;
    EXPECT_EQ(PcdTokenSize(&mPeiDb, Case.Token - 1), Case.Size) << Case.Token;
  }
  EXPECT_EQ(PcdNonExCount(&mPeiDb), token::PeiNonEx);
}

TEST_F(Database, ExLookupGivesSystemNumbersAndZeroForUnknownPairs) {
  EXPECT_EQ(PcdLookupExToken(&mPeiDb, &gKapuTokenSpaceGuid, 0x30006), token::VpdBase);
  EXPECT_EQ(PcdLookupExToken(&mPeiDb, &gOtherSpaceGuid, 2), token::OtherB);
  EXPECT_EQ(PcdLookupExToken(&mDxeDb, &gOtherSpaceGuid, 3), token::DxeEx);  // offset by P
  EXPECT_EQ(PcdLookupExToken(&mPeiDb, &gOtherSpaceGuid, 3), 0u);
  EXPECT_EQ(PcdLookupExToken(&mPeiDb, &gVendorGuid, 1), 0u);  // a vendor GUID is no token space
  // This GUID is missing from the GUID table altogether, whereas the vendor GUID above is in the
  // table but has no map entry.
  EFI_GUID Unknown = {1, 2, 3, {4}};
  EXPECT_EQ(PcdLookupExToken(&mPeiDb, &Unknown, 1), 0u);
  // Without the PEI database it was built with, the DXE map's numbers follow the one at hand.
  PCD_DATABASE Alone = {mDxe->Data(), mDxe->Size, 0, 0};
  // MapBase has to be set before the check, which compares the map's token numbers with it. Left
  // at 0, the numbers written for a DXE database behind PeiCount tokens would be out of range.
  Alone.MapBase = PcdExMapBase(&Alone);
  EXPECT_EQ(Alone.MapBase, token::PeiCount);
  EXPECT_EQ(PcdCheckDatabase(&Alone, FALSE), EFI_SUCCESS);
  // The map still holds the number it was built with; the lookup takes off MapBase and adds
  // TokenBase, which is 0 here.
  EXPECT_EQ(PcdLookupExToken(&Alone, &gOtherSpaceGuid, 3), token::DxeEx - token::PeiCount);
}

TEST_F(Database, PointerSizeSetAcceptsTheMaximumAndReportsItWhenExceeded) {
  // Exactly the maximum is still accepted.
  UINTN Size = 8;
  EXPECT_TRUE(PcdSetPointerTokenSize(&mPeiDb, token::Buffer - 1, &Size));
  UINTN Maximum = 0;
  EXPECT_EQ(PcdGetPointerTokenSize(&mPeiDb, token::Buffer - 1, &Maximum), 8u);
  Size = 9;
  EXPECT_FALSE(PcdSetPointerTokenSize(&mPeiDb, token::Buffer - 1, &Size));
  // The refused call replaces the requested 9 with the maximum, which tells the caller how much
  // would fit.
  EXPECT_EQ(Size, 8u);
  // The size set before the refused call is still in force.
  EXPECT_EQ(PcdTokenSize(&mPeiDb, token::Buffer - 1), 8u);
}

TEST_F(Database, StoreValueWritesWidthsAndRefusesWhatDoesNotFit) {
  UINT16 Value = 0xBEEF;
  UINTN Size = 2;
  EXPECT_EQ(PcdStoreValue(&mPeiDb, token::U16 - 1, &Value, &Size, FALSE), EFI_SUCCESS);
  EXPECT_EQ(ValueOf<uint16_t>(&mPeiDb, token::U16 - 1), 0xBEEF);
  // 17 characters and the terminator make 18 bytes, 2 more than the token's maximum of 16.
  char Text[] = "0123456789abcdefX";
  Size = sizeof(Text);
  EXPECT_EQ(PcdStoreValue(&mPeiDb, token::String - 1, Text, &Size, TRUE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Size, 16u);
  // A refused store leaves the old text in place, so the size rule has to be applied before any
  // byte is copied.
  EXPECT_STREQ(static_cast<const char *>(PcdValueAddress(&mPeiDb, token::String - 1, 0)), "hello");
  // 3 is not one of the widths 1, 2, 4 and 8, and a store without the pointer flag takes no other
  // size.
  Size = 3;
  EXPECT_EQ(PcdStoreValue(&mPeiDb, token::U32 - 1, &Value, &Size, FALSE), EFI_NOT_FOUND);
  // The width is valid this time, so it is the storage type that is refused: variable-type tokens
  // are not stored through PcdStoreValue.
  Size = 4;
  EXPECT_EQ(PcdStoreValue(&mPeiDb, token::PeiVariable - 1, &Value, &Size, FALSE), EFI_NOT_FOUND);
}

TEST_F(Database, VariableCopyRuleKeepsTheDefaultForShortData) {
  const CHAR16 *Name = nullptr;
  const EFI_GUID *Vendor = nullptr;
  VOID *Default = nullptr;
  ASSERT_NE(PcdVariableRecord(&mPeiDb, token::PeiVariable - 1, &Name, &Vendor, &Default), nullptr);
  EXPECT_EQ(std::u16string(Name), u"PeiVar");
  EXPECT_TRUE(CompareGuid(Vendor, &gVendorGuid));
  const uint8_t Short[7] = {9, 9, 9, 9, 1, 2, 3};  // offset 4 + 4 bytes needs 8
  // The default buffer is returned whether or not anything was copied, so the caller reads the
  // value from the same place in both cases.
  EXPECT_EQ(PcdCopyVariableValue(&mPeiDb, token::PeiVariable - 1, 4, Short, sizeof(Short)), Default);
  uint32_t Kept;
  std::memcpy(&Kept, Default, 4);
  // The 7 bytes are one short of the 8 needed, and no part of them is copied.
  EXPECT_EQ(Kept, 7u);
  // The first 4 bytes lie before the variable offset and are skipped; the other 4 read as
  // 0x11223344 in little-endian order.
  const uint8_t Long[8] = {9, 9, 9, 9, 0x44, 0x33, 0x22, 0x11};
  PcdCopyVariableValue(&mPeiDb, token::PeiVariable - 1, 4, Long, sizeof(Long));
  std::memcpy(&Kept, Default, 4);
  EXPECT_EQ(Kept, 0x11223344u);
  // A buffer token takes at most its maximum, cut to what the data holds past its offset.
  ASSERT_NE(PcdVariableRecord(&mDxeDb, token::DxeVariableBuffer - token::PeiCount - 1, nullptr, nullptr, &Default),
            nullptr);
  // This token's value begins at offset 2 of the variable, so 5 bytes of data leave 3 to copy. The
  // requested size of 0 below selects the buffer rule.
  const uint8_t Data[5] = {0, 0, 'x', 'y', 'z'};
  PcdCopyVariableValue(&mDxeDb, token::DxeVariableBuffer - token::PeiCount - 1, 0, Data, sizeof(Data));
  EXPECT_EQ(std::string(static_cast<const char *>(Default), 3), "xyz");
}

TEST_F(Database, ExWalkFollowsMapOrderAcrossInterleavedSpaces) {
  // 0 starts the walk, and each call replaces the number with the next one of the same space.
  UINTN Ex = 0;
  std::vector<UINTN> Seen;
  while (PcdNextExToken(&mPeiDb, &gOtherSpaceGuid, &Ex) == EFI_SUCCESS) {
    Seen.push_back(Ex);
  }
  EXPECT_EQ(Seen, (std::vector<UINTN>{1, 2}));
  // The end of the walk sets the number back to 0, so the same variable could start another walk.
  EXPECT_EQ(Ex, 0u);
  Ex = 0x999;
  EXPECT_EQ(PcdNextExToken(&mPeiDb, &gOtherSpaceGuid, &Ex), EFI_NOT_FOUND);
  EXPECT_EQ(Ex, 0x999u);  // unknown number: unchanged
  // NULL plays the part that 0 plays for the numbers: it starts the walk and comes back at its
  // end.
  const EFI_GUID *Space = nullptr;
  std::vector<const EFI_GUID *> Spaces;
  while (PcdNextTokenSpace(&mPeiDb, &Space) == EFI_SUCCESS) {
    Spaces.push_back(Space);
  }
  // Must hold before the two elements are indexed.
  ASSERT_EQ(Spaces.size(), 2u);
  EXPECT_TRUE(CompareGuid(Spaces[0], &gKapuTokenSpaceGuid));
  EXPECT_TRUE(CompareGuid(Spaces[1], &gOtherSpaceGuid));
  EXPECT_EQ(Space, nullptr);
}

TEST_F(Database, InfoAndNamesAndANameTableOfNone) {
  EFI_PCD_INFO Info{};
  PcdFillTokenInfo(&mPeiDb, token::U16 - 1, &Info);
  EXPECT_EQ(Info.PcdType, EFI_PCD_TYPE_16);
  ASSERT_NE(Info.PcdName, nullptr);
  EXPECT_STREQ(Info.PcdName, "gSpace.PcdU16");
  // The next call overwrites PcdName, so the string has to be freed first.
  PoolFree(Info.PcdName);
  // Ex number 0 asks about the space itself, which has a name but no value, hence the size of 0.
  ASSERT_EQ(PcdExTokenInfo(&mPeiDb, &gOtherSpaceGuid, 0, &Info), EFI_SUCCESS);
  EXPECT_STREQ(Info.PcdName, "gOther");
  EXPECT_EQ(Info.PcdSize, 0u);
  PoolFree(Info.PcdName);
  EXPECT_EQ(PcdExTokenInfo(&mPeiDb, &gOtherSpaceGuid, 7, &Info), EFI_NOT_FOUND);
  // Takes the names away in the working copy only. The lookup must still succeed and report the
  // type, with NULL as the name.
  reinterpret_cast<PCD_DATABASE_HEADER *>(mPei->Data())->NameTableOffset = 0;
  ASSERT_EQ(PcdExTokenInfo(&mPeiDb, &gOtherSpaceGuid, 2, &Info), EFI_SUCCESS);
  EXPECT_EQ(Info.PcdName, nullptr);
  EXPECT_EQ(Info.PcdType, EFI_PCD_TYPE_32);
}

TEST_F(Database, SkuDeltaAppliesTheBaseZeroRecordOnly) {
  PCD_DATABASE_HEADER Header = HeaderOf(mImages.Pei);
  EXPECT_TRUE(PcdSkuIdKnown(&mPeiDb, kSku));
  EXPECT_FALSE(PcdSkuIdKnown(&mPeiDb, 6));
  // The delta records follow the tables in the image, between Length and FullLength, and are not
  // in the working copy. That is why the image is passed separately from the database that gets
  // patched.
  ASSERT_EQ(PcdApplySkuDelta(&mPeiDb, mImages.Pei.data(), Header.Length, Header.FullLength, kSku), EFI_SUCCESS);
  EXPECT_EQ(ValueOf<uint8_t>(&mPeiDb, token::U8 - 1), 0x34);
  EXPECT_STREQ(static_cast<const char *>(PcdValueAddress(&mPeiDb, token::Buffer - 1, 0)), "wxyz");
  // The new text has 4 characters and a terminator, so the record must change the size entry as
  // well as the bytes, where "abc" had 4.
  EXPECT_EQ(PcdTokenSize(&mPeiDb, token::Buffer - 1), 5u);
  EXPECT_EQ(PcdApplySkuDelta(&mPeiDb, mImages.Pei.data(), Header.Length, Header.FullLength, 6), EFI_NOT_FOUND);
  // The same record with a base SKU other than 0 is never applied.
  Working Fresh(mImages.Pei);
  PCD_DATABASE Db = {Fresh.Data(), Fresh.Size, 0, 0};
  Bytes Image = mImages.Pei;
  // The first record starts at Length rounded up to a multiple of 8: a Length of 61 gives 64, and
  // 64 stays 64.
  size_t Record = (Header.Length + 7) & ~size_t(7);
  // Sets the low byte of the record's base SKU id, which was 0. The SKU id itself still matches,
  // so the base alone decides the result.
  Image[Record + 8] = 1;
  EXPECT_EQ(PcdApplySkuDelta(&Db, Image.data(), Header.Length, Header.FullLength, kSku), EFI_NOT_FOUND);
  // The value is still the default, not the 0x34 that the record carries.
  EXPECT_EQ(ValueOf<uint8_t>(&Db, token::U8 - 1), 0x12);
}

// Damaged delta records: the walk stops instead of looping or overlapping, and a record whose
// patches leave the working database, or break its tables, changes nothing.
TEST_F(Database, DamagedSkuRecordsEndTheWalkOrAreRefusedWhole) {
  PCD_DATABASE_HEADER Header = HeaderOf(mImages.Pei);
  size_t Record = (Header.Length + 7) & ~size_t(7);
  // Record + 16 is the record's length and Record + 20 its first patch word, with the offset in
  // the low 24 bits and the new byte in the top 8. A length of 19 is refused because the header
  // alone takes 20 bytes. The last patch goes to the top byte of the first descriptor, 3 bytes
  // into a little-endian word.
  struct Case {
    const char *Name;
    size_t Offset;
    uint32_t Value;
    EFI_STATUS Expected;
  } const kCases[] = {
      {"length 0 never advances", Record + 16, 0, EFI_NOT_FOUND},
      {"length inside the header", Record + 16, 19, EFI_NOT_FOUND},
      {"length past the image", Record + 16, 0x10000, EFI_NOT_FOUND},
      {"patch past the working database", Record + 20, 0x00FFFFF0u | 0x55000000u, EFI_VOLUME_CORRUPTED},
      // A patch on the first descriptor's size bits makes it invalid.
      {"patch breaking a descriptor", Record + 20, (Header.TokenTableOffset + 3) | 0x0B000000u, EFI_VOLUME_CORRUPTED},
  };
  for (const Case &C : kCases) {
    Bytes Image = mImages.Pei;
    Put32(Image, C.Offset, C.Value);
    // Made from the undamaged image, since the fault under test is in the delta record and not in
    // the tables.
    Working Fresh(mImages.Pei);
    PCD_DATABASE Db = {Fresh.Data(), Fresh.Size, 0, 0};
    EXPECT_EQ(PcdApplySkuDelta(&Db, Image.data(), Header.Length, Header.FullLength, kSku), C.Expected) << C.Name;
    // Compares the whole working database with an untouched one, so a patch applied before the
    // refusal and not undone would show.
    EXPECT_EQ(std::memcmp(Fresh.Data(), Working(mImages.Pei).Data(), Fresh.Size), 0) << C.Name << ": changed";
  }
}

// Each corruption would send a later read outside the database; the entry check refuses it.
TEST_F(Database, EntryCheckRefusesOffsetsAndCountsOutsideTheDatabase) {
  // The descriptors are read from the good image so that a case can change one field, such as the
  // offset, and keep the size and storage bits that are already there.
  PCD_DATABASE_HEADER Header = HeaderOf(mImages.Pei);
  uint32_t First = DescriptorOf(mImages.Pei.data(), 0);
  uint32_t StringDescriptor = DescriptorOf(mImages.Pei.data(), token::String - 1);
  uint32_t VariableDescriptor = DescriptorOf(mImages.Pei.data(), token::PeiVariable - 1);
  // Width keeps a damaged 16-bit field from spilling into its neighbour. The token table case
  // leaves 4 bytes before Length, room for one descriptor only, and the variable record case
  // leaves 8 bytes, fewer than a record needs. The last four cases keep the first value inside the
  // database, so Tables accepts them and WritesStayInValues has to refuse them.
  struct Case {
    const char *Name;
    size_t Offset;
    uint32_t Value;
    unsigned Width;
  } const kCases[] = {
      {"token table past Length", offsetof(PCD_DATABASE_HEADER, TokenTableOffset), Header.Length - 4, 4},
      {"ex count above the token count", offsetof(PCD_DATABASE_HEADER, ExTokenCount), 15, 2},
      {"GUID table misaligned", offsetof(PCD_DATABASE_HEADER, GuidTableOffset), Header.GuidTableOffset + 2, 4},
      {"GUID count past Length", offsetof(PCD_DATABASE_HEADER, GuidTableCount), 0x4000, 2},
      {"name table past Length", offsetof(PCD_DATABASE_HEADER, NameTableOffset), Header.Length, 4},
      {"SKU table count huge", Header.SkuIdTableOffset, 0x10000000, 4},
      {"value offset past the tail", Header.TokenTableOffset, (First & ~PCD_OFFSET_MASK) | 0xFFFF0, 4},
      {"size bits 3", Header.TokenTableOffset, (First & ~PCD_SIZE_MASK) | 0x03000000, 4},
      {"storage type 0x2", Header.TokenTableOffset, First | 0x20000000 | 0xF0000, 4},
      {"string word past the tail", StringDescriptor & PCD_OFFSET_MASK, 0xFFF0, 4},
      {"variable record past the tail", Header.TokenTableOffset + 4 * (token::PeiVariable - 1),
       (VariableDescriptor & ~PCD_OFFSET_MASK) | uint32_t(Header.Length + Header.ZeroTailSize - 8), 4},
      {"ex map token number among the others", Header.ExMapOffset + 4, 3, 2},
      {"ex map GUID index out of the table", Header.ExMapOffset + 6, 9, 2},
      {"Length beyond the buffer", offsetof(PCD_DATABASE_HEADER, Length), 0x100000, 4},
      // Values a set may write over what later reads trust.
      {"a value over the token table", Header.TokenTableOffset, (First & ~PCD_OFFSET_MASK) | Header.TokenTableOffset,
       4},
      {"a value over the string word", Header.TokenTableOffset,
       (First & ~PCD_OFFSET_MASK) | (StringDescriptor & PCD_OFFSET_MASK), 4},
      {"a value over a variable record", Header.TokenTableOffset,
       (First & ~PCD_OFFSET_MASK) | (VariableDescriptor & PCD_OFFSET_MASK), 4},
      {"a value over a token name", Header.TokenTableOffset, (First & ~PCD_OFFSET_MASK) | Header.StringTableOffset, 4},
  };
  for (const Case &C : kCases) {
    Working Damaged(mImages.Pei);
    // The damage goes into the working copy because the tables are checked only there. With a
    // Width of 2 the low half of Value is copied.
    std::memcpy(Damaged.Data() + C.Offset, &C.Value, C.Width);
    PCD_DATABASE Db = {Damaged.Data(), Damaged.Size, 0, 0};
    EXPECT_EQ(PcdCheckDatabase(&Db, FALSE), EFI_VOLUME_CORRUPTED) << C.Name;
  }
  Working Renamed(mImages.Pei);
  // One changed bit in the signature is enough, and it gives a different status from the damaged
  // databases above.
  Renamed.Data()[0] ^= 1;
  PCD_DATABASE Db = {Renamed.Data(), Renamed.Size, 0, 0};
  EXPECT_EQ(PcdCheckDatabase(&Db, FALSE), EFI_INCOMPATIBLE_VERSION);
  // An image: its Length and FullLength against the section's size.
  PCD_DATABASE Image = {mImages.Pei.data(), mImages.Pei.size() - 1, 0, 0};
  // One byte less than the image holds is already too little for its FullLength.
  EXPECT_EQ(PcdCheckDatabase(&Image, TRUE), EFI_VOLUME_CORRUPTED);
  Image.Size = mImages.Pei.size();
  // For an image this result covers the header fields only; the tables still have to pass as a
  // working copy.
  EXPECT_EQ(PcdCheckDatabase(&Image, TRUE), EFI_SUCCESS);
}

TEST(DatabaseStrings, AsciiAppendSafeRules) {
  char Buffer[8] = "ab";
  // 2 characters, 5 more and the terminator fill the 8 bytes exactly.
  EXPECT_EQ(AsciiStrAppendSafe(Buffer, sizeof(Buffer), "cdefg"), EFI_SUCCESS);
  EXPECT_STREQ(Buffer, "abcdefg");
  // 7 characters, 1 more and the terminator would need 9 bytes.
  EXPECT_EQ(AsciiStrAppendSafe(Buffer, sizeof(Buffer), "h"), EFI_BUFFER_TOO_SMALL);
  char Full[4] = {'a', 'b', 'c', 'd'};
  // There is no terminator within the 4 bytes, so the end to append at cannot be found. This has a
  // status of its own, apart from a lack of room.
  EXPECT_EQ(AsciiStrAppendSafe(Full, sizeof(Full), "x"), EFI_BAD_BUFFER_SIZE);
  char Overlap[16] = "abc";
  // The source lies inside the destination, so appending would overwrite the text while it is
  // being read.
  EXPECT_EQ(AsciiStrAppendSafe(Overlap, sizeof(Overlap), Overlap + 1), EFI_ACCESS_DENIED);
  EXPECT_EQ(AsciiStrAppendSafe(nullptr, 4, "x"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AsciiStrAppendSafe(Buffer, 0, "x"), EFI_INVALID_PARAMETER);
  // The buffer size is refused as an argument, being over the limit the function accepts, before
  // the text is considered.
  EXPECT_EQ(AsciiStrAppendSafe(Buffer, 1000001, "x"), EFI_INVALID_PARAMETER);
  // Aligned on purpose, so that Guids + 1 below is certain to be misaligned.
  alignas(4) uint8_t Guids[32] = {};
  EFI_GUID Zero = {};
  EXPECT_EQ(ScanGuidInBuffer(Guids, 32, &Zero), Guids);
  EXPECT_EQ(ScanGuidInBuffer(Guids + 1, 16, &Zero), nullptr);  // misaligned
  EXPECT_EQ(ScanGuidInBuffer(Guids, 20, &Zero), nullptr);      // not a multiple of 16
}

}  // namespace
