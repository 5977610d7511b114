// What every device of kapu-host needs from the boot services: the tables, pool memory that
// images free with FreePool, protocol installation and string helpers.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "Uefi/Uefi.h"

namespace kapuhost::devices {

EFI_SYSTEM_TABLE *Tables();
EFI_BOOT_SERVICES *Boot();
// Registers a function run while images poll (inside WaitForEvent, CheckEvent, Stall...).
// Returns an id for RemovePoll (0 when there is nothing to poll from).
size_t AddPoll(std::function<void()> Poll);
void RemovePoll(size_t Id);
uint64_t ClockNs();
void Note(std::string_view Text);

// Pool memory from the boot services (nullptr on failure) and a pool copy of a string.
void *PoolAllocate(size_t Size);
void *PoolCopy(const void *Data, size_t Size);
CHAR16 *PoolString(std::u16string_view Text);
void PoolFree(void *Buffer);

// Installs each (GUID, interface) pair on Handle (a new handle when *Handle is nullptr).
EFI_STATUS Install(EFI_HANDLE *Handle, std::initializer_list<std::pair<const EFI_GUID *, void *>> Protocols);
// Recomputes the table checksums after a device edited the system table.
void TablesChanged();
void Uninstall(EFI_HANDLE Handle, std::initializer_list<std::pair<const EFI_GUID *, void *>> Protocols);

// The records of one kind that are alive: interface pointers images hand back are checked against
// it before use, so a stale or foreign pointer is refused instead of followed.
template <typename Record>
class LiveRecords {
 public:
  void Add(Record *R) { mRecords.insert(R); }
  void Remove(Record *R) { mRecords.erase(R); }
  Record *Find(const void *Pointer) const {
    Record *R = static_cast<Record *>(const_cast<void *>(Pointer));
    return mRecords.count(R) ? R : nullptr;
  }

 private:
  std::set<Record *> mRecords;
};

size_t StrLen16(const CHAR16 *Text);
inline std::u16string_view View16(const CHAR16 *Text) {
  return Text ? std::u16string_view(Text, StrLen16(Text)) : std::u16string_view();
}
bool SameGuid(const EFI_GUID &A, const EFI_GUID &B);
// A CHAR16 string (little-endian bytes, as in an information record) that ends inside the given
// bytes, into Out; false when no terminator lies within them.
bool StringWithin(const uint8_t *Start, size_t Bytes, std::u16string &Out);

}  // namespace kapuhost::devices
