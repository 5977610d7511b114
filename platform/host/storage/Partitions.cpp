// GPT and MBR partition tables.
#include <cstring>

#include "Protocol/PartitionInfo.h"
#include "platform/host/storage/Storage.h"

namespace kapuhost {

// Turns a disk's first blocks into a list of partitions with checked bounds. FindPartitions reads
// block 0 and picks the format: a protective entry leads to ReadGpt at the primary header and then
// at the backup, otherwise the four MBR slots and the chain of logical partitions are walked.
// Crc32 guards the GPT header and its entry array, and Load extracts the fields. Disk contents are
// only reached through the caller's Read function, and a failed read ends that table or chain.
uint32_t Crc32(const void *Data, size_t Size) {
  uint32_t Crc = 0xFFFFFFFF;
  const uint8_t *Bytes = static_cast<const uint8_t *>(Data);
  for (size_t I = 0; I < Size; I++) {
    Crc ^= Bytes[I];
    // Works through the reflected CRC-32 one bit at a time. The subtraction gives a mask of all
    // ones when the low bit is set and zero otherwise, so the polynomial is applied without a
    // branch.
    for (int Bit = 0; Bit < 8; Bit++) Crc = (Crc >> 1) ^ (0xEDB88320 & (0u - (Crc & 1)));
  }
  return ~Crc;
}

namespace {

// Copies instead of casting because table fields need not be aligned: the start of the first MBR
// entry lies at 446 + 8 = 454, which is not a multiple of 4. The bytes are taken in host order, so
// a little-endian host is assumed.
template <typename T>
T Load(const uint8_t *At) {
  T Value;
  std::memcpy(&Value, At, sizeof(T));
  return Value;
}

// One GPT header at Lba; false when it is not valid.
bool ReadGpt(const ReadBlocksFn &Read, uint32_t BlockSize, uint64_t Blocks, uint64_t Lba,
             std::vector<PartitionFound> &Found) {
  std::vector<uint8_t> Header(BlockSize);
  if (!Read(Lba, 1, Header.data()) || std::memcmp(Header.data(), "EFI PART", 8) != 0) return false;
  uint32_t HeaderSize = Load<uint32_t>(&Header[12]);
  // The fields read below end at byte 92, and the checksum must stay inside the single block that
  // was read.
  if (HeaderSize < 92 || HeaderSize > BlockSize) return false;
  uint32_t Stored = Load<uint32_t>(&Header[16]);
  // The header's checksum is defined with its own field set to zero, so the stored value is saved
  // first and then cleared.
  std::memset(&Header[16], 0, 4);
  if (Crc32(Header.data(), HeaderSize) != Stored || Load<uint64_t>(&Header[24]) != Lba) return false;
  uint64_t FirstUsable = Load<uint64_t>(&Header[40]);
  uint64_t LastUsable = Load<uint64_t>(&Header[48]);
  uint64_t EntriesLba = Load<uint64_t>(&Header[72]);
  uint32_t Count = Load<uint32_t>(&Header[80]);
  uint32_t EntrySize = Load<uint32_t>(&Header[84]);
  uint32_t EntriesCrc = Load<uint32_t>(&Header[88]);
  // Entries are copied as 128 bytes below, so smaller ones are refused; the cap on Count bounds
  // the allocation.
  if (EntrySize < 128 || EntrySize % 8 || Count > 4096 || LastUsable >= Blocks || FirstUsable > LastUsable)
    return false;
  uint64_t Bytes = uint64_t(Count) * EntrySize;
  // Rounds up to whole blocks: 128 entries of 128 bytes are 16384 bytes, or 32 blocks of 512.
  uint64_t EntryBlocks = (Bytes + BlockSize - 1) / BlockSize;
  if (EntriesLba >= Blocks || EntryBlocks > Blocks - EntriesLba) return false;
  std::vector<uint8_t> Entries(EntryBlocks * BlockSize);
  if (EntryBlocks && !Read(EntriesLba, uint32_t(EntryBlocks), Entries.data())) return false;
  // Covers the entries alone, not the padding that fills up the last block.
  if (Crc32(Entries.data(), Bytes) != EntriesCrc) return false;
  static const uint8_t kUnused[16] = {};
  for (uint32_t I = 0; I < Count; I++) {
    const uint8_t *Entry = &Entries[size_t(I) * EntrySize];
    if (std::memcmp(Entry, kUnused, 16) == 0) continue;
    uint64_t Start = Load<uint64_t>(Entry + 32);
    uint64_t End = Load<uint64_t>(Entry + 40);
    // A bad entry is skipped without rejecting the table. Numbers come from the slot, so the
    // partitions after it keep theirs.
    if (Start < FirstUsable || End > LastUsable || End < Start) continue;
    PartitionFound Part{};
    Part.Number = I + 1;
    Part.StartLba = Start;
    // The end block is inclusive: 2048 to 4095 is 2048 blocks.
    Part.Blocks = End - Start + 1;
    std::memcpy(Part.Signature, Entry + 16, 16);
    Part.System = std::memcmp(Entry, &gEfiPartTypeSystemPartGuid, 16) == 0;
    std::memcpy(Part.Entry, Entry, 128);
    Part.MbrType = 2;
    Part.SignatureType = 2;
    Found.push_back(Part);
  }
  return true;
}

bool IsExtended(uint8_t Type) { return Type == 0x05 || Type == 0x0F || Type == 0x85; }

constexpr uint8_t kMbrEfiSystemType = 0xEF;

// A FAT boot sector's BIOS parameter block: a jump, a power-of-two sector size from 512 and
// cluster size, reserved sectors and at least one FAT. An MBR's boot code does not look like one.
bool IsFatBootSector(const uint8_t *Sector) {
  // Accepts the two forms of x86 jump that open a FAT boot sector: a short jump followed by a NOP,
  // or a near jump.
  if (!(Sector[0] == 0xEB && Sector[2] == 0x90) && Sector[0] != 0xE9) return false;
  uint16_t BytesPerSector = Load<uint16_t>(Sector + 11);
  uint8_t SectorsPerCluster = Sector[13];
  uint16_t Reserved = Load<uint16_t>(Sector + 14);
  uint8_t Fats = Sector[16];
  // A power of two shares no bit with its predecessor: 512 & 511 is 0, but 520 & 519 is 512, so
  // 520 fails.
  bool PowerOfTwoSector = BytesPerSector >= 512 && BytesPerSector <= 4096 && !(BytesPerSector & (BytesPerSector - 1));
  bool PowerOfTwoCluster = SectorsPerCluster && !(SectorsPerCluster & (SectorsPerCluster - 1));
  return PowerOfTwoSector && PowerOfTwoCluster && Reserved >= 1 && Fats >= 1;
}

}  // namespace

std::vector<PartitionFound> FindPartitions(const ReadBlocksFn &Read, uint32_t BlockSize, uint64_t Blocks) {
  std::vector<PartitionFound> Found;
  // The signature sits at bytes 510 and 511, so smaller blocks could not be indexed safely.
  if (BlockSize < 512 || Blocks < 2) return Found;
  std::vector<uint8_t> Mbr(BlockSize);
  if (!Read(0, 1, Mbr.data()) || Mbr[510] != 0x55 || Mbr[511] != 0xAA) return Found;
  // A FAT volume without a table ends with the same 55 AA signature, and its boot code would
  // otherwise be read as partition entries.
  if (IsFatBootSector(Mbr.data())) return Found;
  bool Protective = false;
  for (int I = 0; I < 4; I++) Protective |= Mbr[446 + I * 16 + 4] == 0xEE;
  if (Protective) {
    if (!ReadGpt(Read, BlockSize, Blocks, 1, Found)) {
      Found.clear();
      ReadGpt(Read, BlockSize, Blocks, Blocks - 1, Found);  // the backup header at the end
    }
    return Found;
  }
  uint8_t DiskSignature[16] = {};
  std::memcpy(DiskSignature, &Mbr[440], 4);
  auto Add = [&](uint32_t Number, uint64_t Start, uint64_t Size, const uint8_t *Entry) {
    // Block 0 holds the table itself, so no partition may start there. The size is compared with
    // the space left, which avoids a sum that could wrap.
    if (Size == 0 || Start == 0 || Start >= Blocks || Size > Blocks - Start) return;
    PartitionFound Part{};
    Part.System = Entry[4] == kMbrEfiSystemType;
    std::memcpy(Part.Entry, Entry, 16);
    Part.Number = Number;
    Part.StartLba = Start;
    Part.Blocks = Size;
    std::memcpy(Part.Signature, DiskSignature, 16);
    Part.MbrType = 1;
    Part.SignatureType = 1;
    Found.push_back(Part);
  };
  uint64_t ExtendedStart = 0;
  for (int I = 0; I < 4; I++) {
    const uint8_t *Entry = &Mbr[446 + I * 16];
    uint8_t Type = Entry[4];
    uint32_t Start = Load<uint32_t>(Entry + 8), Size = Load<uint32_t>(Entry + 12);
    if (Type == 0) continue;
    if (IsExtended(Type)) {
      // The first extended entry starts the logical chain; later ones are ignored, and none is
      // listed as a partition.
      if (!ExtendedStart) ExtendedStart = Start;
      continue;
    }
    Add(uint32_t(I + 1), Start, Size, Entry);
  }
  // Logical partitions: a chain of extended boot records, each relative to the extended partition.
  uint64_t Ebr = ExtendedStart;
  std::vector<uint8_t> Record(BlockSize);
  // Logical partitions are numbered from 5, after the four primary slots, whether or not those are
  // used. The limit stops the walk after 128 records.
  for (uint32_t Number = 5; Ebr && Ebr < Blocks && Number < 5 + 128; Number++) {
    if (!Read(Ebr, 1, Record.data()) || Record[510] != 0x55 || Record[511] != 0xAA) break;
    const uint8_t *First = &Record[446], *Next = &Record[462];
    // The partition's start is relative to this record, while the link below is relative to the
    // extended partition. With the extended partition at 10000 and a link of 5000, the next record
    // is at 15000, and a start of 2048 there means block 17048.
    if (First[4] != 0) Add(Number, Ebr + Load<uint32_t>(First + 8), Load<uint32_t>(First + 12), First);
    uint64_t Link = IsExtended(Next[4]) ? ExtendedStart + Load<uint32_t>(Next + 8) : 0;
    if (Link <= Ebr) break;  // the chain must move forward; a loop ends it
    Ebr = Link;
  }
  return Found;
}

}  // namespace kapuhost
