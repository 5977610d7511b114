// SmbiosStore: records and the untouched rest, and the changes the SMBIOS protocol makes.
#include <gtest/gtest.h>

#include "platform/host/tables/TablesTestSupport.h"

namespace kapuhost::tables {
namespace {

using testing::Join;
using testing::MemoryLog;
using testing::Structure;

// Checks how SmbiosStore splits a raw table into records, keeps the bytes it cannot split, and
// answers edits and lookups on the result. The tests build tables with Structure and Join (one
// takes them from a parsed dump), load them into a fresh store, then compare records, statuses or
// whole tables. These three constants are the shared base: handles 0, 1 and 2 in table order, with
// type 127 closing the table. Expected handles and indexes follow from those numbers, so a changed
// constant changes the answers too.
const Bytes kBios = Structure(0, 0x14, 0x0000, {"Kapu", "1.0"});
const Bytes kSystem = Structure(1, 0x17, 0x0001, {"Kapu", "Kapu Hosted Machine"});
const Bytes kEnd = Structure(127, 0, 0x0002);

TEST(SmbiosStoreTest, LoadKeepsEveryByteOfDamagedTables) {
  struct Case {
    const char *Name;
    Bytes Table;
    // Whole structures found before the walk stops; the bytes from there on still count in
    // Table().
    size_t Records;
  } Cases[] = {
      {"whole", Join({kBios, kSystem, kEnd}), 3},
      {"bytes after the end of the table", Join({kBios, kEnd, {1, 2, 3}}), 2},
      {"no end of the table", Join({kBios, kSystem}), 2},
      {"a length below 4", Join({kBios, {1, 2, 0, 0, 0, 0}, kEnd}), 1},
      {"a string set off the end", Join({kBios, Bytes(kSystem.begin(), kSystem.end() - 2)}), 1},
      {"nothing whole", {0, 9, 0}, 0},
  };
  for (const Case &Each : Cases) {
    SmbiosStore Store;
    Store.Load(Each.Table);
    // In the short-length case the walk stops at a length of 2, so the intact kEnd behind it is
    // not counted: 1 record, not 2.
    EXPECT_EQ(Store.Records().size(), Each.Records) << Each.Name;
    // Records and remainder together must give back the input byte for byte, even {0, 9, 0}, which
    // is shorter than the 4-byte header.
    EXPECT_EQ(Store.Table(), Each.Table) << Each.Name;
  }
}

TEST(SmbiosStoreTest, AddAssignsFreeHandlesAndKeepsTheEndLast) {
  SmbiosStore Store;
  Store.Load(Join({kBios, kSystem, kEnd}));
  // The 0x1234 in these bytes does not survive: the handle argument decides, and the stored record
  // gets the assigned one.
  const Bytes New = Structure(11, 1, 0x1234, {"OEM"});
  // This value asks the store to pick a handle; Add writes its pick back into the variable.
  uint16_t Handle = SMBIOS_HANDLE_PI_RESERVED;
  ASSERT_EQ(Store.Add(nullptr, &Handle, New.data(), New.size()), EFI_SUCCESS);
  EXPECT_EQ(Handle, 0x0003);  // 0, 1 and 2 are taken
  ASSERT_EQ(Store.Records().size(), 4u);
  EXPECT_EQ(Store.Records()[2].Handle(), 0x0003);
  EXPECT_EQ(Store.Records()[2].Type(), 11);
  EXPECT_EQ(Store.Records()[3].Type(), 127);

  uint16_t Chosen = 0x0200;
  EXPECT_EQ(Store.Add(reinterpret_cast<EFI_HANDLE>(7), &Chosen, New.data(), New.size()), EFI_SUCCESS);
  EXPECT_EQ(Chosen, 0x0200);
  // By handle the records now run 0, 1, 3, 0x200, 2: the second addition took index 3 and the end
  // moved on to index 4.
  EXPECT_EQ(Store.Records()[3].Producer, reinterpret_cast<EFI_HANDLE>(7));
  uint16_t Taken = 0x0001;
  EXPECT_EQ(Store.Add(nullptr, &Taken, New.data(), New.size()), EFI_ALREADY_STARTED);
  uint16_t Reserved = 0xFFFF;
  EXPECT_EQ(Store.Add(nullptr, &Reserved, New.data(), New.size()), EFI_INVALID_PARAMETER);
  // Three loaded plus two added; the two refused calls left no record behind.
  EXPECT_EQ(Store.Records().size(), 5u);
}

TEST(SmbiosStoreTest, AddWithoutAnEndOfTableAppends) {
  SmbiosStore Store;
  // The last four bytes claim a length of 2, so they stay outside the records, and no type 127 is
  // there to insert in front of.
  Store.Load(Join({kBios, {1, 2, 0, 0}}));
  const Bytes New = Structure(11, 1, 0, {"OEM"});
  uint16_t Handle = SMBIOS_HANDLE_PI_RESERVED;
  ASSERT_EQ(Store.Add(nullptr, &Handle, New.data(), New.size()), EFI_SUCCESS);
  EXPECT_EQ(Handle, 1);
  // The damaged bytes stay last, unchanged.
  EXPECT_EQ(Store.Table(), Join({kBios, Structure(11, 1, 1, {"OEM"}), {1, 2, 0, 0}}));
}

TEST(SmbiosStoreTest, UpdateStringAnswersAsTheProtocolDoes) {
  SmbiosStore Store;
  Store.Load(Join({kBios, kSystem, kEnd}));
  // String numbers count from 1, so 2 names "Kapu Hosted Machine". The new text has 13 characters
  // instead of 19, so the record must shrink by 6 bytes rather than be overwritten in place.
  EXPECT_EQ(Store.UpdateString(0x0001, 2, "Other Machine"), EFI_SUCCESS);
  EXPECT_EQ(Store.Records()[1].Data, Structure(1, 0x17, 0x0001, {"Kapu", "Other Machine"}));
  struct Case {
    const char *Name;
    uint16_t Handle;
    size_t Number;
    std::string Text;
    EFI_STATUS Expected;
  } Cases[] = {
      {"unknown handle", 0x0009, 1, "x", EFI_INVALID_PARAMETER},
      {"string number 0", 0x0001, 0, "x", EFI_NOT_FOUND},
      {"string number past the set", 0x0001, 3, "x", EFI_NOT_FOUND},
      {"a structure without strings", 0x0002, 1, "x", EFI_NOT_FOUND},
      {"longer than 64", 0x0001, 1, std::string(65, 'a'), EFI_UNSUPPORTED},
      {"empty", 0x0001, 1, "", EFI_INVALID_PARAMETER},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(Store.UpdateString(Each.Handle, Each.Number, Each.Text), Each.Expected) << Each.Name;
  }
  EXPECT_EQ(Store.UpdateString(0x0001, 1, std::string(64, 'b')), EFI_SUCCESS);
  // String 2 still holds the text of the first update, so none of the refused cases altered this
  // record. The limit is inclusive: 64 characters pass where 65 were refused.
  EXPECT_EQ(Store.Records()[1].Data, Structure(1, 0x17, 0x0001, {std::string(64, 'b'), "Other Machine"}));
}

TEST(SmbiosStoreTest, NextWalksInTableOrderByType) {
  SmbiosStore Store;
  // Handles run 0, 1, 5, 2 here, so a walk by position and a walk by handle value would give
  // different answers.
  Store.Load(Join({kBios, kSystem, Structure(1, 0x17, 0x0005), kEnd}));
  // Next takes the type through a pointer because type 0 is a real type; nullptr is what stands
  // for any type.
  const uint8_t System = 1;
  EXPECT_EQ(Store.Next(SMBIOS_HANDLE_PI_RESERVED, nullptr), 0u);
  EXPECT_EQ(Store.Next(0x0000, nullptr), 1u);
  EXPECT_EQ(Store.Next(SMBIOS_HANDLE_PI_RESERVED, &System), 1u);
  EXPECT_EQ(Store.Next(0x0001, &System), 2u);
  EXPECT_EQ(Store.Next(0x0005, &System), SmbiosStore::kNoRecord);
  EXPECT_EQ(Store.Next(0x0002, nullptr), SmbiosStore::kNoRecord);  // the last one
  EXPECT_EQ(Store.Next(0x0777, nullptr), SmbiosStore::kNoRecord);  // unknown
  EXPECT_EQ(Store.OffsetOf(2), kBios.size() + kSystem.size());

  EXPECT_EQ(Store.Remove(0x0001), EFI_SUCCESS);
  EXPECT_EQ(Store.Remove(0x0001), EFI_INVALID_PARAMETER);
  // Removal moves later records down: handle 5 was at index 2 and is now at 1, so an index kept
  // across Remove no longer names the same record.
  EXPECT_EQ(Store.Next(SMBIOS_HANDLE_PI_RESERVED, &System), 1u);
  EXPECT_EQ(Store.Records()[1].Handle(), 0x0005);
}

// Finding the position by the first match alone would answer index 1 for handle 7 on every step.
// The store has to remember which record it returned last to get past the repeats.
TEST(SmbiosStoreTest, WalkEndsOnTablesThatRepeatAHandle) {
  SmbiosStore Store;
  Store.Load(Join({Structure(1, 0, 7), Structure(2, 0, 7), Structure(3, 0, 7), kEnd}));
  std::vector<uint8_t> Types;
  // The handle of each returned record goes back into Next. The cap of 10 lies above the 4
  // records, so an endless walk fails the comparison below instead of hanging the test.
  for (size_t Index = Store.Next(SMBIOS_HANDLE_PI_RESERVED, nullptr);
       Index != SmbiosStore::kNoRecord && Types.size() < 10;
       Index = Store.Next(Store.Records()[Index].Handle(), nullptr)) {
    Types.push_back(Store.Records()[Index].Type());
  }
  EXPECT_EQ(Types, (std::vector<uint8_t>{1, 2, 3, 127}));
}

// A record whose handle is 0xFFFE is skipped: the walk would start again after it.
TEST(SmbiosStoreTest, WalkEndsOnARecordWithTheStartHandle) {
  SmbiosStore Store;
  Store.Load(Join({Structure(1, 0, 1), Structure(2, 0, SMBIOS_HANDLE_PI_RESERVED), Structure(3, 0, 3), kEnd}));
  std::vector<uint8_t> Types;
  for (size_t Index = Store.Next(SMBIOS_HANDLE_PI_RESERVED, nullptr);
       Index != SmbiosStore::kNoRecord && Types.size() < 10;
       Index = Store.Next(Store.Records()[Index].Handle(), nullptr)) {
    Types.push_back(Store.Records()[Index].Type());
  }
  EXPECT_EQ(Types, (std::vector<uint8_t>{1, 3, 127}));
}

// A dump the fuzzer found: its records repeat handles 0x0000 and 0xFFFF and one has 0xFFFE. The
// fuzzer's walk (a string change on every record on the way) ends, and each record with a
// handle the walk can name comes once.
TEST(SmbiosStoreTest, FuzzerWalkOverRepeatedAndReservedHandlesEnds) {
  const uint8_t Input[] = {
      0x5F, 0x53, 0x4D, 0x33, 0x5F, 0x9E, 0x1E, 0x9E, 0x00, 0x06, 0x00, 0x34, 0x7E, 0x00, 0x00, 0x00, 0x27, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x30, 0x00, 0x12, 0x12, 0x12, 0x12, 0x13, 0x12,
      0x12, 0xFF, 0x12, 0x12, 0x53, 0x33, 0x4D, 0x5F, 0x9E, 0x1E, 0xCE, 0xCE, 0x15, 0xCE, 0xCE, 0xCE, 0xCE, 0xCE, 0x5F,
      0x53, 0x4D, 0x32, 0x00, 0x00, 0x30, 0x07, 0xCE, 0xCE, 0xCE, 0xCE, 0x5F, 0x53, 0x4D, 0x32, 0x00, 0x00, 0x30, 0x07,
      0x00, 0x00, 0x00, 0x26, 0x26, 0x26, 0x26, 0x2C, 0x26, 0x26, 0x26, 0xC0, 0x26, 0x26, 0x26, 0x00, 0x00, 0x00, 0x04,
      0xFE, 0xFF, 0xFF, 0x53, 0x4D, 0x32, 0x00, 0x00, 0x30, 0x07, 0x00, 0x00, 0x00, 0x26, 0x26, 0x26, 0x26, 0x2C, 0x26,
      0x26, 0x26, 0xC0, 0x26, 0x26, 0x26, 0x00, 0x00, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0x1E, 0x9E, 0x65, 0x26, 0x26, 0x2C,
      0x26, 0x26, 0x26, 0xC0, 0x26, 0x26, 0x26, 0x00, 0x00, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0x1E, 0x9E, 0x65, 0x06, 0x00,
      0x7E, 0x34, 0x00, 0x00, 0x00, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x7E};
  SmbiosDump Dump;
  std::string Error;
  ASSERT_TRUE(ParseSmbiosDump(Input, sizeof Input, Dump, Error)) << Error;
  SmbiosStore Store;
  Store.Load(Dump.Table);
  uint16_t Handle = SMBIOS_HANDLE_PI_RESERVED;
  // A complete structure of 8 bytes: type 11, length 5, a handle that Add replaces, string number
  // 1, then "x" with its terminator and the zero that closes the string set.
  const uint8_t Record[] = {11, 5, 0, 0, 1, 'x', 0, 0};
  ASSERT_EQ(Store.Add(nullptr, &Handle, Record, sizeof Record), EFI_SUCCESS);
  // Records with handle 0xFFFE are left out of the count, since Next never returns them.
  size_t Nameable = 0;
  for (const SmbiosRecord &Each : Store.Records()) Nameable += Each.Handle() != SMBIOS_HANDLE_PI_RESERVED;
  size_t Walked = 0;
  // The bound lets an endless walk reach one step more than there are records, a count Nameable
  // cannot equal, so the final check fails instead of looping on.
  for (size_t Index = Store.Next(SMBIOS_HANDLE_PI_RESERVED, nullptr);
       Index != SmbiosStore::kNoRecord && Walked <= Store.Records().size();
       Index = Store.Next(Store.Records()[Index].Handle(), nullptr)) {
    // The status is ignored because a record without strings refuses the change. What matters is
    // that an edit between two Next calls does not lose the walk's place.
    Store.UpdateString(Store.Records()[Index].Handle(), 1, "changed");
    Walked++;
  }
  EXPECT_EQ(Walked, Nameable);
}

TEST(SmbiosStoreTest, RebaseMovesOnlyLogsInsideTheTail) {
  // The tail is 0x100 bytes at file offset 0x200.
  SmbiosStore Store;
  // The tail ends at 0x300. Log 2 ends exactly there (0x2C0 + 0x40) and still counts as inside;
  // log 3 ends at 0x310 and does not.
  Store.Load(Join({MemoryLog(1, 0x200, 0x40), MemoryLog(2, 0x2C0, 0x40), MemoryLog(3, 0x2D0, 0x40),
                   MemoryLog(4, 0x1F0, 0x10), MemoryLog(5, 0xFFE00000, 0x40), kEnd}));
  EXPECT_EQ(Store.RebaseLogs(0x200, 0x100, 0x7654000), 2u);
  // Reads the address back from the stored bytes. The check is an EXPECT because ASSERT macros
  // cannot be used in a function that returns a value.
  auto AddressOf = [&](size_t Index) {
    UINT32 Address = 0;
    UINT16 Length = 0;
    EXPECT_TRUE(SmbiosMemoryMappedLog(Store.Records()[Index].Data.data(), Store.Records()[Index].Data.size(), &Address,
                                      &Length));
    return Address;
  };
  EXPECT_EQ(AddressOf(0), 0x7654000u);
  // The distance into the tail is kept: 0x2C0 - 0x200 = 0xC0, added to 0x7654000.
  EXPECT_EQ(AddressOf(1), 0x76540C0u);
  EXPECT_EQ(AddressOf(2), 0x2D0u);       // its log would run past the tail
  EXPECT_EQ(AddressOf(3), 0x1F0u);       // before the tail
  EXPECT_EQ(AddressOf(4), 0xFFE00000u);  // a machine address, not a file offset
}

}  // namespace
}  // namespace kapuhost::tables
