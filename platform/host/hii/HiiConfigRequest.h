// Multi-requests of the configuration-routing protocol: where each <ConfigRequest> starts, its
// header (GUID=..&NAME=..&PATH=..) decoded, and the header written back from its parts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Uefi/UefiBaseType.h"

namespace kapuhost {

// One request of a multi-request: Text[Start, Start + Length) from its "GUID=" up to the '&'
// before the next request's "GUID=" (or the end).
struct ConfigRequestSpan {
  size_t Start = 0;
  size_t Length = 0;
};

// The requests of Text in order; empty when Text does not start with "GUID=".
std::vector<ConfigRequestSpan> SplitConfigRequests(std::u16string_view Text);

struct ConfigHeader {
  uint8_t Guid[16] = {};      // the GUID's bytes as they lie in memory
  std::u16string Name;        // four hex digits per character
  std::vector<uint8_t> Path;  // the device path's bytes
  size_t Length = 0;          // characters of the header in the text
};

// Decodes the header at the start of Request. False when it is not "GUID=" 32 hex digits, "&NAME="
// a multiple of 4 hex digits, "&PATH=" an even count of hex digits, then the end or '&'.
bool ParseConfigHeader(std::u16string_view Request, ConfigHeader &Header);

// The header for a storage: lower-case hex, Name as four digits per character.
std::u16string ConfigHeaderText(const EFI_GUID &Guid, std::u16string_view Name, const uint8_t *Path, size_t PathSize);

}  // namespace kapuhost
