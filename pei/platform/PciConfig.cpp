// PCI configuration space through ports 0xCF8/0xCFC, with interrupts off around each access and
// the address port restored after it.
#include "library/cpu/CpuLib.h"
#include "pei/platform/Board.h"

namespace {

#if KAPU_HOST_BUILD
// Reaches configuration registers by writing an address to port 0xCF8 and moving the data through
// 0xCFC. Begin and End bracket the access: both ports share one selected address, which an
// interrupt handler could change in between. A host build stubs out the interrupt steps.
BOOLEAN SaveAndDisableInterrupts() { return FALSE; }
VOID RestoreInterrupts(BOOLEAN) {}
#else
BOOLEAN SaveAndDisableInterrupts() {
  UINT64 Flags;
  __asm__ __volatile__("pushfq; popq %0; cli" : "=r"(Flags) : : "memory");
  // Bit 9 is the interrupt flag as it was before cli, so End leaves interrupts off for a caller
  // that had them off.
  return (Flags & 0x200) != 0;
}
VOID RestoreInterrupts(BOOLEAN On) {
  if (On) __asm__ __volatile__("sti" : : : "memory");
}
#endif

// Moves bus, device and function down by four bits: 0xF8044 becomes 0x8000F844.
UINT32 PortAddress(UINT32 Address) { return 0x80000000u | ((Address >> 4) & 0xFFFF00u) | (Address & 0xFC); }

struct ACCESS {
  BOOLEAN Interrupts;
  UINT32 Saved;
};

ACCESS Begin(UINT32 Address) {
  // Braced initializers run left to right, so interrupts are off before the port is saved.
  ACCESS Access = {SaveAndDisableInterrupts(), IoRead32(0xCF8)};
  IoWrite32(0xCF8, PortAddress(Address));
  return Access;
}

VOID End(const ACCESS &Access) {
  IoWrite32(0xCF8, Access.Saved);
  RestoreInterrupts(Access.Interrupts);
}

}  // namespace

extern "C" {

UINT8 PciCfgRead8(UINT32 Address) {
  ACCESS Access = Begin(Address);
  // The low two address bits pick the byte within the selected dword.
  const UINT8 Value = IoRead8(static_cast<UINT16>(0xCFC + (Address & 3)));
  End(Access);
  return Value;
}

UINT16 PciCfgRead16(UINT32 Address) {
  ACCESS Access = Begin(Address);
  const UINT16 Value = IoRead16(static_cast<UINT16>(0xCFC + (Address & 2)));
  End(Access);
  return Value;
}

UINT32 PciCfgRead32(UINT32 Address) {
  ACCESS Access = Begin(Address);
  const UINT32 Value = IoRead32(0xCFC);
  End(Access);
  return Value;
}

VOID PciCfgWrite32(UINT32 Address, UINT32 Value) {
  ACCESS Access = Begin(Address);
  IoWrite32(0xCFC, Value);
  End(Access);
}

VOID PciCfgOr8(UINT32 Address, UINT8 Bits) {
  ACCESS Access = Begin(Address);
  const UINT16 Port = static_cast<UINT16>(0xCFC + (Address & 3));
  IoWrite8(Port, static_cast<UINT8>(IoRead8(Port) | Bits));
  End(Access);
}

VOID PciCfgAndThenOr32(UINT32 Address, UINT32 AndMask, UINT32 OrValue) {
  ACCESS Access = Begin(Address);
  IoWrite32(0xCFC, (IoRead32(0xCFC) & AndMask) | OrValue);
  End(Access);
}

}  // extern "C"
