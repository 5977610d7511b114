// A long name is the run of slots right before its short entry, numbered down to 1, each with the
// short name's checksum; anything else about them makes the entry keep only its short name.
#include "platform/host/storage/fat/FatDirectory.h"

#include <cstring>

#include "platform/host/storage/fat/FatNames.h"

namespace kapuhost::fat {

namespace {

// The 13 characters of one slot, in order.
void SlotCharacters(const FAT_LONG_NAME_SLOT &Slot, char16_t Out[kLongSlotChars]) {
  // A slot splits its characters into fields of 5, 6 and 2, hence the offsets 0, 5 and 11.
  uint16_t Raw[kLongSlotChars];
  std::memcpy(Raw, Slot.Name1, sizeof(Slot.Name1));
  std::memcpy(Raw + 5, Slot.Name2, sizeof(Slot.Name2));
  std::memcpy(Raw + 11, Slot.Name3, sizeof(Slot.Name3));
  for (size_t I = 0; I < kLongSlotChars; I++) Out[I] = char16_t(Raw[I]);
}

// A long name being gathered during a walk. The highest-numbered slot comes first, so Characters
// fills from the back while Expected counts down, and 0 means that slot 1 has arrived.
struct PendingName {
  bool Active = false;
  uint8_t Expected = 0;  // order of the next slot
  uint8_t Checksum = 0;
  uint64_t FirstSlot = 0;
  char16_t Characters[kMaxLongSlots * kLongSlotChars];
  size_t Slots = 0;
};

}  // namespace

// Calls Visit for each short entry, the volume label included, until it returns false or the
// directory ends. Entry points into Bytes, and the names are built in buffers reused for the next
// entry, so a visitor must copy what it keeps, as ParseDirectory does.
void WalkDirectory(const uint8_t *Bytes, size_t Size, const std::function<bool(const FatDirView &)> &Visit) {
  PendingName Pending;
  char16_t Short[12];
  for (size_t Offset = 0; Offset + kEntryBytes <= Size; Offset += kEntryBytes) {
    const uint8_t *Raw = Bytes + Offset;
    if (Raw[0] == kEntryEnd) break;
    if (Raw[0] == kEntryFree) {
      Pending.Active = false;
      continue;
    }
    if ((Raw[11] & kAttrLongNameMask) == kAttrLongName) {
      FAT_LONG_NAME_SLOT Slot;
      std::memcpy(&Slot, Raw, sizeof(Slot));
      // The low five bits number the slot and a flag marks the one that opens a name: a three-slot
      // name is stored as 0x43, 0x02, 0x01.
      uint8_t Order = Slot.Order & 0x1F;
      if (Slot.Order & kLastLongSlot) {
        // The upper limit on Order also keeps the copy below inside Characters.
        Pending.Active = Order >= 1 && Order <= kMaxLongSlots && (Slot.Order & 0xA0) == 0;
        Pending.Expected = Order;
        Pending.Checksum = Slot.Checksum;
        Pending.FirstSlot = Offset;
        Pending.Slots = Order;
      } else if (!Pending.Active || Order == 0 || Order != Pending.Expected || Slot.Checksum != Pending.Checksum) {
        Pending.Active = false;
      }
      if (Pending.Active) {
        // Slot 3 lands at character 26, slot 2 at 13 and slot 1 at 0.
        SlotCharacters(Slot, Pending.Characters + size_t(Order - 1) * kLongSlotChars);
        Pending.Expected = uint8_t(Order - 1);
      }
      continue;
    }
    FatDirView View;
    View.Offset = Offset;
    View.FirstSlot = Offset;
    View.Entry = reinterpret_cast<const FAT_DIRECTORY_ENTRY *>(Raw);
    if (!View.IsLabel()) {
      View.ShortName = std::u16string_view(Short, ShortNameChars(View.Entry->Name, View.Entry->CaseFlags, Short));
      // All slots must have arrived and their checksum must fit this short name, so slots left
      // behind by another entry are not taken for its long name.
      if (Pending.Active && Pending.Expected == 0 && Pending.Checksum == ShortNameChecksum(View.Entry->Name)) {
        // A name that fills its slots exactly, of 13 or 26 characters for example, has no
        // terminator, so Limit ends the search.
        size_t Length = 0, Limit = Pending.Slots * kLongSlotChars;
        while (Length < Limit && Pending.Characters[Length] != 0) Length++;
        View.LongName = std::u16string_view(Pending.Characters, Length);
        View.FirstSlot = Pending.FirstSlot;
      }
    }
    // Cleared after each short entry or label, so a name cannot attach to a later one.
    Pending.Active = false;
    if (!Visit(View)) return;
  }
}

std::vector<FatDirRecord> ParseDirectory(const uint8_t *Bytes, size_t Size, size_t Limit) {
  std::vector<FatDirRecord> Records;
  // The visitor stores a record before it tests the limit, so a limit of 0 has to be handled here.
  if (Limit == 0) return Records;
  WalkDirectory(Bytes, Size, [&](const FatDirView &View) {
    FatDirRecord Record;
    Record.Offset = View.Offset;
    Record.FirstSlot = View.FirstSlot;
    std::memcpy(&Record.Entry, View.Entry, sizeof(Record.Entry));
    Record.LongName = View.LongName;
    Record.ShortName = View.ShortName;
    Records.push_back(std::move(Record));
    return Records.size() < Limit;
  });
  return Records;
}

// Gives the byte offset of the first run of Count free slots, or Size when there is none. Slots of
// long names count as used.
size_t FindFreeSlots(const uint8_t *Bytes, size_t Size, size_t Count) {
  size_t RunStart = 0, Run = 0;
  for (size_t Offset = 0; Offset + kEntryBytes <= Size; Offset += kEntryBytes) {
    uint8_t First = Bytes[Offset];
    if (First == kEntryEnd) {
      // Everything from the end marker on is free.
      if (Run == 0) RunStart = Offset;
      size_t Remaining = (Size - Offset) / kEntryBytes;
      // In 4096 bytes with the end marker at 3968 and one deleted entry right before it, Run is 1
      // and Remaining is 4, so up to 5 slots fit, starting at 3936.
      return Run + Remaining >= Count ? RunStart : Size;
    }
    if (First == kEntryFree) {
      if (Run == 0) RunStart = Offset;
      if (++Run == Count) return RunStart;
    } else {
      Run = 0;
    }
  }
  return Size;
}

// Builds the entries in the order they are stored, highest slot first and the short entry last. An
// empty LongName gives just the 32 bytes of the short entry.
std::vector<uint8_t> EncodeEntrySet(const std::u16string &LongName, const FAT_DIRECTORY_ENTRY &Entry) {
  size_t Slots = LongName.empty() ? 0 : (LongName.size() + kLongSlotChars - 1) / kLongSlotChars;
  std::vector<uint8_t> Set((Slots + 1) * kEntryBytes, 0);
  uint8_t Checksum = ShortNameChecksum(Entry.Name);
  for (size_t Order = Slots; Order >= 1; Order--) {
    uint16_t Characters[kLongSlotChars];
    for (size_t I = 0; I < kLongSlotChars; I++) {
      size_t At = (Order - 1) * kLongSlotChars + I;
      // One zero ends the name and 0xFFFF fills the rest. A 15-character name puts characters 13
      // and 14 in slot 2, then the zero, then ten fillers; a 13-character name gets neither.
      Characters[I] = At < LongName.size() ? uint16_t(LongName[At]) : At == LongName.size() ? 0x0000 : 0xFFFF;
    }
    FAT_LONG_NAME_SLOT Slot{};
    Slot.Order = uint8_t(Order | (Order == Slots ? kLastLongSlot : 0));
    Slot.Attributes = kAttrLongName;
    Slot.Checksum = Checksum;
    std::memcpy(Slot.Name1, Characters, sizeof(Slot.Name1));
    std::memcpy(Slot.Name2, Characters + 5, sizeof(Slot.Name2));
    std::memcpy(Slot.Name3, Characters + 11, sizeof(Slot.Name3));
    // With two slots, slot 2 goes to offset 0 and slot 1 to 32, which leaves 64 for the short
    // entry.
    std::memcpy(&Set[(Slots - Order) * kEntryBytes], &Slot, sizeof(Slot));
  }
  std::memcpy(&Set[Slots * kEntryBytes], &Entry, sizeof(Entry));
  return Set;
}

}  // namespace kapuhost::fat
