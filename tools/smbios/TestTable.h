// The test tables kapu-smbios writes: for a version from 2.3 to 3.2, every structure type that
// version defines (0-43, 126, 127), each in a few variants whose fields reach the branches a
// type decoder has (present and absent fields by structure length, special and unknown values,
// values the SMBIOS standard does not define, empty and bad string numbers, variable-length lists), in the
// layout of `dmidecode --dump-bin`. A damaged variant breaks the table in one way.
//
//   kapu::smbios::TestTableOptions Options;
//   Options.Version = {3, 1};
//   Options.Damage = kapu::smbios::Damage::NoEndOfTable;
//   std::vector<uint8_t> File = kapu::smbios::BuildDumpFile(Options);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/tables/HostTables.h"

namespace kapu::smbios {

using Bytes = std::vector<uint8_t>;

struct TableVersion {
  uint8_t Major = 3;
  uint8_t Minor = 2;
  bool AtLeast(uint8_t M, uint8_t N) const { return Major > M || (Major == M && Minor >= N); }
};

enum class Damage {
  None,
  NoEndOfTable,        // no type-127 structure (a 3.0 table ends at its maximum size)
  StringSetOffTheEnd,  // the last structure's strings run to the end of the table unended
  LengthBelowFour,     // a structure whose length field is 2, before the end of the table
  ZeroLengthRecords,   // a type-15 log with 0-byte type descriptors and a type-40 entry of length 0
};

struct TestTableOptions {
  TableVersion Version;
  bool Use3EntryPoint = true;  // the 3.0 entry point (versions from 3.0 on), else the 2.x one
  Damage Kind = Damage::None;
};

// Collects the structures of one table, handing out handles in order, and the event-log areas
// that type-15 structures reach by memory address (placed after the table in the file).
class TableWriter {
 public:
  explicit TableWriter(TableVersion Version) : mVersion(Version) {}
  TableVersion Version() const { return mVersion; }
  kapuhost::SmbiosStructureBuilder New(uint8_t Type, uint8_t Length) {
    return kapuhost::SmbiosStructureBuilder(Type, Length, mNextHandle++);
  }
  void Add(const kapuhost::SmbiosStructureBuilder &Structure);
  // Adds a type-15 structure whose address field gets the file offset of Log.
  void AddWithLog(const kapuhost::SmbiosStructureBuilder &Structure, const Bytes &Log);
  void AddRaw(const Bytes &Data) { mTable.insert(mTable.end(), Data.begin(), Data.end()); }
  Bytes &Table() { return mTable; }
  // A structure wrote a field outside its formatted part (a mistake in this writer).
  bool Overflowed() const { return mOverflowed; }
  // For a table at TableOffset of the file: sets every log address to the offset its log gets
  // after the table and returns the logs in that order.
  Bytes PlaceLogs(uint64_t TableOffset);

 private:
  struct PendingLog {
    size_t AddressField;  // in the table
    Bytes Area;
  };
  TableVersion mVersion;
  uint16_t mNextHandle = 0;
  bool mOverflowed = false;
  Bytes mTable;
  std::vector<PendingLog> mLogs;
};

// The structure types, grouped as the SMBIOS standard groups them.
void AddPlatformTypes(TableWriter &Writer);         // 0, 1, 2, 3, 11, 12, 13, 14, 24, 25, 30, 31, 32, 126
void AddProcessorMemoryTypes(TableWriter &Writer);  // 4, 5, 6, 7, 16, 17, 18, 19, 20, 33, 37
void AddDeviceTypes(TableWriter &Writer);           // 8, 9, 10, 21, 22, 23, 26-29, 34-36, 38-43
void AddEventLogs(TableWriter &Writer);             // 15

// The file; *Overflowed (when given) tells whether a structure wrote outside its formatted part.
Bytes BuildDumpFile(const TestTableOptions &Options, bool *Overflowed = nullptr);
bool ParseVersion(const std::string &Text, TableVersion &Version);
bool ParseDamage(const std::string &Text, Damage &Kind);
const std::vector<std::string> &DamageNames();

}  // namespace kapu::smbios
