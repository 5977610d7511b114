// Internal: the entries of a directory read from its bytes (long names put together and checked),
// and the slots a new entry takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/storage/fat/FatLayout.h"

namespace kapuhost::fat {

struct FatDirRecord {
  uint64_t Offset = 0;     // of the short entry, in bytes from the start of the directory
  uint64_t FirstSlot = 0;  // of its first long-name slot (Offset when it has none)
  FAT_DIRECTORY_ENTRY Entry{};
  std::u16string LongName;  // empty when there is none (or it did not match the short entry)
  std::u16string ShortName;
  const std::u16string &Name() const { return LongName.empty() ? ShortName : LongName; }
  bool IsLabel() const { return (Entry.Attributes & kAttrVolumeId) != 0; }
  bool IsDot() const { return Entry.Name[0] == '.'; }  // "." or ".."
};

// One entry as a walk meets it; the names and the entry stay valid during the call only.
struct FatDirView {
  uint64_t Offset = 0;
  uint64_t FirstSlot = 0;
  const FAT_DIRECTORY_ENTRY *Entry = nullptr;
  std::u16string_view LongName;
  std::u16string_view ShortName;
  std::u16string_view Name() const { return LongName.empty() ? ShortName : LongName; }
  bool IsLabel() const { return (Entry->Attributes & kAttrVolumeId) != 0; }
  bool IsDot() const { return Entry->Name[0] == '.'; }
};
// Calls Visit for each entry ParseDirectory would list, in order, while it returns true.
void WalkDirectory(const uint8_t *Bytes, size_t Size, const std::function<bool(const FatDirView &)> &Visit);

// The entries of a directory, up to its end marker: files, directories, "." and "..", and
// volume labels (IsLabel); deleted entries and stray long-name slots are left out. At most
// Limit records.
std::vector<FatDirRecord> ParseDirectory(const uint8_t *Bytes, size_t Size, size_t Limit = SIZE_MAX);

// The first run of Count free slots (deleted, or at or after the end marker), as a byte offset;
// Size when there is none.
size_t FindFreeSlots(const uint8_t *Bytes, size_t Size, size_t Count);

// The slots of an entry: the long-name slots of LongName (none when empty), then Entry.
std::vector<uint8_t> EncodeEntrySet(const std::u16string &LongName, const FAT_DIRECTORY_ENTRY &Entry);

}  // namespace kapuhost::fat
