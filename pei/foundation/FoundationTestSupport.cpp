/*
 * Builds firmware volumes as byte vectors and starts a foundation over them for host tests. The
 * section helpers produce the bytes of a file body, BuildVolume wraps such bodies in file and
 * volume headers with matching checksums, and Foundation copies the result into an arena. Its
 * constructor then sets the IDTR, fills the hand-off and runs FoundationFirstEntry, in that order.
 * The IDTR is shared by the whole process, so the destructor clears it again.
 */
#include "FoundationTestSupport.h"

#include <cstdlib>

#include "library/pei/PeiLib.h"

namespace foundationtest {

EFI_GUID MakeGuid(uint32_t Tag) { return {Tag, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, uint8_t(Tag)}}; }

// Stores the low byte first and drops bits 24 and up: 0x123456 becomes 56 34 12.
static void Put24(uint8_t *Out, uint32_t Value) {
  Out[0] = uint8_t(Value);
  Out[1] = uint8_t(Value >> 8);
  Out[2] = uint8_t(Value >> 16);
}

Bytes Section(uint8_t Type, const Bytes &Data, bool Large) {
  Bytes Out(Large ? 8 : 4);
  // The stored size counts the header too: ten data bytes give 14 in a small section and 18 in a
  // large one.
  uint32_t Size = uint32_t(Data.size() + Out.size());
  if (Large) {
    // All ones in the 24-bit field mark the large form, whose real size follows as 32 bits at
    // offset 4.
    Put24(Out.data(), 0xFFFFFF);
    std::memcpy(&Out[4], &Size, 4);
  } else {
    Put24(Out.data(), Size);
  }
  Out[3] = Type;
  Out.insert(Out.end(), Data.begin(), Data.end());
  return Out;
}

Bytes Sections(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) {
    // Padding goes in front of a part, so the last one gets no tail: parts of 5 and 6 bytes give 5
    // + 3 + 6 = 14.
    while (Out.size() % 4 != 0) {
      Out.push_back(0);
    }
    Out.insert(Out.end(), Part.begin(), Part.end());
  }
  return Out;
}

// Yields 17 bytes, the op-code and the raw GUID; the caller appends whatever ends the expression.
Bytes PushGuid(const EFI_GUID &Guid) {
  Bytes Out{0x02};
  const auto *Raw = reinterpret_cast<const uint8_t *>(&Guid);
  Out.insert(Out.end(), Raw, Raw + 16);
  return Out;
}

Bytes DepexSection(const Bytes &OpCodes) { return Section(EFI_SECTION_PEI_DEPEX, OpCodes); }

Bytes BuildVolume(const VolumeSpec &Spec) {
  // 0xFF is the erased state under the erase polarity set below, so space behind the last file
  // reads as free.
  Bytes Volume(Spec.Length, 0xFF);
  auto *Header = reinterpret_cast<EFI_FIRMWARE_VOLUME_HEADER *>(Volume.data());
  // 0x48 covers the fixed header, one block map entry and the zero entry that ends the map, which
  // this clearing supplies.
  std::memset(Header, 0, 0x48);
  Header->FileSystemGuid = Spec.Ffs3 ? gEfiFirmwareFileSystem3Guid : gEfiFirmwareFileSystem2Guid;
  Header->FvLength = Spec.Length;
  Header->Signature = EFI_FVH_SIGNATURE;
  Header->Attributes = Spec.Attributes | EFI_FVB2_ERASE_POLARITY;
  Header->HeaderLength = 0x48;
  Header->Revision = EFI_FVH_REVISION;
  Header->BlockMap[0] = {uint32_t(Spec.Length / 0x1000), 0x1000};
  size_t Offset = 0x48;
  for (const FileSpec &File : Spec.Files) {
    bool Large = File.Body.size() + 24 > 0xFFFFFF;
    size_t HeaderSize = Large ? 32 : 24;
    size_t Size = HeaderSize + File.Body.size();
    auto *Ffs = reinterpret_cast<EFI_FFS_FILE_HEADER *>(&Volume[Offset]);
    std::memset(Ffs, 0, HeaderSize);
    Ffs->Name = File.Name;
    Ffs->Type = File.Type;
    Ffs->Attributes = File.DataChecksum ? FFS_ATTRIB_CHECKSUM : 0;
    uint64_t Written = File.SizeOverride >= 0 ? uint64_t(File.SizeOverride) : Size;
    Put24(Ffs->Size, uint32_t(Written));
    if (!File.Body.empty()) {
      std::memcpy(&Volume[Offset + HeaderSize], File.Body.data(), File.Body.size());
    }
    // Summed while the state and both checksum bytes are still zero, as the header checksum rule
    // wants. A sum of 0x35 stores 0xCB, or 0xCC when a bad checksum is requested.
    uint8_t Sum = 0;
    for (size_t Index = 0; Index < HeaderSize; Index++) {
      Sum = uint8_t(Sum + Volume[Offset + Index]);
    }
    Ffs->IntegrityCheck.Checksum.Header = uint8_t(-Sum + (File.BadHeaderChecksum ? 1 : 0));
    if (File.DataChecksum) {
      uint8_t DataSum = 0;
      for (uint8_t Byte : File.Body) {
        DataSum = uint8_t(DataSum + Byte);
      }
      Ffs->IntegrityCheck.Checksum.File = uint8_t(-DataSum);
    } else {
      Ffs->IntegrityCheck.Checksum.File = FFS_FIXED_CHECKSUM;
    }
    // Erase polarity 1: states are stored inverted; all lower state bits are set as well.
    uint8_t State = uint8_t(File.State | (File.State - 1));
    // EFI_FILE_DATA_VALID is 0x04, which widens to 0x07 and is stored as 0xF8.
    Ffs->State = uint8_t(~State);
    // Advances by the real size rounded up to 8, so 29 bytes take 32, and a SizeOverride does not
    // move the next file.
    Offset += (Size + 7) & ~size_t(7);
  }
  uint16_t Sum = 0;
  for (size_t Index = 0; Index < 0x48; Index += 2) {
    Sum = uint16_t(Sum + (Volume[Index] | (Volume[Index + 1] << 8)));
  }
  // Makes the header's 16-bit words add up to zero; the field itself was still zero during the
  // sum.
  Header->Checksum = uint16_t(-Sum);
  return Volume;
}

// Walks by the sizes stored in the headers, so the files before Index must carry their real size.
size_t FileOffset(const Bytes &Volume, size_t Index) {
  size_t Offset = 0x48;
  for (size_t Current = 0; Current < Index; Current++) {
    const auto *Ffs = reinterpret_cast<const EFI_FFS_FILE_HEADER *>(&Volume[Offset]);
    size_t Size = Ffs->Size[0] | (Ffs->Size[1] << 8) | (Ffs->Size[2] << 16);
    Offset += (Size + 7) & ~size_t(7);
  }
  return Offset;
}

Arena::Arena(size_t Size, size_t Alignment)
    : Data(static_cast<uint8_t *>(std::aligned_alloc(Alignment, (Size + Alignment - 1) / Alignment * Alignment))),
      Size(Size) {
  // aligned_alloc needs a multiple of the alignment, so 0x1001 bytes reserve 0x2000, while Size
  // keeps the requested figure.
  std::memset(Data, 0, Size);
}

Arena::~Arena() { std::free(Data); }

Foundation::Foundation(const Bytes &BootVolume, const EFI_PEI_PPI_DESCRIPTOR *SecPpis, size_t HeapSize)
    : mVolume(BootVolume.size()), mHeap(HeapSize), mStack(0x1000) {
  std::memcpy(mVolume.Data, BootVolume.data(), BootVolume.size());
  // The limit is the last valid offset, hence 255 for 256 bytes. The eight bytes in front of the
  // base are where PEI keeps its services pointer on x64.
  IA32_DESCRIPTOR Idtr = {255, reinterpret_cast<UINTN>(mIdt + 8)};
  WriteIdtr(&Idtr);
  HandOff.DataSize = sizeof(HandOff);
  HandOff.BootFirmwareVolumeBase = mVolume.Data;
  HandOff.BootFirmwareVolumeSize = BootVolume.size();
  HandOff.TemporaryRamBase = mStack.Data;
  HandOff.TemporaryRamSize = HeapSize + mStack.Size;
  HandOff.PeiTemporaryRamBase = mHeap.Data;
  HandOff.PeiTemporaryRamSize = HeapSize;
  HandOff.StackBase = mStack.Data;
  HandOff.StackSize = mStack.Size;
  Started = FoundationFirstEntry(&Record, &HandOff, SecPpis);
}

Foundation::~Foundation() {
  IA32_DESCRIPTOR Idtr = {0, 0};
  WriteIdtr(&Idtr);
}

EFI_PEI_PPI_DESCRIPTOR Descriptor(const EFI_GUID *Guid, VOID *Ppi, bool Last) {
  return {EFI_PEI_PPI_DESCRIPTOR_PPI | (Last ? EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST : 0u), Guid, Ppi};
}

}  // namespace foundationtest
