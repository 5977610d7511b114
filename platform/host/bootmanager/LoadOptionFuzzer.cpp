// Any bytes as a Boot#### variable: the reader refuses or reads within them, and what it reads
// writes back to the same bytes.
#include <cstdlib>
#include <cstring>

#include "platform/host/bootmanager/LoadOption.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  kapuhost::boot::LOAD_OPTION Option;
  std::string Why;
  if (kapuhost::boot::ParseLoadOption(Data, Size, Option, Why)) {
    const std::vector<uint8_t> Again = kapuhost::boot::SerializeLoadOption(Option);
    if (Again.size() != Size || std::memcmp(Again.data(), Data, Size) != 0) {
      std::abort();
    }
  }
  return 0;
}
