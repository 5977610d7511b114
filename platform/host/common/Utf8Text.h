// UTF-8 <-> UTF-16 for host-side text: file names, device-path text, the terminal.
//   std::string Name = kapuhost::Utf16ToUtf8(u"caf\u00e9");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kapuhost {

// UTF-8 <-> UTF-16 for host-side text (unpaired surrogates become U+FFFD).
std::string Utf16ToUtf8(std::u16string_view Text);
std::u16string Utf8ToUtf16(std::string_view Text);
void AppendUtf8(std::string &Out, uint32_t CodePoint);

}  // namespace kapuhost
