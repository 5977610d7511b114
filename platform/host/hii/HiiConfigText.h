// HII configuration strings (<ConfigHdr>&OFFSET=..&WIDTH=..&VALUE=..) to and from byte blocks,
// and the pick of one alternative configuration out of a response.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Uefi/UefiBaseType.h"

namespace kapuhost {

struct ConfigTextResult {
  EFI_STATUS Status = EFI_SUCCESS;
  size_t Progress = 0;   // index into the input where work stopped (its length on success)
  std::u16string Text;   // BlockToConfig / GetAltConfig output
  size_t BlockSize = 0;  // ConfigToBlock: bytes the response needs
};

// Fills in VALUE for every OFFSET/WIDTH pair of a request from Block.
ConfigTextResult BlockToConfigText(std::u16string_view Request, const uint8_t *Block, size_t BlockSize);
// Stores every OFFSET/WIDTH/VALUE triple of a response into Block (BlockCapacity bytes; Block may be
// nullptr to ask for the size).
ConfigTextResult ConfigTextToBlock(std::u16string_view Response, uint8_t *Block, size_t BlockCapacity);
// The configuration for (Guid, Name, DevicePath) in Response, default (AltCfgId nullptr) or one
// alternative; each selector that is nullptr matches any value.
ConfigTextResult AltConfigText(std::u16string_view Response, const EFI_GUID *Guid, const char16_t *Name,
                               const uint8_t *DevicePath, size_t DevicePathSize, const uint16_t *AltCfgId);

}  // namespace kapuhost
