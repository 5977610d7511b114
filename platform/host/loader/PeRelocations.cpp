// Base relocations of a laid-out PE32+ image.
#include <cstring>

#include "platform/host/loader/HostLoader.h"
#include "platform/host/loader/PeFormat.h"

namespace kapuhost {
namespace {

// Bytes a relocation of Type changes; 0 for types this loader does not apply.
unsigned RelocationWidth(uint16_t Type) {
  switch (Type) {
    case pe::kRelocDir64:
      return 8;
    case pe::kRelocHighLow:
      return 4;
    case pe::kRelocHigh:
    case pe::kRelocLow:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

bool ApplyBaseRelocations(uint8_t *Image, uint32_t SizeOfImage, PeRange Relocations, uint64_t Delta,
                          std::string &Error) {
  if (static_cast<uint64_t>(Relocations.Rva) + Relocations.Size > SizeOfImage) {
    Error = "base relocation table lies outside the image";
    return false;
  }
  uint64_t Offset = 0;
  while (Offset < Relocations.Size) {
    pe::BaseRelocationBlock Block;
    if (Relocations.Size - Offset < sizeof(Block)) {
      Error = "base relocation block header is truncated";
      return false;
    }
    std::memcpy(&Block, Image + Relocations.Rva + Offset, sizeof(Block));
    if (Block.BlockSize < sizeof(Block) || Block.BlockSize > Relocations.Size - Offset || Block.BlockSize % 2 != 0) {
      Error = "base relocation block size " + std::to_string(Block.BlockSize) + " overruns the table";
      return false;
    }
    const uint8_t *Entries = Image + Relocations.Rva + Offset + sizeof(Block);
    const unsigned Count = (Block.BlockSize - sizeof(Block)) / 2;
    for (unsigned Index = 0; Index < Count; Index++) {
      uint16_t Entry;
      std::memcpy(&Entry, Entries + Index * 2, 2);
      const uint16_t Type = Entry >> 12;
      const uint64_t Target = uint64_t{Block.PageRva} + (Entry & 0xFFF);
      if (Type == pe::kRelocAbsolute) {
        continue;
      }
      const unsigned Width = RelocationWidth(Type);
      if (Width == 0) {
        Error = "base relocation type " + std::to_string(Type) + " is not supported";
        return false;
      }
      if (Target + Width > SizeOfImage) {
        Error = "base relocation target lies outside the image";
        return false;
      }
      if (Width == 8) {
        uint64_t Value;
        std::memcpy(&Value, Image + Target, 8);
        Value += Delta;
        std::memcpy(Image + Target, &Value, 8);
      } else if (Width == 4) {
        uint32_t Value;
        std::memcpy(&Value, Image + Target, 4);
        Value += static_cast<uint32_t>(Delta);
        std::memcpy(Image + Target, &Value, 4);
      } else {
        uint16_t Value;
        std::memcpy(&Value, Image + Target, 2);
        Value += static_cast<uint16_t>(Type == pe::kRelocHigh ? Delta >> 16 : Delta);
        std::memcpy(Image + Target, &Value, 2);
      }
    }
    Offset += Block.BlockSize;
  }
  return true;
}

}  // namespace kapuhost
