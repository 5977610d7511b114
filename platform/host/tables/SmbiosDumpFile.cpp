// Reading a `dmidecode --dump-bin` file: the entry point at offset 0, the table where it points,
// and the bytes after the table. Every offset is checked against the file before it is used.
#include <cstring>
#include <fstream>

#include "library/tables/TablesLib.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/tables/TablesInternal.h"

namespace kapuhost::tables {
namespace {

// Turns a dump file into its SMBIOS version, its structure table and the bytes after it.
// ReadSmbiosDumpFile loads a bounded amount and hands it to ParseSmbiosDump, which checks anchor,
// length and checksums before it trusts the table's place and copies the parts out. Failures
// travel as false plus an Error text: Refuse puts the offset in front, and the file reader adds
// the path. Le builds numbers byte by byte, so alignment does not matter.
uint64_t Le(const uint8_t *Data, unsigned Width) {
  uint64_t Value = 0;
  for (unsigned Index = 0; Index < Width; Index++) {
    Value |= static_cast<uint64_t>(Data[Index]) << (8 * Index);
  }
  return Value;
}

// Returns false so that a check can refuse and leave in one return statement.
bool Refuse(std::string &Error, uint64_t Offset, const std::string &What) {
  Error = "offset " + HexText(Offset) + ": " + What;
  return false;
}

}  // namespace

bool ParseSmbiosDump(const uint8_t *Data, size_t Size, SmbiosDump &Dump, std::string &Error) {
  // Clears what an earlier parse left. A refusal further down can still leave the version filled
  // in, so Dump counts only when the result is true.
  Dump = SmbiosDump{};
  uint64_t TableOffset = 0;
  uint64_t TableLength = 0;
  size_t EntryLength = 0;
  // The size is tested before the anchor is compared, so a short or empty file is not read past
  // its end.
  if (Size >= sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) && std::memcmp(Data, "_SM3_", 5) == 0) {
    EntryLength = Data[offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, EntryPointLength)];
    // The lower bound guarantees the fields read below, and the upper one keeps the checksum
    // inside the file. A longer entry point is accepted.
    if (EntryLength < sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) || EntryLength > Size) {
      return Refuse(Error, offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, EntryPointLength),
                    "the 3.0 entry point's length " + HexText(EntryLength) + " is wrong");
    }
    if (TableByteSum(Data, EntryLength) != 0) {
      return Refuse(Error, offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, EntryPointStructureChecksum),
                    "the 3.0 entry point's checksum is wrong");
    }
    Dump.Has3EntryPoint = true;
    Dump.Version = {Data[offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, MajorVersion)],
                    Data[offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, MinorVersion)],
                    Data[offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, DocRev)]};
    // The 3.0 field is a maximum size. It is taken as the table's length, so that many bytes must
    // be in the file.
    TableLength = Le(Data + offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableMaximumSize), 4);
    TableOffset = Le(Data + offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableAddress), 8);
  } else if (Size >= sizeof(SMBIOS_TABLE_ENTRY_POINT) && std::memcmp(Data, "_SM_", 4) == 0) {
    EntryLength = Data[offsetof(SMBIOS_TABLE_ENTRY_POINT, EntryPointLength)];
    // 0x1E: what tables of version 2.1 wrote by mistake; the fields are the same.
    if (EntryLength < sizeof(SMBIOS_TABLE_ENTRY_POINT) - 1 || EntryLength > Size) {
      return Refuse(Error, offsetof(SMBIOS_TABLE_ENTRY_POINT, EntryPointLength),
                    "the 2.x entry point's length " + HexText(EntryLength) + " is wrong");
    }
    if (TableByteSum(Data, EntryLength) != 0) {
      return Refuse(Error, offsetof(SMBIOS_TABLE_ENTRY_POINT, EntryPointStructureChecksum),
                    "the 2.x entry point's checksum is wrong");
    }
    const size_t Intermediate = offsetof(SMBIOS_TABLE_ENTRY_POINT, IntermediateAnchorString);
    if (std::memcmp(Data + Intermediate, "_DMI_", 5) != 0) {
      return Refuse(Error, Intermediate, "no \"_DMI_\" anchor in the 2.x entry point");
    }
    // This second checksum covers the 0x0F bytes from the "_DMI_" anchor on, whatever length the
    // entry point states.
    if (TableByteSum(Data + Intermediate, sizeof(SMBIOS_TABLE_ENTRY_POINT) - Intermediate) != 0) {
      return Refuse(Error, offsetof(SMBIOS_TABLE_ENTRY_POINT, IntermediateChecksum),
                    "the 2.x entry point's intermediate checksum is wrong");
    }
    // The 2.x entry point has no document revision, so the third number is 0.
    Dump.Version = {Data[offsetof(SMBIOS_TABLE_ENTRY_POINT, MajorVersion)],
                    Data[offsetof(SMBIOS_TABLE_ENTRY_POINT, MinorVersion)], 0};
    // Narrower than in 3.0: two bytes of length, so at most 65,535, and four bytes of address.
    TableLength = Le(Data + offsetof(SMBIOS_TABLE_ENTRY_POINT, TableLength), 2);
    TableOffset = Le(Data + offsetof(SMBIOS_TABLE_ENTRY_POINT, TableAddress), 4);
  } else {
    return Refuse(Error, 0, "no SMBIOS entry point (\"_SM_\" or \"_SM3_\")");
  }
  // Both refusals below name the address field: offset 0x10 in a 3.0 entry point, 0x18 in a 2.x
  // one.
  const size_t AddressField = Dump.Has3EntryPoint ? offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, TableAddress)
                                                  : offsetof(SMBIOS_TABLE_ENTRY_POINT, TableAddress);
  if (TableLength == 0) {
    return Refuse(Error, AddressField, "the structure table is empty");
  }
  // The address counts from the start of the file. The length is compared with what remains,
  // because adding it to a huge 64-bit offset could wrap; the subtraction relies on the test
  // before it. In a file of 0x60 bytes, a table at 0x20 may have up to 0x40.
  if (TableOffset < EntryLength || TableOffset > Size || TableLength > Size - TableOffset) {
    return Refuse(Error, AddressField,
                  "the structure table (" + HexText(TableLength) + " bytes at " + HexText(TableOffset) +
                      ") is not inside the file's " + HexText(Size) + " bytes");
  }
  Dump.TableOffset = TableOffset;
  Dump.Table.assign(Data + TableOffset, Data + TableOffset + TableLength);
  Dump.TailOffset = TableOffset + TableLength;
  // Empty when the table ends the file.
  Dump.Tail.assign(Data + Dump.TailOffset, Data + Size);
  return true;
}

bool ReadSmbiosDumpFile(const std::string &Path, SmbiosDump &Dump, std::string &Error) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    Error = "cannot read the SMBIOS dump " + Path;
    return false;
  }
  // One byte more than the limit, so a full buffer shows that the file is too large. A file of
  // exactly the limit is accepted.
  Bytes Data(kMaxSmbiosDumpBytes + 1);
  File.read(reinterpret_cast<char *>(Data.data()), static_cast<std::streamsize>(Data.size()));
  // Reaching the end early sets the end and fail bits but not this one, so short files pass.
  if (File.bad()) {
    Error = "cannot read the SMBIOS dump " + Path;
    return false;
  }
  // Cuts the buffer to what was read; otherwise its zero fill would count as file content.
  Data.resize(static_cast<size_t>(File.gcount()));
  if (Data.size() > kMaxSmbiosDumpBytes) {
    Error = "the SMBIOS dump " + Path + " is larger than " + std::to_string(kMaxSmbiosDumpBytes >> 20) + " MiB";
    return false;
  }
  if (!ParseSmbiosDump(Data.data(), Data.size(), Dump, Error)) {
    Error = "the SMBIOS dump " + Path + " is refused: " + Error;
    return false;
  }
  return true;
}

}  // namespace kapuhost::tables
