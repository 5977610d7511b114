// Fuzzes the reading of a function image: its name (which must come back from its canonical
// form), its size, and the configuration reads and writes that follow, which stay inside the
// copy (all ones past the image, writes there dropped).
#include <cstdlib>
#include <string>

#include "platform/host/pci/PciInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  using namespace kapuhost::pci;
  if (Size < 12) return 0;
  FunctionAddress Address;
  if (ParseFunctionName(std::string(reinterpret_cast<const char *>(Data), 12), Address)) {
    FunctionAddress Again;
    if (!ParseFunctionName(FunctionName(Address), Again) || Again.Key() != Address.Key()) std::abort();
  }
  const uint8_t *Image = Data + 12;
  const size_t ImageSize = Size - 12;
  Functions().clear();
  std::string Error;
  const bool Added = AddFunction(Address, Image, ImageSize, "fuzz", Error);
  if (Added != (ImageSize == 64 || ImageSize == 256 || ImageSize == kConfigBytes)) std::abort();
  const uint64_t Base = Address.EcamOffset();
  for (size_t Offset = 0; Offset + 1 < ImageSize && Offset < 64; Offset += 2) {
    const uint64_t Register = (Image[Offset] | Image[Offset + 1] << 8) % kConfigBytes;
    const unsigned Bytes = 1u << (Image[Offset] % 4);
    ConfigWrite(Address.Segment, Base + Register, Bytes, 0x5A5A5A5A5A5A5A5Aull);
    const uint64_t Value = ConfigRead(Address.Segment, Base + Register, Bytes);
    if (Added && (Value & 0xFF) != (Register >= ImageSize ? 0xFF : 0x5A)) std::abort();
  }
  Functions().clear();
  return 0;
}
