// The relocation walkers over a 64-byte image with a DIR64 slot at 0, a HIGHLOW slot at 8 and two
// 16-bit slots at 12 and 14; the table lies at 16.
#include <gtest/gtest.h>

#include <cstring>

#include "library/formats/FormatsTestBytes.h"

namespace {

using formatstest::Bytes;
using formatstest::Put;

// Builds small relocation tables by hand, lays them into an image whose slots hold known values,
// and checks the walkers at two levels. PeApplyBaseRelocations runs over a whole table, good or
// damaged, while PeReadRelocationBlock and PeReadRelocationEntry are stepped by hand over a bare
// table. Block encodes one block and ImageWith places the table at kTable, so the entries can aim
// at the slots in front of it.
constexpr uint64_t kTable = 16;
// Each kind of fix-up takes a different part of 0x100012345: DIR64 all of it, HIGHLOW 0x00012345,
// HIGH 0x0001 and LOW 0x2345.
constexpr uint64_t kDelta = 0x100000000ull + 0x12345;

// A non-zero Size replaces only the declared block size, not the bytes written, so a damaged case
// can declare a false one. Otherwise the size is 8 plus 2 per entry, 18 for five entries.
Bytes Block(uint32_t Page, std::initializer_list<uint16_t> Entries, uint32_t Size = 0) {
  Bytes Data;
  Put(Data, 0, Page, 4);
  Put(Data, 4, Size != 0 ? Size : uint32_t(8 + 2 * Entries.size()), 4);
  for (uint16_t Entry : Entries) {
    Put(Data, Data.size(), Entry, 2);
  }
  return Data;
}

Bytes ImageWith(const Bytes &Table) {
  Bytes Image(64, 0);
  Put(Image, 0, 0x1000, 8);
  Put(Image, 8, 0x2000, 4);
  Put(Image, 12, 0xFFFF, 2);
  Put(Image, 14, 0x0001, 2);
  // A table longer than the 48 bytes behind kTable is cut off instead of being written past the
  // image.
  for (size_t Index = 0; Index < Table.size() && kTable + Index < Image.size(); Index++) {
    Image[kTable + Index] = Table[Index];
  }
  return Image;
}

TEST(ImageRelocations, AppliesEveryKindOfFixUp) {
  const Bytes Table = Block(0, {(10 << 12) | 0, (3 << 12) | 8, (1 << 12) | 12, (2 << 12) | 14, 0});
  Bytes Image = ImageWith(Table);
  RELOCATION_FAULT Fault;
  ASSERT_EQ(PeApplyBaseRelocations(Image.data(), Image.size(), {kTable, Table.size()}, kDelta, &Fault), EFI_SUCCESS);
  uint64_t Dir64 = 0;
  uint32_t HighLow = 0;
  uint16_t High = 0, Low = 0;
  std::memcpy(&Dir64, &Image[0], 8);
  std::memcpy(&HighLow, &Image[8], 4);
  std::memcpy(&High, &Image[12], 2);
  std::memcpy(&Low, &Image[14], 2);
  EXPECT_EQ(Dir64, 0x1000 + kDelta);
  EXPECT_EQ(HighLow, uint32_t(0x2000 + kDelta));
  // 0xFFFF + 0x10001 is 0x20000, so High wraps to 0 and the carry is dropped. Low becomes 0x2346.
  EXPECT_EQ(High, uint16_t(0xFFFF + (kDelta >> 16)));
  EXPECT_EQ(Low, uint16_t(0x0001 + kDelta));
}

TEST(ImageRelocations, DamagedTablesGiveTheirStatusAndLeaveTheRestAlone) {
  struct Case {
    const char *Name;
    Bytes Table;
    BYTE_RANGE Range;  // Size 0: the table's own size
    EFI_STATUS Status;
    RELOCATION_FAULT Fault;
  };
  // The bounds are missed narrowly: a DIR64 at 60 ends at 68 in a 64-byte image, and the wrapping
  // range ends at 16 + (2^64 - 9), which is 7 and would pass a plain comparison of ends.
  const Case Cases[] = {
      {"header cut short", {0, 0, 0, 0, 8, 0}, {}, EFI_BUFFER_TOO_SMALL, {}},
      {"block smaller than its header", Block(0, {}, 4), {}, EFI_VOLUME_CORRUPTED, {4, 0}},
      {"block past the table", Block(0, {(10 << 12)}, 0x100), {}, EFI_VOLUME_CORRUPTED, {0x100, 0}},
      {"odd block size", Block(0, {(10 << 12), 0}, 11), {}, EFI_VOLUME_CORRUPTED, {11, 0}},
      {"unknown type", Block(0, {(5 << 12)}), {}, EFI_UNSUPPORTED, {10, 5}},
      {"target past the image", Block(0, {(10 << 12) | 60}), {}, EFI_LOAD_ERROR, {10, 10}},
      {"page past the image", Block(0x10000, {(3 << 12)}), {}, EFI_LOAD_ERROR, {10, 3}},
      {"table outside the image", Block(0, {}), {60, 8}, EFI_INVALID_PARAMETER, {}},
      {"table end that wraps", Block(0, {}), {kTable, ~0ull - 8}, EFI_INVALID_PARAMETER, {}},
  };
  for (const Case &Each : Cases) {
    Bytes Image = ImageWith(Each.Table);
    const BYTE_RANGE Range = Each.Range.Size != 0 ? Each.Range : BYTE_RANGE{kTable, Each.Table.size()};
    RELOCATION_FAULT Fault;
    EXPECT_EQ(PeApplyBaseRelocations(Image.data(), Image.size(), Range, kDelta, &Fault), Each.Status) << Each.Name;
    EXPECT_EQ(Fault.BlockSize, Each.Fault.BlockSize) << Each.Name;
    EXPECT_EQ(Fault.Type, Each.Fault.Type) << Each.Name;
    // The DIR64 slot's low byte is 0x00 and the delta's is 0x45, so a fix-up applied at 0 would
    // show here.
    EXPECT_EQ(Image[0], 0x00) << Each.Name;  // nothing before the fault was a fix-up
  }
}

TEST(ImageRelocations, BlockWalkEndsAtTheTableEnd) {
  Bytes Table = Block(0x1000, {(10 << 12) | 8, (10 << 12) | 0x10});
  const Bytes Second = Block(0x3000, {(3 << 12) | 4});
  Table.insert(Table.end(), Second.begin(), Second.end());
  RELOCATION_BLOCK Walk;
  ASSERT_EQ(PeReadRelocationBlock(Table.data(), Table.size(), 0, &Walk), EFI_SUCCESS);
  EXPECT_EQ(Walk.EntryCount, 2u);
  UINT16 Type = 0;
  UINT64 Rva = 0;
  ASSERT_EQ(PeReadRelocationEntry(Table.data(), &Walk, 1, &Type, &Rva), EFI_SUCCESS);
  EXPECT_EQ(Type, EFI_IMAGE_REL_BASED_DIR64);
  EXPECT_EQ(Rva, 0x1010u);
  EXPECT_EQ(PeReadRelocationEntry(Table.data(), &Walk, 2, &Type, &Rva), EFI_NOT_FOUND);
  // The first block is 12 bytes, so its size is also the offset of the second. The table is 22
  // bytes long: offset 22 is the regular end, while offset 20 leaves 2 bytes, too few for a block
  // header.
  ASSERT_EQ(PeReadRelocationBlock(Table.data(), Table.size(), Walk.Header.SizeOfBlock, &Walk), EFI_SUCCESS);
  EXPECT_EQ(Walk.Header.VirtualAddress, 0x3000u);
  EXPECT_EQ(PeReadRelocationBlock(Table.data(), Table.size(), Table.size(), &Walk), EFI_NOT_FOUND);
  EXPECT_EQ(PeReadRelocationBlock(Table.data(), Table.size(), Table.size() - 2, &Walk), EFI_BUFFER_TOO_SMALL);
}

}  // namespace
