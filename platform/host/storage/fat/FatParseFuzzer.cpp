// Fuzzer for what the FAT driver reads from a device: boot sectors, FAT entries and chains,
// directory slots and names; then the bytes as the start of a small disk that is mounted, walked
// (every directory listed, every file read) and written to, as a damaged image would be.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/host/storage/fat/FatBootSector.h"
#include "platform/host/storage/fat/FatDirectory.h"
#include "platform/host/storage/fat/FatNames.h"
#include "platform/host/storage/fat/FatTable.h"
#include "platform/host/storage/fat/FatVolume.h"

namespace {

using namespace kapuhost::fat;

// Runs one input through the FAT code in two ways: straight into the boot sector, directory, name
// and table parsers, then as the leading bytes of a 2 MiB disk in memory that is mounted, walked
// and changed. The disk callbacks serve mDisk, which Volume clears and refills for each input, so
// no run depends on what an earlier one wrote. Most results are dropped, since a run fails by
// crashing or hanging, not by a returned status.
constexpr size_t kDiskBytes = 2 << 20;
std::vector<uint8_t> mDisk(kDiskBytes);
EFI_BLOCK_IO_MEDIA mMedia;

EFI_STATUS EFIAPI DiskRead(EFI_DISK_IO_PROTOCOL *, UINT32, UINT64 Offset, UINTN Size, VOID *Buffer) {
  // Offset is tested first so that the subtraction cannot wrap; testing Offset + Size instead
  // could overflow and let a huge Size pass.
  if (Offset > kDiskBytes || Size > kDiskBytes - Offset) return EFI_INVALID_PARAMETER;
  std::memcpy(Buffer, mDisk.data() + Offset, Size);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI DiskWrite(EFI_DISK_IO_PROTOCOL *, UINT32, UINT64 Offset, UINTN Size, VOID *Buffer) {
  if (Offset > kDiskBytes || Size > kDiskBytes - Offset) return EFI_INVALID_PARAMETER;
  std::memcpy(mDisk.data() + Offset, Buffer, Size);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Flush(EFI_BLOCK_IO_PROTOCOL *) { return EFI_SUCCESS; }

void Tables(const uint8_t *Data, size_t Size) {
  for (FatType Type : {FatType::Fat12, FatType::Fat16, FatType::Fat32}) {
    FatGeometry G;
    G.Type = Type;
    G.BytesPerSector = 512;
    G.ClusterBytes = 512;
    size_t Bits = Type == FatType::Fat12 ? 12 : Type == FatType::Fat16 ? 16 : 32;
    // How many whole entries the input holds: 6 bytes make 4 FAT12 entries, 3 FAT16 entries or 1
    // FAT32 entry, and that last type is then skipped.
    size_t Entries = Size * 8 / Bits;
    if (Entries < 3) continue;
    // Entries 0 and 1 stand for no cluster, hence the minus 2; the cap of 4096 bounds the work per
    // input.
    G.ClusterCount = uint32_t(Entries - 2 > 4096 ? 4096 : Entries - 2);
    FatTable Table;
    Table.Load(G, std::vector<uint8_t>(Data, Data + Size));
    std::vector<uint32_t> Chain;
    // The start values include 0, 1 and, on small tables, numbers past the last cluster, so
    // Chain's range checks are exercised too.
    for (uint32_t Cluster = 0; Cluster < G.ClusterCount + 4 && Cluster < 64; Cluster++) Table.Chain(Cluster, Chain);
    Table.FindFree(3, Chain);
  }
}

void Volume(const uint8_t *Data, size_t Size) {
  std::memset(mDisk.data(), 0, kDiskBytes);
  std::memcpy(mDisk.data(), Data, Size < kDiskBytes ? Size : kDiskBytes);
  mMedia = {};
  mMedia.MediaId = 1;
  mMedia.MediaPresent = TRUE;
  mMedia.BlockSize = 512;
  mMedia.LastBlock = kDiskBytes / 512 - 1;
  EFI_DISK_IO_PROTOCOL DiskIo = {EFI_DISK_IO_PROTOCOL_REVISION, DiskRead, DiskWrite};
  EFI_BLOCK_IO_PROTOCOL BlockIo = {EFI_BLOCK_IO_PROTOCOL_REVISION3, &mMedia, nullptr, nullptr, nullptr, Flush};
  // Declared after the two protocols it is mounted on, so it is destroyed before them.
  FatVolume V;
  if (V.Mount(&DiskIo, &BlockIo) != EFI_SUCCESS) return;
  // Every directory listed and every file read, within bounds.
  std::deque<FatNodeRef> Pending = {V.Root()};
  std::vector<uint8_t> Buffer(64 * 1024);
  // A damaged image can link a directory back to one of its parents, so the walk stops after 64
  // directories.
  for (int Visited = 0; !Pending.empty() && Visited < 64; Visited++) {
    FatNodeRef Directory = Pending.front();
    Pending.pop_front();
    const std::vector<uint8_t> *Bytes = nullptr;
    if (V.Listing(*Directory, Bytes) != EFI_SUCCESS) continue;
    for (const FatDirRecord &Record : ParseDirectory(Bytes->data(), Bytes->size())) {
      if (Record.IsDot() || Record.IsLabel()) continue;
      FatNodeRef Node = V.NodeFor(Directory, Record);
      if (Node->IsDirectory()) {
        Pending.push_back(Node);
      } else {
        // The size comes from the image and may be huge; the read is capped at the 64 KiB buffer.
        size_t Count = Node->Size() < Buffer.size() ? size_t(Node->Size()) : Buffer.size();
        V.ReadFile(*Node, 0, Count, Buffer.data());
      }
      FatDirRecord Found;
      V.Find(*Directory, Record.Name(), Found);
    }
  }
  std::u16string Label;
  V.Label(Label);
  // Changes on top of whatever the image holds.
  FatNodeRef Created;
  if (V.Create(V.Root(), u"Fuzzed File Name.txt", 0, Created) == EFI_SUCCESS) {
    V.WriteFile(Created, 0, 1500, Buffer.data());
    V.Resize(Created, 100);
    V.Rename(Created, V.Root(), u"Renamed.txt");
    V.Delete(Created);
  }
  FatNodeRef Directory;
  V.Create(V.Root(), u"dir", kAttrDirectory, Directory);
  V.SetLabel(u"FUZZ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FatGeometry Geometry;
  ParseBootSector(Data, Size, Size, Geometry);
  ParseDirectory(Data, Size);
  for (size_t Count : {1, 2, 21}) FindFreeSlots(Data, Size, Count);
  // Steps by 32-byte slots. The last name byte doubles as the case flags, so 11 bytes are enough
  // for each call.
  for (size_t At = 0; At + 11 <= Size && At < 1024; At += 32) ShortNameText(Data + At, Data[At + 10]);
  Tables(Data, Size);
  if (Size >= 512) Volume(Data, Size);
  return 0;
}
