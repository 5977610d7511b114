// The FAT parsers and encoders on their own: boot sectors (the FAT type by cluster count and the
// refusals), the table's packing and chain walks, short names and tails, times, directory slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/storage/fat/FatBootSector.h"
#include "platform/host/storage/fat/FatDirectory.h"
#include "platform/host/storage/fat/FatNames.h"
#include "platform/host/storage/fat/FatTable.h"
#include "platform/host/storage/fat/FatTime.h"

namespace kapuhost::fat {
namespace {

// Builds its inputs in memory and compares the results with hand-computed values, so no mounted
// volume is needed. BootSector makes a consistent image that the boot sector tests parse whole or
// after Put has overwritten a field. SmallGeometry skips the boot sector and gives the table tests
// a bare geometry. DirectoryBytes strings encoded slots together, which the directory tests then
// damage or search. Most tests walk a local table of cases, and the loop prints the case where its
// name or number helps to find a failure.
void Put(std::vector<uint8_t> &B, size_t At, uint32_t Value, size_t Width) {
  for (size_t I = 0; I < Width; I++) B[At + I] = uint8_t(Value >> (8 * I));
}

// A consistent boot sector for a volume of Clusters one-sector clusters, laid out as FAT12/16
// (512 root entries) or, with Fat32Layout, as FAT32.
std::vector<uint8_t> BootSector(uint32_t Clusters, bool Fat32Layout) {
  // Fields not written below stay zero, among them the 16-bit total sector count at offset 19. The
  // total goes into the 32-bit field at 32 for both layouts.
  std::vector<uint8_t> B(512, 0);
  B[0] = 0xEB, B[1] = 0x3C, B[2] = 0x90;
  Put(B, 11, 512, 2);
  B[13] = 1;
  B[16] = 2;
  B[21] = 0xF8;
  // FAT12/16 keep a fixed root directory: 512 entries of 32 bytes fill 32 sectors of 512 bytes. In
  // FAT32 the root is a cluster chain, so it takes no sectors here.
  uint32_t Reserved = Fat32Layout ? 32 : 1, RootSectors = Fat32Layout ? 0 : 32;
  // The table also holds entries 0 and 1, hence Clusters + 2. An entry takes 4 bytes on FAT32, 2
  // on FAT16 and one and a half on FAT12, where the extra byte covers the halving. For 4084
  // clusters that is 4086 * 3 / 2 + 1 = 6130 bytes, or 12 sectors.
  uint64_t FatBytes = Fat32Layout       ? (uint64_t(Clusters) + 2) * 4
                      : Clusters < 4085 ? (uint64_t(Clusters) + 2) * 3 / 2 + 1
                                        : (uint64_t(Clusters) + 2) * 2;
  uint32_t FatSectors = uint32_t((FatBytes + 511) / 512);
  Put(B, 14, Reserved, 2);
  Put(B, 17, Fat32Layout ? 0 : 512, 2);
  // The total must add up exactly, because the parser derives the cluster count from it. With 4084
  // clusters it is 1 + 2 * 12 + 32 + 4084 = 4141 sectors.
  Put(B, 32, Reserved + 2 * FatSectors + RootSectors + Clusters, 4);
  if (Fat32Layout) {
    Put(B, 36, FatSectors, 4);
    // The root directory starts at cluster 2, the first cluster number that can hold data.
    Put(B, 44, 2, 4);
    Put(B, 48, 1, 2);
    Put(B, 50, 6, 2);
    B[66] = 0x29;
    std::memcpy(&B[71], "KAPU32     ", 11);
  } else {
    Put(B, 22, FatSectors, 2);
    B[38] = 0x29;
    std::memcpy(&B[43], "KAPU       ", 11);
  }
  B[510] = 0x55, B[511] = 0xAA;
  return B;
}

// One tebibyte, far more than the largest volume built here, so the device size decides nothing
// except in the case that passes its own smaller size.
constexpr uint64_t kLargeDevice = 1ull << 40;

// The cases sit on both sides of each limit: 4084 is the last FAT12 count and 4085 the first FAT16
// one, 65524 the last FAT16 count and 65525 the first FAT32 one.
TEST(FatBootSector, TypeFollowsTheClusterCount) {
  struct Case {
    uint32_t Clusters;
    bool Fat32Layout;
    FatType Type;
  } Cases[] = {
      {1, false, FatType::Fat12},     {4084, false, FatType::Fat12}, {4085, false, FatType::Fat16},
      {65524, false, FatType::Fat16}, {65525, true, FatType::Fat32}, {1000000, true, FatType::Fat32},
  };
  for (const Case &C : Cases) {
    std::vector<uint8_t> B = BootSector(C.Clusters, C.Fat32Layout);
    FatGeometry G;
    const char *Reason = nullptr;
    // An ASSERT, since the geometry checked below means nothing once parsing has failed.
    ASSERT_TRUE(ParseBootSector(B.data(), B.size(), kLargeDevice, G, &Reason)) << C.Clusters << ": " << Reason;
    EXPECT_EQ(G.Type, C.Type) << C.Clusters;
    EXPECT_EQ(G.ClusterCount, C.Clusters);
    EXPECT_EQ(G.ClusterBytes, 512u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(G.Label), 4), C.Fat32Layout ? "KAPU" : "KAPU");
    EXPECT_NE(G.LabelOffset, 0u);
    if (C.Type == FatType::Fat32) {
      EXPECT_EQ(G.RootCluster, 2u);
      EXPECT_EQ(G.FsInfoSector, 1u);
      EXPECT_EQ(G.BackupBootSector, 6u);
    } else {
      // 512 root entries of 32 bytes make 16384 bytes.
      EXPECT_EQ(G.RootBytes, 512u * 32);
    }
  }
}

// Each case breaks one thing in an otherwise valid sector, so a refusal can only come from that
// field. What names the case in the failure message.
TEST(FatBootSector, DamagedSectorsAreRefused) {
  struct Case {
    const char *What;
    size_t At, Width;
    uint32_t Value;
    bool Fat32Layout;
    uint64_t Device;
  } Cases[] = {
      {"no 55 AA", 510, 1, 0x00, false, kLargeDevice},
      {"no jump", 0, 1, 0x00, false, kLargeDevice},
      {"sector size 300", 11, 2, 300, false, kLargeDevice},
      {"sector size 8192", 11, 2, 8192, false, kLargeDevice},
      {"three sectors a cluster", 13, 1, 3, false, kLargeDevice},
      {"no reserved sectors", 14, 2, 0, false, kLargeDevice},
      {"no FAT", 16, 1, 0, false, kLargeDevice},
      {"media byte", 21, 1, 0x12, false, kLargeDevice},
      {"no root entries on FAT16", 17, 2, 0, false, kLargeDevice},
      {"root entries on FAT32", 17, 2, 16, true, kLargeDevice},
      {"FAT too small", 22, 2, 1, false, kLargeDevice},
      {"FAT32 root cluster 1", 44, 4, 1, true, kLargeDevice},
      {"FAT32 root cluster past the end", 44, 4, 0x0FFFFFF0, true, kLargeDevice},
      {"FAT covers the whole volume", 36, 4, 0x00FFFFFF, true, kLargeDevice},
      {"larger than the device", 0, 0, 0, false, 512 * 1000},
  };
  for (const Case &C : Cases) {
    // 70000 clusters lie well inside the FAT32 range and 5000 inside the FAT16 range, so small
    // shifts in the derived count do not change the type. With the FAT cut to one sector, for
    // example, the count rises only from 5000 to 5038, while the table has room for 256 entries.
    std::vector<uint8_t> B = BootSector(C.Fat32Layout ? 70000 : 5000, C.Fat32Layout);
    // Width 0 marks the case that leaves the sector intact. Its volume of 5073 sectors is refused
    // only because the device has 1000.
    if (C.Width) Put(B, C.At, C.Value, C.Width);
    FatGeometry G;
    EXPECT_FALSE(ParseBootSector(B.data(), B.size(), C.Device, G)) << C.What;
  }
  // A FAT16 layout whose cluster count calls for FAT32 is not taken for either.
  std::vector<uint8_t> B = BootSector(65525, false);
  FatGeometry G;
  EXPECT_FALSE(ParseBootSector(B.data(), B.size(), kLargeDevice, G));
}

// Clusters are numbered from 2, so a geometry of 100 clusters has the valid numbers 2 to 101.
FatGeometry SmallGeometry(FatType Type, uint32_t Clusters) {
  FatGeometry G;
  G.Type = Type;
  G.BytesPerSector = 512;
  G.ClusterBytes = 512;
  G.ClusterCount = Clusters;
  return G;
}

// FAT12 is the hard case: entry 6 takes byte 9 and the low half of byte 10, and entry 7 the high
// half of byte 10 and byte 11. Writing either one must leave the other's half alone.
TEST(FatTable, EntriesOfEachWidthKeepTheirNeighbours) {
  for (FatType Type : {FatType::Fat12, FatType::Fat16, FatType::Fat32}) {
    FatGeometry G = SmallGeometry(Type, 100);
    std::vector<uint8_t> Bytes(2048, 0);
    // A FAT32 entry uses only its low 28 bits. The top four are seeded here so the test can tell
    // whether Set preserves them.
    if (Type == FatType::Fat32) Bytes[4 * 7 + 3] = 0xA0;  // reserved top bits of entry 7
    FatTable Table;
    Table.Load(G, Bytes);
    // The two reserved entries and the seeded top bits must not count: all 100 clusters are free.
    EXPECT_EQ(Table.FreeCount(), 100u);
    Table.Set(6, 0x123 & Table.EndOfChain());
    Table.Set(7, Table.EndOfChain());
    Table.Set(8, 0xABC);
    EXPECT_EQ(Table.Get(6), 0x123u) << int(Type);
    EXPECT_TRUE(Table.IsEnd(Table.Get(7)));
    EXPECT_EQ(Table.Get(8), 0xABCu);
    // Entries 5 and 9 border the written ones and would show a write that spilled over.
    EXPECT_EQ(Table.Get(5), 0u);
    EXPECT_EQ(Table.Get(9), 0u);
    EXPECT_EQ(Table.FreeCount(), 97u);
    if (Type == FatType::Fat32) EXPECT_EQ(Table.Bytes()[4 * 7 + 3] & 0xF0, 0xA0);  // kept
    // The argument is the number of changes to keep: the first Set stays and the two later ones
    // are undone. Only entry 6 remains in use, so the free count goes from 97 back to 99.
    Table.RollBack(1);
    EXPECT_EQ(Table.Get(7), 0u);
    EXPECT_EQ(Table.Get(8), 0u);
    EXPECT_EQ(Table.Get(6), 0x123u);
    EXPECT_EQ(Table.FreeCount(), 99u);
  }
}

// With 20 clusters the valid numbers are 2 to 21. The chain 2, 3, 4 is built once, and each
// corrupt case then changes only the link out of cluster 4.
TEST(FatTable, ChainsThatLeaveTheVolumeOrLoopAreCorrupt) {
  FatTable Table;
  Table.Load(SmallGeometry(FatType::Fat16, 20), std::vector<uint8_t>(512, 0));
  Table.Set(2, 3);
  Table.Set(3, 4);
  Table.Set(4, 0xFFFF);
  std::vector<uint32_t> Chain;
  EXPECT_EQ(Table.Chain(2, Chain), EFI_SUCCESS);
  EXPECT_EQ(Chain, (std::vector<uint32_t>{2, 3, 4}));
  // First cluster 0 is how an entry says it has no data, so it succeeds with an empty chain. Chain
  // still holds 2, 3, 4 from the call before, which shows that old contents are cleared.
  EXPECT_EQ(Table.Chain(0, Chain), EFI_SUCCESS);
  EXPECT_TRUE(Chain.empty());
  Table.Set(4, 2);  // a loop
  EXPECT_EQ(Table.Chain(2, Chain), EFI_VOLUME_CORRUPTED);
  Table.Set(4, 9);  // into a free cluster
  EXPECT_EQ(Table.Chain(2, Chain), EFI_VOLUME_CORRUPTED);
  Table.Set(4, 40);  // past the last cluster
  EXPECT_EQ(Table.Chain(2, Chain), EFI_VOLUME_CORRUPTED);
  // A bad starting number is refused like a bad link: 1 is a reserved entry and 22 is one past the
  // last cluster.
  EXPECT_EQ(Table.Chain(1, Chain), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(Table.Chain(22, Chain), EFI_VOLUME_CORRUPTED);
}

TEST(FatTable, FreeClustersAreFoundOrNoneAreTaken) {
  FatTable Table;
  Table.Load(SmallGeometry(FatType::Fat12, 10), std::vector<uint8_t>(512, 0));
  // Takes 2, 4, 6, 8 and 10, which leaves the five clusters 3, 5, 7, 9 and 11 free.
  for (uint32_t C = 2; C <= 11; C += 2) Table.Set(C, 0xFFF);  // every other cluster used
  std::vector<uint32_t> Found;
  // One cluster more than there is must fail without handing out a partial list, while the exact
  // number still succeeds.
  EXPECT_EQ(Table.FindFree(6, Found), EFI_VOLUME_FULL);
  EXPECT_TRUE(Found.empty());
  EXPECT_EQ(Table.FindFree(5, Found), EFI_SUCCESS);
  EXPECT_EQ(Found, (std::vector<uint32_t>{3, 5, 7, 9, 11}));
}

// A name fits when its base and extension are each in one case, since a single flag bit per part
// records the case: 0x08 for a lower-case base, 0x10 for the extension, 0x18 for both.
TEST(FatNames, WhichNamesAreShortNamesAlone) {
  struct Case {
    const char16_t *Name;
    bool Fits;
    const char *Short;
    uint8_t Flags;
  } Cases[] = {
      {u"NEW.TXT", true, "NEW     TXT", 0},    {u"new.txt", true, "NEW     TXT", 0x18},
      {u"new.TXT", true, "NEW     TXT", 0x08}, {u"NEW.txt", true, "NEW     TXT", 0x10},
      {u"README", true, "README     ", 0},     {u"a1$~_x.c", true, "A1$~_X  C  ", 0x18},
      {u"New.txt", false, nullptr, 0},         {u"toolongname.txt", false, nullptr, 0},
      {u"name.text", false, nullptr, 0},       {u"a.b.c", false, nullptr, 0},
      {u".hidden", false, nullptr, 0},         {u"a+b.txt", false, nullptr, 0},
      {u"a b.txt", false, nullptr, 0},         {u"caf\u00e9.txt", false, nullptr, 0},
  };
  for (const Case &C : Cases) {
    uint8_t Short[11];
    // Starts with all bits set, so flags that were merely added to and never reset would show.
    uint8_t Flags = 0xFF;
    EXPECT_EQ(FitsShortName(C.Name, Short, Flags), C.Fits) << std::string(C.Short ? C.Short : "");
    if (!C.Fits) continue;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(Short), 11), C.Short);
    EXPECT_EQ(Flags, C.Flags);
    EXPECT_EQ(ShortNameText(Short, Flags), std::u16string(C.Name));  // the flags give the name back
  }
}

TEST(FatNames, BasisNamesAndNumericTails) {
  struct Case {
    const char16_t *Name;
    const char *Basis;
    bool Exact;
    uint32_t Tail;
    const char *Tailed;
  } Cases[] = {
      {u"Long File Name.txt", "LONGFILETXT", false, 1, "LONGFI~1TXT"},
      {u"Readme.Txt", "README  TXT", true, 2, "README~2TXT"},
      {u"a b.txt", "AB      TXT", false, 1, "AB~1    TXT"},
      {u".bashrc", "BASHRC     ", false, 10, "BASHR~10   "},
      {u"x.y.z", "XY      Z  ", false, 1, "XY~1    Z  "},
      {u"caf\u00e9.txt", "CAF_    TXT", false, 1, "CAF_~1  TXT"},
      {u"archive.tar.gz", "ARCHIVETGZ ", false, 123456, "A~123456GZ "},
      {u"+++", "___        ", false, 1, "___~1      "},
  };
  for (const Case &C : Cases) {
    uint8_t Basis[11], Tailed[11];
    // Seeded with the opposite of the expected value, so a call that forgets to set it fails.
    bool Exact = !C.Exact;
    BasisName(C.Name, Basis, Exact);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(Basis), 11), C.Basis);
    EXPECT_EQ(Exact, C.Exact) << C.Basis;
    // The tail takes room from the base only. BASHRC with ~10 would need 9 characters, so it
    // becomes BASHR~10, and 123456 leaves just the A of ARCHIVET.
    WithNumericTail(Basis, C.Tail, Tailed);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(Tailed), 11), C.Tailed);
  }
}

TEST(FatNames, ShortNameTextLabelsAndLongNameRules) {
  // The string is split after \x05 because B and C are hex digits and would otherwise become part
  // of the escape.
  EXPECT_EQ(ShortNameText(reinterpret_cast<const uint8_t *>("\x05"
                                                            "BC     TXT"),
                          0),
            u"\u00D5BC.TXT");  // 0xE5, CP850
  // Byte 0x81 already decodes to a lower-case letter, and the case flags change only A to Z.
  EXPECT_EQ(ShortNameText(reinterpret_cast<const uint8_t *>("M\x81LLER  TXT"), 0x18), u"m\u00FCller.txt");
  EXPECT_EQ(ShortNameText(reinterpret_cast<const uint8_t *>(".          "), 0), u".");
  EXPECT_EQ(ShortNameText(reinterpret_cast<const uint8_t *>("..         "), 0), u"..");
  std::u16string Clean;
  struct Case {
    const char16_t *Name;
    const char16_t *Clean;  // nullptr: refused
  } Names[] = {{u"name. . ", u"name"}, {u"a:b", nullptr},       {u"...", nullptr},
               {u"", nullptr},         {u"tab\there", nullptr}, {u" lead.txt", u" lead.txt"},
               {u"q?", nullptr}};
  for (const Case &C : Names) {
    EXPECT_EQ(CleanLongName(C.Name, Clean), C.Clean != nullptr);
    if (C.Clean) EXPECT_EQ(Clean, C.Clean);
  }
  // 255 characters is the longest name allowed, so 256 must fail.
  EXPECT_FALSE(CleanLongName(std::u16string(256, u'a'), Clean));
  EXPECT_TRUE(CleanLongName(std::u16string(255, u'a'), Clean));
  uint8_t Label[11];
  // Labels are stored in upper case and may contain blanks, unlike short names. They hold 11
  // characters, one fewer than the text refused below.
  EXPECT_TRUE(LabelFromText(u"Kapu Disk", Label));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Label), 11), "KAPU DISK  ");
  EXPECT_EQ(LabelText(Label), u"KAPU DISK");
  EXPECT_FALSE(LabelFromText(u"TWELVE CHARS", Label));
  EXPECT_FALSE(LabelFromText(u"A*B", Label));
  EXPECT_EQ(LabelText(reinterpret_cast<const uint8_t *>("NO NAME    ")), u"");
}

// A FAT date packs the years since 1980 into 7 bits above the month and day, so it ends at 2107.
// Seconds are stored in pairs and Tenths holds the rest in hundredths: 31.5 seconds give 15 pairs
// and 1.5 seconds over, so 150.
TEST(FatTime, DatesAndTimesBothWays) {
  struct Case {
    uint16_t Year;
    uint8_t Month, Day, Hour, Minute, Second;
    uint32_t Nanosecond;
    bool Valid;
    uint16_t Date, Time;
    uint8_t Tenths;
  } Cases[] = {
      {1980, 1, 1, 0, 0, 0, 0, true, 0x0021, 0x0000, 0},
      {2024, 2, 29, 13, 45, 31, 500000000, true, uint16_t((44 << 9) | (2 << 5) | 29),
       uint16_t((13 << 11) | (45 << 5) | 15), 150},
      {2107, 12, 31, 23, 59, 58, 0, true, uint16_t((127 << 9) | (12 << 5) | 31), uint16_t((23 << 11) | (59 << 5) | 29),
       0},
      {1970, 6, 1, 12, 0, 0, 0, true, 0x0021, 0x0000, 0},  // before 1980: the first day
      {2150, 6, 1, 12, 0, 0, 0, true, uint16_t((127 << 9) | (12 << 5) | 31), uint16_t((23 << 11) | (59 << 5) | 29),
       100},
      {2023, 2, 29, 0, 0, 0, 0, false, 0, 0, 0},
      {2023, 13, 1, 0, 0, 0, 0, false, 0, 0, 0},
      {2023, 1, 1, 24, 0, 0, 0, false, 0, 0, 0},
  };
  for (const Case &C : Cases) {
    EFI_TIME When{};
    When.Year = C.Year, When.Month = C.Month, When.Day = C.Day, When.Hour = C.Hour, When.Minute = C.Minute;
    When.Second = C.Second, When.Nanosecond = C.Nanosecond;
    uint16_t Date = 0, Time = 0;
    uint8_t Tenths = 0;
    ASSERT_EQ(EfiToFatTime(When, Date, Time, &Tenths), C.Valid) << C.Year << "-" << int(C.Month);
    if (!C.Valid) continue;
    EXPECT_EQ(Date, C.Date) << C.Year;
    EXPECT_EQ(Time, C.Time) << C.Year;
    EXPECT_EQ(Tenths, C.Tenths) << C.Year;
    EFI_TIME Back = FatToEfiTime(Date, Time, Tenths);
    EXPECT_EQ(Back.TimeZone, kUnspecifiedTimeZone);
    // Years outside the range were clamped to its first or last moment, so they cannot come back
    // as they went in.
    if (C.Year >= 1980 && C.Year <= 2107) {
      EXPECT_EQ(Back.Year, C.Year);
      EXPECT_EQ(Back.Second, C.Second);
      EXPECT_EQ(Back.Nanosecond, C.Nanosecond);
    }
  }
  // Date 0 means no date was kept. The time beside it does not turn it into a valid one.
  EFI_TIME Zero = FatToEfiTime(0, 0x1234);
  EXPECT_EQ(Zero.Year, 0);
  EXPECT_EQ(Zero.TimeZone, kUnspecifiedTimeZone);
}

// Directory bytes from slots: short entries by name, long-name sets through the encoder.
struct DirectoryBytes {
  std::vector<uint8_t> Bytes;
  // Name must have 11 characters, already blank padded, because exactly that many bytes are
  // copied.
  FAT_DIRECTORY_ENTRY Short(const char *Name, uint8_t Attributes = kAttrArchive) {
    FAT_DIRECTORY_ENTRY Entry{};
    std::memcpy(Entry.Name, Name, 11);
    Entry.Attributes = Attributes;
    return Entry;
  }
  // An empty Long adds the short entry alone, in a single slot.
  void Add(const std::u16string &Long, const FAT_DIRECTORY_ENTRY &Entry) {
    std::vector<uint8_t> Set = EncodeEntrySet(Long, Entry);
    Bytes.insert(Bytes.end(), Set.begin(), Set.end());
  }
  // Appends a zeroed slot and sets only its first byte, which is what marks a slot as deleted or
  // as the end.
  void AddRaw(uint8_t First) {
    Bytes.resize(Bytes.size() + kEntryBytes, 0);
    Bytes[Bytes.size() - kEntryBytes] = First;
  }
};

TEST(FatDirectory, LongNamesArePutTogetherOnlyWhenWhole) {
  DirectoryBytes D;
  D.Add(u"", D.Short(".          ", kAttrDirectory));
  D.Add(u"Long File Name.txt", D.Short("LONGFI~1TXT"));
  D.Add(u"", D.Short("KAPUFAT    ", kAttrVolumeId));
  std::u16string Thirteen = u"thirteen-char";  // exactly one slot, no terminator
  D.Add(Thirteen, D.Short("THIRTE~1   "));
  // 255 characters need 20 slots: 19 full ones hold 247 and the last one holds 8.
  std::u16string Longest(255, u'x');
  D.Add(Longest, D.Short("XXXXXX~1   "));
  // A set whose checksum does not match its short entry keeps only the short name.
  size_t Mismatch = D.Bytes.size();
  D.Add(u"Mismatched name", D.Short("MISMAT~1   "));
  // Byte 13 of a long-name slot is its checksum. Both slots get the same change, so they still
  // agree with each other and only the comparison with the short entry can reject them.
  D.Bytes[Mismatch + 13] ^= 0x5A;
  D.Bytes[Mismatch + kEntryBytes + 13] ^= 0x5A;
  // A set with a slot missing keeps only the short name.
  size_t Gap = D.Bytes.size();
  D.Add(u"A name over two slots!", D.Short("ANAMEO~1   "));
  // Slots are stored with the end of the name first, so this removes the one holding the start of
  // the name, right before the short entry.
  D.Bytes.erase(D.Bytes.begin() + Gap + kEntryBytes, D.Bytes.begin() + Gap + 2 * kEntryBytes);
  D.AddRaw(kEntryFree);
  D.Add(u"", D.Short("AFTER   TXT"));
  D.AddRaw(kEntryEnd);
  D.Add(u"", D.Short("HIDDEN  TXT"));  // after the end marker: not an entry
  std::vector<FatDirRecord> Records = ParseDirectory(D.Bytes.data(), D.Bytes.size());
  std::vector<std::u16string> Names;
  for (const FatDirRecord &R : Records) Names.push_back(R.IsLabel() ? u"<label>" : R.Name());
  EXPECT_EQ(Names, (std::vector<std::u16string>{u".", u"Long File Name.txt", u"<label>", Thirteen, Longest, u"MISMAT~1",
                                                u"ANAMEO~1", u"AFTER.TXT"}));
  // The 18-character name takes two long slots after the one-slot dot entry. The set starts at
  // slot 1 and its short entry is slot 3.
  EXPECT_EQ(Records[1].FirstSlot, kEntryBytes);
  EXPECT_EQ(Records[1].Offset, 3 * kEntryBytes);
  EXPECT_TRUE(Records[0].IsDot());
  // The reader stops where it is asked to.
  EXPECT_EQ(ParseDirectory(D.Bytes.data() + Records[1].FirstSlot, D.Bytes.size() - Records[1].FirstSlot, 1)[0].Name(),
            u"Long File Name.txt");
}

// The slots are A, free, free, B, free, end, end. A run may go on from a deleted slot into the end
// slots, so three fit at slot 4. Four fit nowhere, and the result is then the size of the
// directory.
TEST(FatDirectory, FreeSlotRuns) {
  DirectoryBytes D;
  D.Add(u"", D.Short("A          "));
  D.AddRaw(kEntryFree);
  D.AddRaw(kEntryFree);
  D.Add(u"", D.Short("B          "));
  D.AddRaw(kEntryFree);
  D.AddRaw(kEntryEnd);
  D.AddRaw(kEntryEnd);
  const size_t S = kEntryBytes;
  struct Case {
    size_t Count, Found;
  } Cases[] = {{1, 1 * S}, {2, 1 * S}, {3, 4 * S}, {4, D.Bytes.size()}};
  for (const Case &C : Cases) EXPECT_EQ(FindFreeSlots(D.Bytes.data(), D.Bytes.size(), C.Count), C.Found) << C.Count;
}

}  // namespace
}  // namespace kapuhost::fat
