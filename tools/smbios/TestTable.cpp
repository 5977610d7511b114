// TableWriter, the damaged variants and the dump file around a table.
#include "tools/smbios/TestTable.h"

#include <cstring>

#include "library/tables/TablesLib.h"

namespace kapu::smbios {
namespace {

// Builds a complete SMBIOS dump image in memory: an entry point in the first 0x20 bytes, then the
// structure table, then the event-log areas. BuildDumpFile runs the steps, which share one
// TableWriter: the type groups append their structures, ApplyDamage ends or breaks the table, and
// PlaceLogs writes the log addresses into it. The entry point comes last because it carries the
// table's final size. The parsers turn option text into the version and damage kind, both leaving
// their output untouched when they return false.
constexpr uint64_t kTableOffset = 0x20;

// Single source of the damage names: ParseDamage searches it and DamageNames lists it in this
// order, so an entry added here reaches both.
const std::vector<std::pair<std::string, Damage>> &DamageTable() {
  static const std::vector<std::pair<std::string, Damage>> Names = {
      {"none", Damage::None},
      {"no-end-of-table", Damage::NoEndOfTable},
      {"string-set-off-the-end", Damage::StringSetOffTheEnd},
      {"length-below-four", Damage::LengthBelowFour},
      {"zero-length-records", Damage::ZeroLengthRecords},
  };
  return Names;
}

// Where the last whole structure before the end of the table starts.
void ApplyDamage(TableWriter &Writer, Damage Kind) {
  // Runs after every other structure was added, so whatever is appended here forms the end of the
  // table. Cases that keep a proper end add the type-127 structure themselves.
  Bytes &Table = Writer.Table();
  switch (Kind) {
    case Damage::None:
      Writer.Add(Writer.New(127, 4));
      return;
    case Damage::NoEndOfTable:
      return;
    case Damage::StringSetOffTheEnd: {
      // An OEM-strings structure whose last string and the end of its set are cut off.
      kapuhost::SmbiosStructureBuilder Oem = Writer.New(11, 5);
      Oem.Byte(4, 2);
      Oem.AddString("first OEM string");
      Oem.AddString("the string that runs off the end");
      Writer.Add(Oem);
      // Drops the last string's terminator and the zero that closes the set, so the table's last
      // byte is the final letter of "end".
      Table.resize(Table.size() - 2);
      return;
    }
    case Damage::LengthBelowFour:
      Writer.AddRaw({11, 2, 0xEE, 0xEE, 0, 0});
      Writer.Add(Writer.New(127, 4));
      return;
    case Damage::ZeroLengthRecords: {
      // The length leaves six bytes after the 0x17-byte fixed part, although three descriptors of
      // zero bytes account for none of them.
      kapuhost::SmbiosStructureBuilder Log = Writer.New(15, 0x17 + 6);
      Log.Word(0x04, 0).Byte(0x0A, 0).Word(0x10, 0x0CF8).Word(0x12, 0x0CFC).Byte(0x14, 1);
      Log.Byte(0x15, 3).Byte(0x16, 0);  // three descriptors of zero bytes each
      Writer.Add(Log);
      // Two six-byte entries follow the five-byte start, at 0x05 and 0x0B, and fill the 0x11 bytes
      // exactly.
      kapuhost::SmbiosStructureBuilder Info = Writer.New(40, 5 + 6 + 6);
      Info.Byte(0x04, 2);
      // The first entry claims length 0; a walk that trusts it never moves on.
      Info.Raw(0x05, {0, 0x00, 0x01, 0x04, 0x00, 0x00});
      Info.Raw(0x0B, {6, 0x00, 0x01, 0x05, 0x01, 0x42});
      Info.AddString("zero-length entry");
      Writer.Add(Info);
      Writer.Add(Writer.New(127, 4));
      return;
    }
  }
}

}  // namespace

void TableWriter::Add(const kapuhost::SmbiosStructureBuilder &Structure) {
  // Once set, the flag stays set, so a single check after the last structure covers them all.
  mOverflowed = mOverflowed || Structure.Overflowed();
  AddRaw(Structure.Bytes());
}

void TableWriter::AddWithLog(const kapuhost::SmbiosStructureBuilder &Structure, const Bytes &Log) {
  // Must run before Add: the table size is still the offset at which this structure will start.
  mLogs.push_back({mTable.size() + SMBIOS_LOG_ADDRESS_OFFSET, Log});
  Add(Structure);
}

Bytes TableWriter::PlaceLogs(uint64_t TableOffset) {
  Bytes Tail;
  for (const PendingLog &Log : mLogs) {
    // Needs the finished table, since a structure added later would move every log. With
    // TableOffset 0x20, a 0x500-byte table and a first log of 0x10 bytes, the logs get 0x520 and
    // 0x530; the first is stored little-endian as 20 05 00 00.
    const uint64_t Offset = TableOffset + mTable.size() + Tail.size();
    for (unsigned Byte = 0; Byte < 4; Byte++)
      mTable[Log.AddressField + Byte] = static_cast<uint8_t>(Offset >> (8 * Byte));
    Tail.insert(Tail.end(), Log.Area.begin(), Log.Area.end());
  }
  return Tail;
}

Bytes BuildDumpFile(const TestTableOptions &Options, bool *Overflowed) {
  TableWriter Writer(Options.Version);
  AddPlatformTypes(Writer);
  AddProcessorMemoryTypes(Writer);
  AddDeviceTypes(Writer);
  AddEventLogs(Writer);
  ApplyDamage(Writer, Options.Kind);
  const Bytes Tail = Writer.PlaceLogs(kTableOffset);
  if (Overflowed != nullptr) *Overflowed = Writer.Overflowed();
  const Bytes &Table = Writer.Table();

  Bytes File(kTableOffset, 0);
  // Versions below 3.0 get the 2.x entry point even when the option asks for the other.
  const bool Use3 = Options.Use3EntryPoint && Options.Version.AtLeast(3, 0);
  if (Use3) {
    SMBIOS_TABLE_3_0_ENTRY_POINT Ep;
    SmbiosFillEntryPoint3(&Ep, Options.Version.Major, Options.Version.Minor, 0, kTableOffset,
                          static_cast<UINT32>(Table.size()));
    std::memcpy(File.data(), &Ep, sizeof Ep);
  } else {
    SMBIOS_TABLE_MEASURE Measure;
    // The 2.x entry point also records the structure count and the largest structure size, so the
    // table is walked first.
    SmbiosMeasureTable(Table.data(), Table.size(), &Measure);
    SMBIOS_TABLE_ENTRY_POINT Ep;
    SmbiosFillEntryPoint(&Ep, Options.Version.Major, Options.Version.Minor, kTableOffset,
                         static_cast<UINT16>(Table.size()), Measure.Structures, Measure.MaxStructureSize);
    std::memcpy(File.data(), &Ep, sizeof Ep);
  }
  File.insert(File.end(), Table.begin(), Table.end());
  File.insert(File.end(), Tail.begin(), Tail.end());
  return File;
}

bool ParseVersion(const std::string &Text, TableVersion &Version) {
  static const char *const Known[] = {"2.3", "2.4", "2.5", "2.6", "2.7", "2.8", "3.0", "3.1", "3.2"};
  for (const char *Each : Known) {
    if (Text == Each) {
      // Every known version is one digit, a dot and one digit, so characters 0 and 2 suffice:
      // "2.7" gives {2, 7}.
      Version = {static_cast<uint8_t>(Each[0] - '0'), static_cast<uint8_t>(Each[2] - '0')};
      return true;
    }
  }
  return false;
}

bool ParseDamage(const std::string &Text, Damage &Kind) {
  for (const auto &[Name, Value] : DamageTable()) {
    if (Text == Name) {
      Kind = Value;
      return true;
    }
  }
  return false;
}

const std::vector<std::string> &DamageNames() {
  static const std::vector<std::string> Names = [] {
    std::vector<std::string> Out;
    for (const auto &Entry : DamageTable()) Out.push_back(Entry.first);
    return Out;
  }();
  return Names;
}

}  // namespace kapu::smbios
