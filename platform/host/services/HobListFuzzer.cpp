// Feeds arbitrary bytes to the HOB-list check: it must refuse or accept, never read outside the
// input, and whatever it accepts must walk from a hand-off HOB to an end HOB at the last byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Pi/PiHob.h"
#include "platform/host/services/HostServices.h"

namespace {

void CheckOne(const uint8_t *Data, size_t Size) {
  std::string Error;
  if (!kapuhost::CheckHobList(Data, Size, Error)) {
    if (Error.find("at offset 0x") == std::string::npos) {
      std::abort();
    }
    return;
  }
  EFI_HOB_GENERIC_HEADER Header;
  std::memcpy(&Header, Data, sizeof(Header));
  if (Header.HobType != EFI_HOB_TYPE_HANDOFF) {
    std::abort();
  }
  size_t Offset = 0;
  for (;;) {
    std::memcpy(&Header, Data + Offset, sizeof(Header));
    Offset += Header.HobLength;
    if (Header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      break;
    }
  }
  if (Offset != Size) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // The input on its own (in a buffer of exactly its size, so any overread is caught), then
  // behind a well-formed hand-off HOB so that the HOBs after it get walked.
  std::vector<uint8_t> Exact(Data, Data + Size);
  CheckOne(Exact.data(), Exact.size());
  EFI_HOB_HANDOFF_INFO_TABLE Handoff{};
  Handoff.Header = {EFI_HOB_TYPE_HANDOFF, sizeof(Handoff), 0};
  std::vector<uint8_t> Framed(reinterpret_cast<uint8_t *>(&Handoff), reinterpret_cast<uint8_t *>(&Handoff + 1));
  Framed.insert(Framed.end(), Data, Data + Size);
  CheckOne(Framed.data(), Framed.size());
  return 0;
}
