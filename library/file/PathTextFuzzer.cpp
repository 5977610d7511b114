// Path text from the command line: collapse, cut and prepend never read or write out of
// bounds, never lengthen a path and never assert on a well-formed string.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "library/file/FileLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/testing/TestSupport.h"

namespace {

// A small alphabet, so separators, dots and volume names meet often.
std::u16string PathFrom(const uint8_t *Data, size_t Size) {
  static const char16_t Alphabet[] = u"\\/.:ab";
  std::u16string Path;
  for (size_t Index = 0; Index < Size; Index++) {
    Path.push_back(Alphabet[Data[Index] % 6]);
  }
  return Path;
}

void Check(bool Condition) {
  if (!Condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  testsupport::ResetAll();
  std::u16string Original = PathFrom(Data, Size);

  std::u16string Path = Original;
  PathCollapseDots(Path.data());
  UINTN Collapsed = StrLen(Path.c_str());
  Check(Collapsed <= Original.size());
  Check(std::u16string(Path.c_str()).find(u'/') == std::u16string::npos);

  BOOLEAN Cut = PathDropLastItem(Path.data());
  Check(Cut ? StrLen(Path.c_str()) < Collapsed : StrLen(Path.c_str()) == Collapsed);

  size_t Half = Original.size() / 2;
  CHAR16 *Built = nullptr;
  UINTN BuiltSize = 0;
  std::u16string Tail = Original.substr(Half), Head = Original.substr(0, Half);
  PrependStringGrow(&Built, &BuiltSize, Tail.c_str());
  PrependStringGrow(&Built, &BuiltSize, Head.c_str());
  Check(Built != nullptr && std::u16string(Built) == Original && BuiltSize >= StrSize(Built));
  PoolFree(Built);

  Check(testsupport::AssertReports().empty());
  return 0;
}
