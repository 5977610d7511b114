// Load options (boot-manager private): the EFI_LOAD_OPTION of a Boot#### variable read into its
// parts with every length checked against the variable's size, and written back.
//
//   LOAD_OPTION Option;
//   std::string Why;
//   if (!ParseLoadOption(Data.data(), Data.size(), Option, Why)) { ... "Why" says what is wrong ... }
//   LoadImage(TRUE, Parent, AsPath(Option.FilePathList), ...);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Uefi/LoadOption.h"

namespace kapuhost::boot {

struct LOAD_OPTION {
  UINT32 Attributes = 0;
  std::u16string Description;         // without its NUL
  std::vector<uint8_t> FilePathList;  // FilePathListLength bytes; the first path ends inside it
  std::vector<uint8_t> OptionalData;  // the rest of the variable
  bool operator==(const LOAD_OPTION &) const = default;
};

// False with a reason when the bytes are no load option: shorter than the header, a description
// without its NUL, a file path list past the end, or a first path whose nodes are shorter than a
// node header, run past the list or never reach an end-of-path node.
bool ParseLoadOption(const uint8_t *Data, size_t Size, LOAD_OPTION &Option, std::string &Why);
std::vector<uint8_t> SerializeLoadOption(const LOAD_OPTION &Option);

// "Boot002A": the variable name of boot option Number.
std::u16string BootOptionName(UINT16 Number);

}  // namespace kapuhost::boot
