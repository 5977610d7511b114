// Entry points, checksums and the bounded structure walk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/tables/TablesLib.h"

namespace {

using Bytes = std::vector<UINT8>;

// A structure: header, Extra formatted bytes of 0x11, then the strings (or the two NULs).
Bytes Structure(UINT8 Type, UINT8 Extra, UINT16 Handle, std::vector<std::string> Strings) {
  // The Length byte counts the four header bytes plus Extra, but not the strings. The handle is
  // stored low byte first.
  Bytes Out = {Type, static_cast<UINT8>(4 + Extra), static_cast<UINT8>(Handle), static_cast<UINT8>(Handle >> 8)};
  Out.insert(Out.end(), Extra, 0x11);
  for (const std::string &Text : Strings) {
    Out.insert(Out.end(), Text.begin(), Text.end());
    Out.push_back(0);
  }
  // Each string brings its own NUL and one more closes the set. Without strings there is no such
  // first NUL, so it is added here to make the pair the walk looks for.
  if (Strings.empty()) Out.push_back(0);
  Out.push_back(0);
  return Out;
}

// Puts the parts end to end without padding, because the walk expects a structure right behind the
// closing NULs of the one before.
Bytes Join(std::vector<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) Out.insert(Out.end(), Part.begin(), Part.end());
  return Out;
}

TEST(TablesLibTest, EntryPointsCarryTheTableAndSumToZero) {
  SMBIOS_TABLE_ENTRY_POINT Ep2;
  // The arguments differ from one another, so a value stored in the wrong field would show up in
  // the checks below.
  SmbiosFillEntryPoint(&Ep2, 3, 2, 0x12345678, 0x1234, 9, 0x55);
  EXPECT_EQ(std::memcmp(Ep2.AnchorString, "_SM_", 4), 0);
  EXPECT_EQ(std::memcmp(Ep2.IntermediateAnchorString, "_DMI_", 5), 0);
  EXPECT_EQ(Ep2.EntryPointLength, 0x1F);
  EXPECT_EQ(Ep2.TableAddress, 0x12345678u);
  EXPECT_EQ(Ep2.TableLength, 0x1234);
  EXPECT_EQ(Ep2.NumberOfSmbiosStructures, 9);
  EXPECT_EQ(Ep2.MaxStructureSize, 0x55);
  EXPECT_EQ(Ep2.SmbiosBcdRevision, 0x32);
  EXPECT_EQ(TableByteSum(&Ep2, 0x1F), 0);
  // The intermediate part starts at 0x10 and runs for 0x0F bytes to the end of the 0x1F-byte
  // entry.
  EXPECT_EQ(TableByteSum(reinterpret_cast<UINT8 *>(&Ep2) + 0x10, 0x0F), 0);
  // Each checksum covers only its own range: changing the anchor breaks one, not the other.
  Ep2.AnchorString[0] = 'X';
  // Replacing '_' (0x5F) with 'X' (0x58) lowers the sum by 7, so it can no longer be zero. The
  // anchor lies before 0x10, outside the intermediate range.
  EXPECT_NE(TableByteSum(&Ep2, 0x1F), 0);
  EXPECT_EQ(TableByteSum(reinterpret_cast<UINT8 *>(&Ep2) + 0x10, 0x0F), 0);

  SMBIOS_TABLE_3_0_ENTRY_POINT Ep3;
  // The address needs more than 32 bits, so a cut to the 2.x field's width would be noticed.
  SmbiosFillEntryPoint3(&Ep3, 3, 2, 1, 0x123456789ABull, 0x4321);
  EXPECT_EQ(std::memcmp(Ep3.AnchorString, "_SM3_", 5), 0);
  EXPECT_EQ(Ep3.EntryPointLength, 0x18);
  EXPECT_EQ(Ep3.EntryPointRevision, 1);
  EXPECT_EQ(Ep3.DocRev, 1);
  EXPECT_EQ(Ep3.TableAddress, 0x123456789ABull);
  EXPECT_EQ(Ep3.TableMaximumSize, 0x4321u);
  EXPECT_EQ(TableByteSum(&Ep3, 0x18), 0);
}

TEST(TablesLibTest, BcdRevisionIsZeroWhenAPartHasTwoDigits) {
  SMBIOS_TABLE_ENTRY_POINT Ep2;
  // Packing 2 and 10 without the digit check would give 0x2A, which is not BCD.
  SmbiosFillEntryPoint(&Ep2, 2, 10, 0, 0, 0, 0);
  EXPECT_EQ(Ep2.SmbiosBcdRevision, 0);
}

TEST(TablesLibTest, StructureSizeRefusesDamagedStructures) {
  // 8 formatted bytes, 5 for "Kapu" and 8 for "Machine" with their NULs, and the closing NUL make
  // 22 bytes.
  const Bytes Good = Structure(1, 4, 7, {"Kapu", "Machine"});
  struct Case {
    const char *Name;
    Bytes Data;
    UINTN Expected;
  } Cases[] = {
      {"whole, with strings", Good, Good.size()},
      {"whole, no strings", Structure(32, 7, 1, {}), 4 + 7 + 2},
      {"followed by more bytes", Join({Good, Structure(127, 0, 2, {})}), Good.size()},
      {"three bytes only", {1, 4, 0}, 0},
      {"length below 4", {1, 3, 0, 0, 0, 0}, 0},
      {"formatted part past the end", {1, 9, 0, 0, 0, 0, 0}, 0},
      {"string set off the end", Bytes(Good.begin(), Good.end() - 1), 0},
      {"no NULs at all", {1, 4, 0, 0, 'a', 'b'}, 0},
  };
  // The damaged rows each fail in their own way. Dropping the last byte of Good, for instance,
  // leaves a single NUL at the end, so no pair is found and the size is 0.
  for (const Case &Each : Cases) {
    EXPECT_EQ(SmbiosStructureSize(Each.Data.data(), Each.Data.size()), Each.Expected) << Each.Name;
  }
}

// The sizes are 30 bytes for A, 10 for B and 6 for End, so the whole table walks 46 bytes and its
// largest structure is A.
TEST(TablesLibTest, MeasureCountsWholeStructuresAndOneForADamagedRest) {
  const Bytes A = Structure(0, 20, 0, {"Kapu"});
  const Bytes B = Structure(1, 4, 1, {});
  const Bytes End = Structure(127, 0, 2, {});
  struct Case {
    const char *Name;
    Bytes Table;
    UINTN Walked;
    UINT16 Count;
    UINT16 Max;
    BOOLEAN EndOfTable;
    // The damaged row has Length 2, below the header size. The walk stops after the 10 bytes of B,
    // yet counts 2 structures; the 6 bytes left over are smaller than B, so the maximum stays 10.
    BOOLEAN Damaged;
  } Cases[] = {
      {"whole table", Join({A, B, End}), A.size() + B.size() + End.size(), 3, static_cast<UINT16>(A.size()), TRUE,
       FALSE},
      {"bytes after the end stay out", Join({A, End, {9, 9, 9}}), A.size() + End.size(), 2,
       static_cast<UINT16>(A.size()), TRUE, FALSE},
      {"no end of table", Join({A, B}), A.size() + B.size(), 2, static_cast<UINT16>(A.size()), FALSE, FALSE},
      {"damaged rest", Join({B, {1, 2, 0, 0, 0, 0}}), B.size(), 2, static_cast<UINT16>(B.size()), FALSE, TRUE},
      {"empty", {}, 0, 0, 0, FALSE, FALSE},
  };
  for (const Case &Each : Cases) {
    // Left uninitialised, since SmbiosMeasureTable resets every field before it walks; the empty
    // table depends on that.
    SMBIOS_TABLE_MEASURE Measure;
    SmbiosMeasureTable(Each.Table.data(), Each.Table.size(), &Measure);
    EXPECT_EQ(Measure.WalkedLength, Each.Walked) << Each.Name;
    EXPECT_EQ(Measure.Structures, Each.Count) << Each.Name;
    EXPECT_EQ(Measure.MaxStructureSize, Each.Max) << Each.Name;
    EXPECT_EQ(Measure.EndOfTable, Each.EndOfTable) << Each.Name;
    EXPECT_EQ(Measure.Damaged, Each.Damaged) << Each.Name;
  }
}

TEST(TablesLibTest, MemoryMappedLogOnlyForAccessMethodThree) {
  // 4 + 0x13 gives a Length of 0x17, enough for the address field at 0x10 to 0x13.
  Bytes Log = Structure(15, 0x13, 5, {});
  Log[0x04] = 0x00;  // log area length 0x0100
  Log[0x05] = 0x01;
  Log[0x0A] = 3;
  // The address is stored low byte first: 78 56 34 12 reads as 0x12345678.
  Log[0x10] = 0x78;
  Log[0x11] = 0x56;
  Log[0x12] = 0x34;
  Log[0x13] = 0x12;
  UINT32 Address = 0;
  UINT16 Length = 0;
  ASSERT_TRUE(SmbiosMemoryMappedLog(Log.data(), Log.size(), &Address, &Length));
  EXPECT_EQ(Address, 0x12345678u);
  EXPECT_EQ(Length, 0x100);

  // Only the access method differs from the accepted structure, so it alone causes the refusal.
  Bytes Indexed = Log;
  Indexed[0x0A] = 1;
  EXPECT_FALSE(SmbiosMemoryMappedLog(Indexed.data(), Indexed.size(), &Address, &Length));
  // Length is 0x13, one byte short of the address field's end. The two closing NULs bring the
  // buffer to 0x15 bytes, so the Size check passes and it is the Length check that refuses.
  Bytes Short = Structure(15, 0x0F, 5, {});
  Short[0x0A] = 3;
  EXPECT_FALSE(SmbiosMemoryMappedLog(Short.data(), Short.size(), &Address, &Length));
  // Again one byte differs, this time the type.
  Bytes Other = Log;
  Other[0] = 16;
  EXPECT_FALSE(SmbiosMemoryMappedLog(Other.data(), Other.size(), &Address, &Length));
}

}  // namespace
