// Host tests of the foundation: volumes built in memory, a simulated IDT, temporary RAM, and a
// record brought up through the foundation's own first entry.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Foundation.h"

namespace foundationtest {

using Bytes = std::vector<uint8_t>;

EFI_GUID MakeGuid(uint32_t Tag);

// One section: header + data (large when Large is set).
Bytes Section(uint8_t Type, const Bytes &Data, bool Large = false);
Bytes Sections(std::initializer_list<Bytes> Parts);  // each aligned to 4
// A depex section from op-code bytes.
Bytes DepexSection(const Bytes &OpCodes);
Bytes PushGuid(const EFI_GUID &Guid);

struct FileSpec {
  EFI_GUID Name{};
  uint8_t Type = EFI_FV_FILETYPE_PEIM;
  Bytes Body;                           // sections
  uint8_t State = EFI_FILE_DATA_VALID;  // highest state bit (data valid)
  bool DataChecksum = false;
  bool BadHeaderChecksum = false;
  int64_t SizeOverride = -1;  // writes this size into the header instead of the real one
};

struct VolumeSpec {
  std::vector<FileSpec> Files;
  uint64_t Length = 0x4000;
  bool Ffs3 = false;
  uint32_t Attributes = EFI_FVB2_MEMORY_MAPPED;
};

Bytes BuildVolume(const VolumeSpec &Spec);
// Byte offset of the Index-th file header in a volume built by BuildVolume.
size_t FileOffset(const Bytes &Volume, size_t Index);

// Memory that stays put for a test: 8-byte aligned (page aligned when asked).
struct Arena {
  explicit Arena(size_t Size, size_t Alignment = 4096);
  ~Arena();
  uint8_t *Data;
  size_t Size;
};

// A foundation record brought up over a volume, with temporary RAM and an IDT of its own.
class Foundation {
 public:
  explicit Foundation(const Bytes &BootVolume, const EFI_PEI_PPI_DESCRIPTOR *SecPpis = nullptr,
                      size_t HeapSize = 0x10000);
  ~Foundation();
  FOUNDATION_INSTANCE Record;
  const EFI_PEI_SERVICES **Services() { return ServicesOf(&Record); }
  uint8_t *Volume() { return mVolume.Data; }
  EFI_SEC_PEI_HAND_OFF HandOff{};
  bool Started = false;

 private:
  Arena mVolume;
  Arena mHeap;
  Arena mStack;
  uint8_t mIdt[8 + 256]{};
};

// Installs a PPI with GUID and interface (descriptor kept alive by the caller).
EFI_PEI_PPI_DESCRIPTOR Descriptor(const EFI_GUID *Guid, VOID *Ppi, bool Last = true);

}  // namespace foundationtest
