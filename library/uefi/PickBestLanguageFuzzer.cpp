// Language lists from variables and package lists: whatever the bytes, the pick is one whole
// entry of the supported list, read without running past either string.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "library/uefi/UefiLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  testsupport::ResetAll();
  BOOLEAN Iso639 = (Data[0] & 1) != 0;
  // The rest splits at zero bytes: the supported list, then up to three requests.
  std::string Text((const char *)Data + 1, Size - 1);
  std::string Parts[4];
  size_t Start = 0;
  for (int Index = 0; Index < 4 && Start <= Text.size(); Index++) {
    size_t End = Text.find('\0', Start);
    Parts[Index] = Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
    Start = End == std::string::npos ? Text.size() + 1 : End + 1;
  }
  CHAR8 *Best =
      PickBestLanguage(Parts[0].c_str(), Iso639, Parts[1].c_str(), Parts[2].c_str(), Parts[3].c_str(), nullptr);
  if (Best != nullptr) {
    size_t Length = std::strlen(Best);
    if (Length == 0 || Parts[0].find(Best) == std::string::npos || (Iso639 && Length > 3) ||
        (!Iso639 && std::strchr(Best, ';') != nullptr)) {
      std::abort();
    }
    PoolFree(Best);
  }
  if (!testsupport::AssertReports().empty()) {
    std::abort();
  }
  return 0;
}
