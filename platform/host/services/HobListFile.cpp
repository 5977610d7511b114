// A HOB list from a file (--hob-list): read with a size limit and walked before anything trusts
// it. The bytes are used as they are; the addresses inside stay those of the machine that wrote it.
#include <cstring>
#include <fstream>

#include "Pi/PiHob.h"
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost {

// Loads a HOB list from a file and walks it HOB by HOB, so that a list with a bad length or order
// is refused with the offset of the fault. ReadHobListFile fills Contents, hands it to
// CheckHobList and puts the path in front of that message. The walk keeps Offset at or below Size,
// so Size - Offset cannot wrap, and a length of at least 8 moves it on each round.
bool CheckHobList(const uint8_t *Data, size_t Size, std::string &Error) {
  auto Refuse = [&Error](size_t Offset, const std::string &What) {
    Error = "HOB list: " + What + " at offset " + internal::HexText(Offset);
    return false;
  };
  size_t Offset = 0;
  while (true) {
    if (Size == Offset) {
      return Refuse(Offset, "no end HOB");
    }
    if (Size - Offset < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return Refuse(Offset, "a HOB header cut off");
    }
    EFI_HOB_GENERIC_HEADER Header;
    // Copied out because Data need not be aligned for the header's fields.
    std::memcpy(&Header, Data + Offset, sizeof(Header));
    if (Header.HobLength < sizeof(EFI_HOB_GENERIC_HEADER) || Header.HobLength % 8 != 0) {
      return Refuse(Offset, "a HOB length of " + std::to_string(Header.HobLength) + " (not a multiple of 8 from 8)");
    }
    if (Header.HobLength > Size - Offset) {
      return Refuse(Offset, "a HOB running past the end of the file");
    }
    if (Offset == 0 &&
        (Header.HobType != EFI_HOB_TYPE_HANDOFF || Header.HobLength < sizeof(EFI_HOB_HANDOFF_INFO_TABLE))) {
      return Refuse(Offset, "no hand-off HOB");
    }
    if (Offset != 0 && Header.HobType == EFI_HOB_TYPE_HANDOFF) {
      return Refuse(Offset, "a second hand-off HOB");
    }
    Offset += Header.HobLength;
    // Offset is already past the end HOB here, so trailing bytes are reported at the first of
    // them: 0x40 for an end HOB at 0x38.
    if (Header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      if (Offset != Size) {
        return Refuse(Offset, "bytes after the end HOB");
      }
      return true;
    }
  }
}

bool ReadHobListFile(const std::string &Path, std::vector<uint8_t> &Contents, std::string &Error) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    Error = "cannot read the HOB list " + Path;
    return false;
  }
  // One byte above the limit is enough to tell a file that is too large from one that just fits.
  Contents.resize(kMaxHobListFileBytes + 1);
  File.read(reinterpret_cast<char *>(Contents.data()), static_cast<std::streamsize>(Contents.size()));
  if (File.bad()) {
    Error = "cannot read the HOB list " + Path;
    return false;
  }
  Contents.resize(static_cast<size_t>(File.gcount()));
  if (Contents.size() > kMaxHobListFileBytes) {
    Error = "HOB list " + Path + " is larger than " + std::to_string(kMaxHobListFileBytes) + " bytes";
    return false;
  }
  if (!CheckHobList(Contents.data(), Contents.size(), Error)) {
    Error = Path + ": " + Error;
    return false;
  }
  return true;
}

}  // namespace kapuhost
