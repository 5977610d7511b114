// Widths and forms of the root bridge's, PCI I/O's and CPU I/O 2's accesses, which number them
// alike: 0-3 plain, 4-7 FIFO, 8-11 fill, in 1, 2, 4 and 8 bytes.
#include <cstring>

#include "platform/host/pci/PciInternal.h"

namespace kapuhost::pci {

bool ShapeOf(UINT32 Width, AccessShape &Shape) {
  if (Width >= 12) return false;
  Shape.Bytes = 1u << (Width % 4);
  Shape.AddressStays = Width / 4 == 1;
  Shape.BufferStays = Width / 4 == 2;
  return true;
}

uint64_t SpanOf(const AccessShape &Shape, UINTN Count) {
  if (Count == 0) return 0;
  return Shape.AddressStays ? Shape.Bytes : uint64_t(Count) * Shape.Bytes;
}

uint64_t LoadElement(const uint8_t *Element, unsigned Bytes) {
  uint64_t Value = 0;
  std::memcpy(&Value, Element, Bytes);
  return Value;
}

void StoreElement(uint8_t *Element, unsigned Bytes, uint64_t Value) { std::memcpy(Element, &Value, Bytes); }

}  // namespace kapuhost::pci
