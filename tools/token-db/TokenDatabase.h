// Lays out the PEI and DXE database images of a parsed token manifest (the records of
// Guid/PcdDatabase.h) and writes the header of token numbers. Every rule the services rely on is
// checked here, and a broken one is refused with the manifest's file and line: the order of the
// tokens (non-ex before ex inside a phase, the DXE tokens after the PEI ones), fixed numbers,
// offsets a descriptor cannot address (1 MiB and more), a PEI database too large for its HOB,
// and a SKU whose values leave one of the two databases without a delta record.
//
//   kapu::tokens::Images Images;
//   if (!kapu::tokens::BuildImages(Manifest, Images, Error)) { ... }
//   WriteFileBytes("pei.db", Images.Pei, Error);
#pragma once

#include <string>
#include <vector>

#include "tools/token-db/TokenManifest.h"

namespace kapu::tokens {

struct NumberedToken {
  const Token *Token;
  uint32_t Number;  // system token number
};

struct Images {
  std::vector<uint8_t> Pei;
  std::vector<uint8_t> Dxe;
  std::vector<NumberedToken> Numbers;  // every token, in number order
  uint32_t PeiCount = 0;
  uint32_t DxeCount = 0;
};

bool BuildImages(const Manifest &Manifest, Images &Out, std::string &Error);

// The header of constexpr token numbers (namespace KapuToken), named after the manifest's file.
std::string GenerateTokenHeader(const Manifest &Manifest, const Images &Images);

}  // namespace kapu::tokens
