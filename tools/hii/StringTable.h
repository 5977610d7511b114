// String tables for HII string packages: the readable source format and its parser.
//
//   # comment lines start with '#'
//   language en-US "English"          languages of the package, in package order, with the
//   language fr-FR "Francais"         name each is shown by
//   explicit-ids                      optional: every string must give its id
//   reserve-ids-to 0x031D             optional: ids up to this one belong to strings still to
//                                     come; the language name takes the id after them
//   string STR_HELLO                  next id (one above the previous string's)
//   string STR_USAGE = 0x0020         explicit id
//     en-US "Hello, %s!" CR LF        text per language; CR LF after the closing quote
//     fr-FR "Bonjour\t\"%s\"\r\n"     appends a line end; escapes \r \n \t \" \\ only
//
// Text is UTF-8 and must stay inside the basic multilingual plane (UCS-2). Ids start at 1.
// A string may leave out languages; those read as not found in that language's package.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kapu::tools {

struct StringLanguage {
  std::string Tag;      // "en-US"
  std::u16string Name;  // "English"
};

struct StringEntry {
  std::string Name;  // STR_HELLO
  uint16_t Id = 0;
  unsigned Line = 0;
  std::map<std::string, std::u16string> Text;  // by language tag
};

struct StringTable {
  std::vector<StringLanguage> Languages;
  std::vector<StringEntry> Strings;  // in source order
  uint16_t ReservedTo = 0;           // reserve-ids-to, else 0
  uint16_t MaxId() const;            // of the strings and the reserved range
};

// Errors read "SourceName:line: message".
bool ParseStringTable(const std::string &Text, const std::string &SourceName, StringTable &Out, std::string &Error);

}  // namespace kapu::tools
