// EFI_LOAD_OPTION records: read field by field from a byte string that may be anything (the
// variable store is a user file), written in the same layout.
#include "platform/host/bootmanager/LoadOption.h"

#include <cstring>

#include "Protocol/DevicePath.h"

namespace kapuhost::boot {
namespace {

// Turns the bytes of a boot option variable into a LOAD_OPTION and back. The layout is a fixed
// header, a NUL-ended UTF-16 description, a file path list as long as the header says, and the
// rest as optional data. ParseLoadOption walks it with one offset, compares the bytes left with
// what it needs before each read, and has FirstPathEnds check the list before copying it.
// SerializeLoadOption writes the parts in the same order.
constexpr size_t kHeaderSize = sizeof(EFI_LOAD_OPTION_HEADER);
constexpr size_t kNodeHeaderSize = sizeof(EFI_DEVICE_PATH_PROTOCOL);

// The first path of the list: nodes of at least a header each, inside the list, up to an end of
// the entire path.
bool FirstPathEnds(const uint8_t *List, size_t Size, std::string &Why) {
  size_t At = 0;
  // The subtraction cannot wrap, because each Length added to At was first checked against Size -
  // At.
  while (Size - At >= kNodeHeaderSize) {
    const uint8_t Type = List[At], SubType = List[At + 1];
    const size_t Length = List[At + 2] | (List[At + 3] << 8);
    // The lower bound also keeps the walk moving: a length of zero would leave At on the same node
    // forever.
    if (Length < kNodeHeaderSize || Length > Size - At) {
      Why =
          "device path node at +" + std::to_string(At) + " of the file path list has length " + std::to_string(Length);
      return false;
    }
    if (Type == END_DEVICE_PATH_TYPE && SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return true;
    }
    At += Length;
  }
  Why = "the file path list has no end-of-path node";
  return false;
}

}  // namespace

bool ParseLoadOption(const uint8_t *Data, size_t Size, LOAD_OPTION &Option, std::string &Why) {
  Option = LOAD_OPTION{};
  if (Data == nullptr || Size < kHeaderSize) {
    Why = "shorter than a load option's header";
    return false;
  }
  EFI_LOAD_OPTION_HEADER Header;
  // Copied rather than cast, since Data may have any alignment.
  std::memcpy(&Header, Data, kHeaderSize);
  size_t At = kHeaderSize;
  for (;;) {
    // A single byte left over is refused here too, as half a character.
    if (Size - At < sizeof(CHAR16)) {
      Why = "the description has no end";
      return false;
    }
    const CHAR16 Character = static_cast<CHAR16>(Data[At] | (Data[At + 1] << 8));
    At += sizeof(CHAR16);
    if (Character == 0) {
      break;
    }
    Option.Description.push_back(Character);
  }
  // At is at most Size here, so comparing with the remainder avoids an overflowing At + length.
  if (Header.FilePathListLength > Size - At) {
    Why = "the file path list (" + std::to_string(Header.FilePathListLength) + " bytes) runs past the option";
    return false;
  }
  if (!FirstPathEnds(Data + At, Header.FilePathListLength, Why)) {
    return false;
  }
  // Description is already filled when a later check refuses, so Option is complete only on a true
  // return.
  Option.Attributes = Header.Attributes;
  Option.FilePathList.assign(Data + At, Data + At + Header.FilePathListLength);
  At += Header.FilePathListLength;
  Option.OptionalData.assign(Data + At, Data + Size);
  return true;
}

std::vector<uint8_t> SerializeLoadOption(const LOAD_OPTION &Option) {
  std::vector<uint8_t> Bytes(kHeaderSize);
  const EFI_LOAD_OPTION_HEADER Header{Option.Attributes, static_cast<UINT16>(Option.FilePathList.size())};
  std::memcpy(Bytes.data(), &Header, kHeaderSize);
  for (CHAR16 Character : Option.Description) {
    Bytes.push_back(static_cast<uint8_t>(Character));
    Bytes.push_back(static_cast<uint8_t>(Character >> 8));
  }
  Bytes.push_back(0);
  Bytes.push_back(0);
  Bytes.insert(Bytes.end(), Option.FilePathList.begin(), Option.FilePathList.end());
  Bytes.insert(Bytes.end(), Option.OptionalData.begin(), Option.OptionalData.end());
  return Bytes;
}

std::u16string BootOptionName(UINT16 Number) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string Name = u"Boot";
  // Takes the highest digit first and keeps leading zeros: 0x2A gives 0, 0, 2, A.
  for (int Shift = 12; Shift >= 0; Shift -= 4) {
    Name.push_back(kDigits[(Number >> Shift) & 0xF]);
  }
  return Name;
}

}  // namespace kapuhost::boot
