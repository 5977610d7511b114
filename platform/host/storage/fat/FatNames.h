// Internal: 8.3 short names (their text, the lower-case flags, basis names with numeric tails),
// the long-name checksum, long-name and label rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kapuhost::fat {

// The name a short entry shows: base and extension without their padding, lower case where the
// case flags say so, a first byte 0x05 as 0xE5, bytes above 0x7F read as code page 850.
std::u16string ShortNameText(const uint8_t Name[11], uint8_t CaseFlags);
// The same into a buffer (no allocation); its length.
size_t ShortNameChars(const uint8_t Name[11], uint8_t CaseFlags, char16_t Out[12]);
uint8_t ShortNameChecksum(const uint8_t Name[11]);

// True when Name can be kept as an 8.3 entry alone: valid characters, at most 8 + 3 of them, and
// each part in one case. Fills the padded upper-case name and the case flags.
bool FitsShortName(std::u16string_view Name, uint8_t Short[11], uint8_t &CaseFlags);
// The basis short name of a long name (upper case, blanks and leading dots dropped, other
// characters a short name cannot hold as '_'). Exact is true when it stands for the long name
// with only its case changed, so no numeric tail is needed.
void BasisName(std::u16string_view Name, uint8_t Short[11], bool &Exact);
// Basis with the tail "~N" at the end of its base (the base cut to make room).
void WithNumericTail(const uint8_t Basis[11], uint32_t N, uint8_t Short[11]);

// A name to store: trailing dots and blanks dropped. False for a name a directory cannot hold
// (empty, over 255 characters, control characters, "*?<>:|\"/\\", or only dots and blanks).
bool CleanLongName(std::u16string_view Name, std::u16string &Clean);

// A volume label (at most 11 characters that a short name may hold, or blanks), upper case and
// blank padded. False when it cannot be a label.
bool LabelFromText(std::u16string_view Text, uint8_t Label[11]);
// The label's text without its trailing blanks ("" for none or "NO NAME").
std::u16string LabelText(const uint8_t Label[11]);

}  // namespace kapuhost::fat
