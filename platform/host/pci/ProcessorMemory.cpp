// Processor memory behind CPU I/O 2 and the root bridge's Mem: the page arena (images' own
// memory, read and written in place) and the ECAM window (the configuration copy). Nothing else
// is reached, so a wild address is refused rather than followed into kapu-host's memory.
#include <cstring>

#include "platform/host/pci/HostPci.h"
#include "platform/host/pci/PciInternal.h"
#include "platform/host/services/HostServices.h"

namespace kapuhost::pci {
namespace {

bool Inside(uint64_t Address, uint64_t Span, uint64_t Base, uint64_t Size) {
  return Size != 0 && Address >= Base && Address - Base <= Size && Span <= Size - (Address - Base);
}

bool InEcam(uint64_t Address, uint64_t Span) { return Inside(Address, Span, PciEcamWindow().Base, kEcamBytes); }

bool InArena(uint64_t Address, uint64_t Span) {
  uint64_t Base = 0, Size = 0;
  PageArenaRange(&Base, &Size);
  return Inside(Address, Span, Base, Size);
}

}  // namespace

EFI_STATUS MemoryCovers(uint64_t Address, uint64_t Span) {
  return InEcam(Address, Span) || InArena(Address, Span) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

uint64_t MemoryRead(uint64_t Address, unsigned Bytes) {
  if (InEcam(Address, Bytes)) return ConfigRead(PciEcamWindow().Segment, Address - PciEcamWindow().Base, Bytes);
  uint64_t Value = 0;
  std::memcpy(&Value, reinterpret_cast<const void *>(Address), Bytes);
  return Value;
}

void MemoryWrite(uint64_t Address, unsigned Bytes, uint64_t Value) {
  if (InEcam(Address, Bytes)) {
    ConfigWrite(PciEcamWindow().Segment, Address - PciEcamWindow().Base, Bytes, Value);
    return;
  }
  std::memcpy(reinterpret_cast<void *>(Address), &Value, Bytes);
}

}  // namespace kapuhost::pci
