// SmbiosStore: a table as records, changed the way EFI_SMBIOS_PROTOCOL asks.
#include "library/tables/TablesLib.h"
#include "platform/host/tables/TablesInternal.h"

namespace kapuhost::tables {
namespace {

// Splits a table into records, edits them by handle and joins them again. Load cuts off one whole
// structure after another and keeps what it cannot or need not parse as a remainder, which Table
// puts back at the end unchanged. Add, UpdateString and Remove work on single records. Next walks
// them and remembers its place in mLastReturned, an index that Load, Add and Remove discard
// because records may have moved. Handles given out by Add end at the value here.
constexpr uint16_t kLastAssignableHandle = 0xFEFF;
// Far beyond any real table, and still within what the 3.0 entry point can describe.
constexpr size_t kMaxTableBytes = 16u << 20;

// Offsets of the strings of a whole structure (each up to its NUL).
std::vector<size_t> StringOffsets(const Bytes &Data) {
  // Needs a whole structure, as the scans rely on its closing NULs. With a formatted part of 5
  // bytes and the strings "ab" and "c", the offsets are 5 and 8.
  std::vector<size_t> Offsets;
  size_t Offset = Data[1];
  // A structure without strings ends in two NULs right after its formatted part.
  if (Data[Offset] == 0) {
    return Offsets;
  }
  while (Offset < Data.size() && Data[Offset] != 0) {
    Offsets.push_back(Offset);
    while (Data[Offset] != 0) Offset++;
    Offset++;
  }
  return Offsets;
}

}  // namespace

void SmbiosStore::Load(const Bytes &Table) {
  mLastReturned = kNoRecord;
  mRecords.clear();
  mRemainder.clear();
  size_t Offset = 0;
  while (Offset < Table.size()) {
    const size_t Size = SmbiosStructureSize(Table.data() + Offset, Table.size() - Offset);
    // A broken structure has no known end, so nothing behind it can be found; it goes to the
    // remainder together with all that follows.
    if (Size == 0) {
      break;
    }
    mRecords.push_back({Bytes(Table.begin() + static_cast<std::ptrdiff_t>(Offset),
                              Table.begin() + static_cast<std::ptrdiff_t>(Offset + Size)),
                        nullptr});
    Offset += Size;
    // Bytes after the end-of-table structure are kept but not parsed.
    if (mRecords.back().Type() == SMBIOS_TYPE_END_OF_TABLE) {
      break;
    }
  }
  mRemainder.assign(Table.begin() + static_cast<std::ptrdiff_t>(Offset), Table.end());
}

// Right after Load this returns the loaded bytes exactly, damaged ones included.
Bytes SmbiosStore::Table() const {
  Bytes Out;
  for (const SmbiosRecord &Record : mRecords) {
    Out.insert(Out.end(), Record.Data.begin(), Record.Data.end());
  }
  Out.insert(Out.end(), mRemainder.begin(), mRemainder.end());
  return Out;
}

// Counts in the order Table writes, so the result is also the record's offset in the published
// table.
size_t SmbiosStore::OffsetOf(size_t Index) const {
  size_t Offset = 0;
  for (size_t Each = 0; Each < Index && Each < mRecords.size(); Each++) {
    Offset += mRecords[Each].Data.size();
  }
  return Offset;
}

// A loaded table may repeat a handle; the first record with it wins.
size_t SmbiosStore::Find(uint16_t Handle) const {
  for (size_t Index = 0; Index < mRecords.size(); Index++) {
    if (mRecords[Index].Handle() == Handle) {
      return Index;
    }
  }
  return kNoRecord;
}

EFI_STATUS SmbiosStore::Add(EFI_HANDLE Producer, uint16_t *Handle, const uint8_t *Record, size_t Size) {
  if (Handle == nullptr || Record == nullptr || Size < sizeof(SMBIOS_STRUCTURE) || *Handle == SMBIOS_HANDLE_RESERVED) {
    return EFI_INVALID_PARAMETER;
  }
  // The remainder counts too, as it is published along with the records.
  if (Table().size() + Size > kMaxTableBytes) {
    return EFI_OUT_OF_RESOURCES;
  }
  uint16_t Assigned = *Handle;
  // Takes the lowest free handle: with 0, 1 and 3 in use it is 2. When the last assignable one is
  // taken as well, the table is full.
  if (Assigned == SMBIOS_HANDLE_PI_RESERVED) {
    Assigned = 0;
    while (Find(Assigned) != kNoRecord) {
      if (Assigned == kLastAssignableHandle) {
        return EFI_OUT_OF_RESOURCES;
      }
      Assigned++;
    }
  } else if (Find(Assigned) != kNoRecord) {
    return EFI_ALREADY_STARTED;
  }
  SmbiosRecord New{Bytes(Record, Record + Size), Producer};
  // The handle lies at offsets 2 and 3, low byte first: 0x0123 is stored as 23 01. It replaces
  // whatever the caller's record held.
  New.Data[2] = static_cast<uint8_t>(Assigned);
  New.Data[3] = static_cast<uint8_t>(Assigned >> 8);
  // The end-of-table structure stays last.
  auto Where = mRecords.end();
  if (!mRecords.empty() && mRecords.back().Type() == SMBIOS_TYPE_END_OF_TABLE) {
    --Where;
  }
  // Where the table has no end structure, the record goes after the last whole one and still
  // before the remainder.
  mRecords.insert(Where, std::move(New));
  mLastReturned = kNoRecord;
  *Handle = Assigned;
  return EFI_SUCCESS;
}

// Strings count from 1. The string is looked up before the text is checked, so an unknown number
// gives EFI_NOT_FOUND even if the text is too long.
EFI_STATUS SmbiosStore::UpdateString(uint16_t Handle, size_t StringNumber, std::string_view Text) {
  const size_t Index = Find(Handle);
  if (Index == kNoRecord) {
    return EFI_INVALID_PARAMETER;
  }
  Bytes &Data = mRecords[Index].Data;
  const std::vector<size_t> Offsets = StringOffsets(Data);
  if (StringNumber == 0 || StringNumber > Offsets.size()) {
    return EFI_NOT_FOUND;
  }
  if (Text.size() > SMBIOS_STRING_MAX_LENGTH) {
    return EFI_UNSUPPORTED;
  }
  // An empty string would end the string set early, and a NUL inside the text would split it in
  // two and renumber the strings after it.
  if (Text.empty() || Text.find('\0') != std::string_view::npos) {
    return EFI_INVALID_PARAMETER;
  }
  const size_t Start = Offsets[StringNumber - 1];
  size_t End = Start;
  while (Data[End] != 0) End++;
  // The old NUL stays and ends the new text. Records keep their places, so a walk in progress can
  // go on.
  Data.erase(Data.begin() + static_cast<std::ptrdiff_t>(Start), Data.begin() + static_cast<std::ptrdiff_t>(End));
  Data.insert(Data.begin() + static_cast<std::ptrdiff_t>(Start), Text.begin(), Text.end());
  return EFI_SUCCESS;
}

EFI_STATUS SmbiosStore::Remove(uint16_t Handle) {
  const size_t Index = Find(Handle);
  if (Index == kNoRecord) {
    return EFI_INVALID_PARAMETER;
  }
  mRecords.erase(mRecords.begin() + static_cast<std::ptrdiff_t>(Index));
  mLastReturned = kNoRecord;
  return EFI_SUCCESS;
}

size_t SmbiosStore::Next(uint16_t Handle, const uint8_t *Type) const {
  size_t Start = 0;
  if (Handle != SMBIOS_HANDLE_PI_RESERVED) {
    // With repeated handles the remembered index is what moves the walk on. If two neighbours both
    // have handle 5, Find would return the first each time and the second would come up for ever.
    const bool Continues = mLastReturned < mRecords.size() && mRecords[mLastReturned].Handle() == Handle;
    const size_t Previous = Continues ? mLastReturned : Find(Handle);
    // The handle to go on from is unknown, for example because its record was removed, so the walk
    // ends.
    if (Previous == kNoRecord) {
      return kNoRecord;
    }
    Start = Previous + 1;
  }
  mLastReturned = kNoRecord;
  for (size_t Index = Start; Index < mRecords.size(); Index++) {
    // A damaged table's record with the handle that means "from the start" cannot be walked
    // past: asking for the one after it would begin the walk again, for ever.
    if (mRecords[Index].Handle() == SMBIOS_HANDLE_PI_RESERVED) {
      continue;
    }
    if (Type == nullptr || mRecords[Index].Type() == *Type) {
      mLastReturned = Index;
      return Index;
    }
  }
  return kNoRecord;
}

// Moves the log addresses that point into the range From to From + Length to the same place in the
// range at To, and returns how many it changed. To has to lie below 4 GiB, as only 32 bits are
// written.
size_t SmbiosStore::RebaseLogs(uint64_t From, uint64_t Length, uint64_t To) {
  size_t Changed = 0;
  for (SmbiosRecord &Record : mRecords) {
    UINT32 Address = 0;
    UINT16 AreaLength = 0;
    // The whole log must lie in the range; comparing distances avoids sums that could overflow.
    // With From 0x100 and Length 0x20, a log of 8 bytes at 0x118 just fits and moves to To + 0x18,
    // while one of 9 bytes stays as it is.
    if (!SmbiosMemoryMappedLog(Record.Data.data(), Record.Data.size(), &Address, &AreaLength) || Address < From ||
        Address - From >= Length || AreaLength > Length - (Address - From)) {
      continue;
    }
    const uint64_t Moved = To + (Address - From);
    for (unsigned Byte = 0; Byte < 4; Byte++) {
      Record.Data[SMBIOS_LOG_ADDRESS_OFFSET + Byte] = static_cast<uint8_t>(Moved >> (8 * Byte));
    }
    Changed++;
  }
  return Changed;
}

}  // namespace kapuhost::tables
