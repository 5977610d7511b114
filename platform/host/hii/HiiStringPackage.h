// String packages: parsing string blocks into (id, text) and writing them back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kapuhost {

struct StringPackage {
  std::string Language;       // as in the package ("en-US", possibly with ";secondary" languages)
  uint16_t LanguageName = 0;  // string id of the language's own name
  std::vector<uint8_t> LanguageWindow = std::vector<uint8_t>(32, 0);
  std::map<uint16_t, std::u16string> Strings;
  uint16_t LastId = 0;  // the highest id the blocks define or skip over
};

// Parses one string package (its package header included); false when malformed.
bool ParseStringPackage(const uint8_t *Package, size_t Size, StringPackage &Out);
// A string package of UCS-2 blocks (SKIP blocks for holes) ending with an END block.
std::vector<uint8_t> BuildStringPackage(const StringPackage &Package);

}  // namespace kapuhost
