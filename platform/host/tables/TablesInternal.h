// Shared between the kapu-host table sources and their tests; not for other folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Protocol/AcpiTable.h"
#include "Uefi/Uefi.h"
#include "platform/host/tables/HostTables.h"

namespace kapuhost::tables {

using Bytes = std::vector<uint8_t>;

// Pages for a table: below 4 GiB when the arena has them there (Low TRUE), else anywhere.
EFI_STATUS AllocateTablePages(EFI_MEMORY_TYPE Type, UINTN Pages, EFI_PHYSICAL_ADDRESS *Address, bool *Low);
void FreeTablePages(EFI_PHYSICAL_ADDRESS Address, UINTN Pages);
// Sets or (Table NULL) removes a configuration-table entry.
void PublishConfigurationTable(const EFI_GUID &Guid, const void *Table);

// ---- SMBIOS ----

// The version a table claims (from its entry point).
struct SmbiosVersion {
  uint8_t Major = 3;
  uint8_t Minor = 2;
  uint8_t DocRev = 0;
};

// A `dmidecode --dump-bin` file: the entry point at 0 (either kind), the table where its address
// field points (0x20 in dmidecode's files), and whatever follows the table (an event log that a
// type-15 structure reaches by its file offset).
struct SmbiosDump {
  SmbiosVersion Version;
  bool Has3EntryPoint = false;
  uint64_t TableOffset = 0;
  Bytes Table;
  uint64_t TailOffset = 0;
  Bytes Tail;
};
// Refuses (FALSE, Error naming the offset) a file that is not a dump; the structures themselves
// are taken as they are, damaged or not.
bool ParseSmbiosDump(const uint8_t *Data, size_t Size, SmbiosDump &Dump, std::string &Error);
// Reads at most kMaxSmbiosDumpBytes of Path, then parses.
inline constexpr size_t kMaxSmbiosDumpBytes = 16u << 20;
bool ReadSmbiosDumpFile(const std::string &Path, SmbiosDump &Dump, std::string &Error);

// The structures of a table as records (whole structures up to the end-of-table structure),
// and the bytes after the walk stopped, kept unchanged behind them.
struct SmbiosRecord {
  Bytes Data;
  EFI_HANDLE Producer = nullptr;
  uint8_t Type() const { return Data[0]; }
  uint16_t Handle() const { return static_cast<uint16_t>(Data[2] | Data[3] << 8); }
};

class SmbiosStore {
 public:
  void Load(const Bytes &Table);
  Bytes Table() const;
  const std::vector<SmbiosRecord> &Records() const { return mRecords; }
  // Offset of record Index in Table().
  size_t OffsetOf(size_t Index) const;
  // Statuses as EFI_SMBIOS_PROTOCOL answers them.
  EFI_STATUS Add(EFI_HANDLE Producer, uint16_t *Handle, const uint8_t *Record, size_t Size);
  EFI_STATUS UpdateString(uint16_t Handle, size_t StringNumber, std::string_view Text);
  EFI_STATUS Remove(uint16_t Handle);
  // The index of the first record after Handle (0xFFFE: from the start) of Type (when given);
  // kNoRecord when there is none or Handle is unknown. A damaged table may repeat a handle:
  // given the handle of the record it returned last, the walk goes on after that record.
  // Records with handle 0xFFFE (which names the start) are never returned.
  static constexpr size_t kNoRecord = SIZE_MAX;
  size_t Next(uint16_t Handle, const uint8_t *Type) const;
  // Rewrites the address field of a type-15 log at From..From+Length (inside the dump's tail)
  // to To + (Address - From). Returns how many structures changed.
  size_t RebaseLogs(uint64_t From, uint64_t Length, uint64_t To);

 private:
  size_t Find(uint16_t Handle) const;
  std::vector<SmbiosRecord> mRecords;
  mutable size_t mLastReturned = kNoRecord;
  Bytes mRemainder;
};

// The pages and configuration-table entries of one published table.
class SmbiosPublisher {
 public:
  EFI_STATUS Publish(const Bytes &Table, const SmbiosVersion &Version, SmbiosEntryPoints Entry);
  void Withdraw();
  uint64_t TableAddress() const { return mTable; }

 private:
  EFI_PHYSICAL_ADDRESS mEntryPoints = 0;
  bool mEntryPointsLow = false;
  EFI_PHYSICAL_ADDRESS mTable = 0;
  UINTN mTablePages = 0;
  bool mTableLow = false;
  bool mTold2xMissing = false;
};

// What kapu-host's own table describes.
struct HostFacts {
  std::string CpuVendor;  // CPUID leaf 0
  std::string CpuBrand;   // CPUID 0x80000002-4, blanks trimmed
  uint32_t CpuSignature = 0;
  uint32_t CpuFeatures = 0;
  unsigned SpeedMhz = 0;  // 0: unknown
  unsigned Cores = 1;
  unsigned Threads = 1;
  uint64_t MemoryBase = 0;
  uint64_t MemoryBytes = 0;
  uint32_t FirmwareRevision = 0;
};
struct CpuInfoFacts {
  unsigned SpeedMhz = 0;
  unsigned Cores = 0;
  unsigned Threads = 0;
};
// The first processor's "cpu MHz", "cpu cores" and "siblings" of /proc/cpuinfo text; missing
// counts fall back to the number of processors listed.
CpuInfoFacts ParseCpuInfo(std::string_view Text);
// CPUID, /proc/cpuinfo, the memory map and the system table of the running services.
HostFacts ReadHostFacts();
// Types 0, 1, 3, 4, 16, 17, 19, 32 and 127 for Facts.
Bytes BuildOwnSmbiosTable(const HostFacts &Facts);
inline constexpr SmbiosVersion kOwnSmbiosVersion = {3, 2, 0};
// Type 1's UUID, as the table stores it (the first three fields little-endian).
inline constexpr uint8_t kOwnSystemUuid[16] = {0x75, 0x70, 0x61, 0x6B, 0x6F, 0x68, 0x74, 0x73,
                                               0x8D, 0x01, 0x4B, 0x41, 0x50, 0x55, 0x00, 0x01};

// The SMBIOS service: the store, the publisher and the protocol.
EFI_STATUS SmbiosStart(const Bytes &Table, const SmbiosVersion &Version, SmbiosEntryPoints Entry,
                       const SmbiosDump *Dump);
void SmbiosStop();

// ---- ACPI ----

// The set kapu-host publishes; tables installed by images follow its MCFG.
EFI_STATUS AcpiStart(const EcamWindow &Ecam, const std::string &Directory, std::string &Error);
void AcpiStop();
EFI_STATUS AcpiInstall(const void *Buffer, UINTN Size, UINTN *Key);
EFI_STATUS AcpiUninstall(UINTN Key);
// The table at Index in XSDT order (the MCFG first, key 0), or NULL. InRsdt: the RSDT lists it
// too (it lies below 4 GiB).
const EFI_ACPI_DESCRIPTION_HEADER *AcpiTableAt(UINTN Index, UINTN *Key, bool *InRsdt);
inline constexpr char kAcpiOemId[6] = {'K', 'A', 'P', 'U', ' ', ' '};
inline constexpr char kAcpiOemTableId[8] = {'K', 'A', 'P', 'U', 'H', 'O', 'S', 'T'};
void InstallAcpiProtocols();
void UninstallAcpiProtocols();

// --acpi-dir: each file written under a temporary name, then renamed into place.
class AcpiDirectory {
 public:
  // Creates the folder when missing; FALSE when it cannot be used.
  bool Open(const std::string &Path, std::string &Error);
  bool IsOpen() const { return !mPath.empty(); }
  void Write(const std::string &Name, const void *Data, size_t Size);
  void Remove(const std::string &Name);
  // "SIG-KEY.dat", the signature's characters other than letters, digits and '_' as '_'.
  static std::string TableFileName(uint32_t Signature, UINTN Key);

 private:
  std::string mPath;
};

}  // namespace kapuhost::tables
