// HII string packages built from a string table, the generated C++ files that carry them,
// and a reader that parses packages back (for tests and checks).
//
// The package data is what HiiPackagesAdd takes as one argument: a 32-bit length (counting
// itself) followed by the string packages, one per language, each holding its language's
// name as the string one above the table's highest id.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "tools/common/ToolSupport.h"
#include "tools/hii/StringTable.h"

namespace kapu::tools {

Bytes BuildStringPackages(const StringTable &Table);

// NAME.cpp: the constinit array NAME; NAME.h: its declaration and a constant per string id
// (plus NAMELanguageNameId).
std::string GenerateStringSource(const StringTable &Table, const std::string &Name, const std::string &HeaderName,
                                 const std::string &InputName);
std::string GenerateStringHeader(const StringTable &Table, const std::string &Name, const std::string &InputName);

struct ReadStringPackage {
  std::string Language;
  uint16_t LanguageNameId = 0;
  std::map<uint16_t, std::u16string> Strings;
};

struct ReadStringPackages {
  std::vector<ReadStringPackage> Packages;
  std::optional<std::u16string> Find(const std::string &Language, uint16_t Id) const;
};

// Parses the length-prefixed data produced by BuildStringPackages.
bool ReadStringPackageData(const uint8_t *Data, size_t Size, ReadStringPackages &Out, std::string &Error);

}  // namespace kapu::tools
