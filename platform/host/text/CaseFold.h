// Upper/lower case of UTF-16 characters for the scripts a firmware console shows (ASCII,
// Latin-1, Latin Extended-A, Greek, Cyrillic); shared by collation and the folder file system.
#pragma once

#include <string>
#include <string_view>

namespace kapuhost {

char16_t CharToUpper(char16_t C);
char16_t CharToLower(char16_t C);
std::u16string ToUpper16(std::u16string_view Text);
bool EqualNoCase16(std::u16string_view A, std::u16string_view B);

}  // namespace kapuhost
