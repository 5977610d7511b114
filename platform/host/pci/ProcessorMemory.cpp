// Processor memory behind CPU I/O 2 and the root bridge's Mem: the page arena (images' own
// memory, read and written in place), the ECAM window (the configuration copy) and the --ram
// windows (their files). Nothing else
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
  return InEcam(Address, Span) || InArena(Address, Span) || InRamWindow(Address, Span) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS MemoryRead(uint64_t Address, unsigned Bytes, uint64_t &Value) {
  Value = 0;
  if (InEcam(Address, Bytes)) {
    Value = ConfigRead(PciEcamWindow().Segment, Address - PciEcamWindow().Base, Bytes);
    return EFI_SUCCESS;
  }
  if (InArena(Address, Bytes)) {
    std::memcpy(&Value, reinterpret_cast<const void *>(Address), Bytes);
    return EFI_SUCCESS;
  }
  return RamAccess(Address, Bytes, Value, false);
}

EFI_STATUS MemoryWrite(uint64_t Address, unsigned Bytes, uint64_t Value) {
  if (InEcam(Address, Bytes)) {
    ConfigWrite(PciEcamWindow().Segment, Address - PciEcamWindow().Base, Bytes, Value);
    return EFI_SUCCESS;
  }
  if (InArena(Address, Bytes)) {
    std::memcpy(reinterpret_cast<void *>(Address), &Value, Bytes);
    return EFI_SUCCESS;
  }
  return RamAccess(Address, Bytes, Value, true);
}

EFI_STATUS MemoryTransfer(const AccessShape &Shape, uint64_t Address, UINTN Count, VOID *Buffer, bool Write) {
  if (EFI_STATUS Status = MemoryCovers(Address, SpanOf(Shape, Count)); EFI_ERROR(Status)) return Status;
  EFI_STATUS Status = EFI_SUCCESS;
  EachElement(Shape, Address, Count, Buffer, [&](uint64_t At, uint8_t *Element) {
    if (EFI_ERROR(Status)) return;
    uint64_t Value = LoadElement(Element, Shape.Bytes);
    Status = Write ? MemoryWrite(At, Shape.Bytes, Value) : MemoryRead(At, Shape.Bytes, Value);
    if (!Write && !EFI_ERROR(Status)) StoreElement(Element, Shape.Bytes, Value);
  });
  return Status;
}

}  // namespace kapuhost::pci
