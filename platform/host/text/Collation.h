// Unicode collation: case-insensitive compare and pattern match, case mapping, FAT 8.3 names.
#pragma once

#include <string>
#include <string_view>

namespace kapuhost {

int CollateNoCase(std::u16string_view A, std::u16string_view B);
// '*' any run, '?' one character, "[abc]" "[a-z]" a set; all without regard to case.
bool MetaMatchNoCase(std::u16string_view String, std::u16string_view Pattern);

}  // namespace kapuhost
