// The test tables: whole and well-formed at every version, each type where its version has it,
// logs reachable in the file, and each damage doing what it says.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "library/tables/TablesLib.h"
#include "tools/smbios/TestTable.h"

namespace kapu::smbios {
namespace {

// Checks the generated dump files by reading them back as a consumer would. Build makes a file,
// verifies its entry point, cuts out the table using the length stored there and splits it into
// structures with the table library. The tests then compare types, handles, lengths, log addresses
// and damage against expected values. Most of them use the default options, version 3.2 with the
// 3.0 entry point, and change one setting.
struct Parsed {
  Bytes File;
  Bytes Table;
  std::vector<Bytes> Structures;
  SMBIOS_TABLE_MEASURE Measure;
};

Parsed Build(TestTableOptions Options) {
  Parsed Out;
  // Starts as true so that the check below passes only if BuildDumpFile really stores a result.
  bool Overflowed = true;
  Out.File = BuildDumpFile(Options, &Overflowed);
  EXPECT_FALSE(Overflowed) << "a structure wrote past its formatted part";
  uint64_t Length = 0;
  // The anchor string selects the layout. The 3.0 form sums to zero over 0x18 bytes and holds a
  // 32-bit table size at 0x0C. The 2.x form has two checksums, over all 0x1F bytes and over the
  // 0x0F bytes from 0x10, and a 16-bit length at 0x16.
  if (std::memcmp(Out.File.data(), "_SM3_", 5) == 0) {
    EXPECT_EQ(TableByteSum(Out.File.data(), 0x18), 0);
    uint32_t Max = 0;
    std::memcpy(&Max, Out.File.data() + 0x0C, 4);
    Length = Max;
  } else {
    EXPECT_EQ(std::memcmp(Out.File.data(), "_SM_", 4), 0);
    EXPECT_EQ(TableByteSum(Out.File.data(), 0x1F), 0);
    EXPECT_EQ(TableByteSum(Out.File.data() + 0x10, 0x0F), 0);
    uint16_t Short = 0;
    std::memcpy(&Short, Out.File.data() + 0x16, 2);
    Length = Short;
  }
  // 0x20 repeats kTableOffset, which is private to the writer's source file; the two must change
  // together.
  Out.Table.assign(Out.File.begin() + 0x20, Out.File.begin() + 0x20 + static_cast<std::ptrdiff_t>(Length));
  SmbiosMeasureTable(Out.Table.data(), Out.Table.size(), &Out.Measure);
  // Stops where the measuring walk stopped, so a broken structure never enters Structures. The
  // damage test finds it in Table at WalkedLength instead.
  for (size_t Offset = 0; Offset < Out.Measure.WalkedLength;) {
    const size_t Size = SmbiosStructureSize(Out.Table.data() + Offset, Out.Table.size() - Offset);
    Out.Structures.emplace_back(Out.Table.begin() + static_cast<std::ptrdiff_t>(Offset),
                                Out.Table.begin() + static_cast<std::ptrdiff_t>(Offset + Size));
    Offset += Size;
  }
  return Out;
}

// The same nine versions that ParseVersion accepts.
const TableVersion kVersions[] = {{2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8}, {3, 0}, {3, 1}, {3, 2}};

TEST(SmbiosTestTablesTest, EveryVersionHasItsTypesWholeAndUniqueHandles) {
  for (const TableVersion &Version : kVersions) {
    TestTableOptions Options;
    Options.Version = Version;
    const Parsed Table = Build(Options);
    const std::string Name = std::to_string(Version.Major) + "." + std::to_string(Version.Minor);
    EXPECT_TRUE(Table.Measure.EndOfTable) << Name;
    EXPECT_FALSE(Table.Measure.Damaged) << Name;
    EXPECT_EQ(Table.Measure.WalkedLength, Table.Table.size()) << Name;
    std::set<uint8_t> Types;
    std::set<uint16_t> Handles;
    for (const Bytes &Structure : Table.Structures) {
      Types.insert(Structure[0]);
      // The handle is little-endian in bytes 2 and 3; insert reports false for one already seen.
      EXPECT_TRUE(Handles.insert(static_cast<uint16_t>(Structure[2] | Structure[3] << 8)).second) << Name;
    }
    std::set<uint8_t> Expected = {126, 127};
    for (uint8_t Type = 0; Type <= 43; Type++) {
      // Types 0 to 39 belong to every tested version, 40 and 41 start at 2.6, 42 at 3.0 and 43 at
      // 3.1. Version 2.5 therefore expects 42 types, counting 126 and 127. Comparing whole sets
      // catches extra types as well as missing ones.
      const bool Defined = Type < 40 || (Type <= 41 && Version.AtLeast(2, 6)) ||
                           (Type == 42 && Version.AtLeast(3, 0)) || (Type == 43 && Version.AtLeast(3, 1));
      if (Defined) Expected.insert(Type);
    }
    EXPECT_EQ(Types, Expected) << Name;
    // The fourth character tells the anchors apart: '3' in "_SM3_", '_' in "_SM_".
    EXPECT_EQ(Table.File[0] == '_' && Table.File[3] == '3', Version.AtLeast(3, 0)) << Name;
  }
}

TEST(SmbiosTestTablesTest, LengthsFollowTheVersion) {
  struct Case {
    TableVersion Version;
    std::map<uint8_t, uint8_t> Lengths;  // first structure of each type
  } Cases[] = {
      {{2, 3}, {{0, 0x14}, {1, 0x19}, {4, 0x23}, {7, 0x13}, {16, 0x0F}, {17, 0x1B}, {19, 0x0F}}},
      {{2, 6}, {{0, 0x18}, {1, 0x1B}, {4, 0x2A}, {9, 0x11}, {17, 0x1C}}},
      {{2, 8}, {{4, 0x2A}, {16, 0x17}, {17, 0x28}, {19, 0x1F}, {20, 0x23}}},
      {{3, 2}, {{0, 0x1A}, {4, 0x30}, {7, 0x1B}, {9, 0x13 + 10}, {17, 0x54}}},
  };
  for (const Case &Each : Cases) {
    TestTableOptions Options;
    Options.Version = Each.Version;
    const Parsed Table = Build(Options);
    std::map<uint8_t, uint8_t> Found;
    // emplace keeps an existing entry, so later variants of a type do not replace the first one's
    // length.
    for (const Bytes &Structure : Table.Structures) Found.emplace(Structure[0], Structure[1]);
    for (const auto &[Type, Length] : Each.Lengths) {
      // A type absent from the table reads as length 0 through operator[] and fails here. The int
      // casts make the message print numbers, not characters.
      EXPECT_EQ(Found[Type], Length) << "type " << int(Type) << " at " << int(Each.Version.Major) << "."
                                     << int(Each.Version.Minor);
    }
  }
}

TEST(SmbiosTestTablesTest, MemoryMappedLogsLieAfterTheTableInOrder) {
  for (bool Use3 : {true, false}) {
    TestTableOptions Options;
    Options.Use3EntryPoint = Use3;
    const Parsed Table = Build(Options);
    // The first log must start right after the table, and each further one where the previous
    // ended.
    uint64_t Expected = 0x20 + Table.Table.size();
    size_t Logs = 0;
    for (const Bytes &Structure : Table.Structures) {
      UINT32 Address = 0;
      UINT16 Length = 0;
      if (!SmbiosMemoryMappedLog(Structure.data(), Structure.size(), &Address, &Length)) continue;
      EXPECT_EQ(Address, Expected);
      // Fatal, unlike the other checks, because the next one indexes the file at this position.
      ASSERT_LE(Address + Length, Table.File.size());
      // Each log ends with the end-of-log record.
      EXPECT_EQ(Table.File[Address + Length - 2], 0xFF);
      Expected += Length;
      Logs++;
    }
    EXPECT_EQ(Logs, 2u);
    // Nothing may follow the last log.
    EXPECT_EQ(Expected, Table.File.size());
  }
}

TEST(SmbiosTestTablesTest, DamagedVariantsBreakTheTableAsNamed) {
  auto Damaged = [](Damage Kind) {
    TestTableOptions Options;
    Options.Kind = Kind;
    return Build(Options);
  };
  const Parsed NoEnd = Damaged(Damage::NoEndOfTable);
  // A missing end structure is not damage: the walk still reaches the last byte of the table.
  EXPECT_FALSE(NoEnd.Measure.EndOfTable);
  EXPECT_FALSE(NoEnd.Measure.Damaged);
  EXPECT_EQ(NoEnd.Measure.WalkedLength, NoEnd.Table.size());

  const Parsed OffTheEnd = Damaged(Damage::StringSetOffTheEnd);
  EXPECT_TRUE(OffTheEnd.Measure.Damaged);
  EXPECT_FALSE(OffTheEnd.Measure.EndOfTable);
  // The walk stops at the start of the unended structure, whose first byte is its type.
  EXPECT_EQ(OffTheEnd.Table[OffTheEnd.Measure.WalkedLength], 11);
  EXPECT_NE(OffTheEnd.Table.back(), 0);

  const Parsed Short = Damaged(Damage::LengthBelowFour);
  EXPECT_TRUE(Short.Measure.Damaged);
  // Byte 1 of a structure is its length.
  EXPECT_EQ(Short.Table[Short.Measure.WalkedLength + 1], 2);
  EXPECT_EQ(Short.Table.size() - Short.Measure.WalkedLength, 6u + 6u);  // it and the end of the table

  const Parsed Zero = Damaged(Damage::ZeroLengthRecords);
  // The zero lengths sit inside formatted parts whose own lengths are valid, so the walk passes
  // over both structures.
  EXPECT_TRUE(Zero.Measure.EndOfTable);
  EXPECT_FALSE(Zero.Measure.Damaged);
  // The type-127 structure is last, which puts type 40 second from the end and type 15 third.
  const Bytes &Info = Zero.Structures[Zero.Structures.size() - 2];
  const Bytes &Log = Zero.Structures[Zero.Structures.size() - 3];
  EXPECT_EQ(Info[0], 40);
  EXPECT_EQ(Info[0x05], 0);  // the first entry's length
  EXPECT_EQ(Log[0], 15);
  EXPECT_EQ(Log[0x15], 3);
  EXPECT_EQ(Log[0x16], 0);  // descriptors of no bytes
}

TEST(SmbiosTestTablesTest, NamesOfVersionsAndDamage) {
  TableVersion Version;
  EXPECT_TRUE(ParseVersion("2.7", Version));
  EXPECT_EQ(Version.Major, 2);
  EXPECT_EQ(Version.Minor, 7);
  // 2.2 and 3.3 lie just outside the accepted range at either end.
  EXPECT_FALSE(ParseVersion("2.2", Version));
  EXPECT_FALSE(ParseVersion("3.3", Version));
  Damage Kind = Damage::None;
  for (const std::string &Name : DamageNames()) EXPECT_TRUE(ParseDamage(Name, Kind)) << Name;
  EXPECT_FALSE(ParseDamage("bad", Kind));
}

}  // namespace
}  // namespace kapu::smbios
