// PCI configuration space through ports 0xCF8/0xCFC. Each access runs with interrupts off and puts
// the old address-port value back.
#include "library/cpu/CpuLib.h"
#include "library/pei-cpu/PeiCpuLib.h"

namespace {

constexpr UINT16 kAddressPort = 0xCF8;
constexpr UINT16 kDataPort = 0xCFC;

UINT32 PortAddress(UINTN Address) {
  // Bit 31 enables the configuration cycle. The shift by 4 moves bus, device and function to bits
  // 23:8, and the register is cut to its dword. Device 0x1F, register 0x44 is address 0xF8044 and
  // gives 0x8000F844. Register bits 11:8 are dropped, so the reach is the first 256 bytes of a
  // function.
  return 0x80000000u | static_cast<UINT32>((Address >> 4) & 0xFFFF00) | static_cast<UINT32>(Address & 0xFC);
}

// Run makes the data-port access while the address is selected. Its result is stored and returned,
// so it cannot be void; the write functions return a dummy 0.
template <typename Access>
auto WithAddress(UINTN Address, Access Run) {
  // The address port is shared: a handler that used it between the address and data accesses would
  // send the data access to another register.
  BOOLEAN Interrupts = SaveAndClearInterruptFlag();
  UINT32 Saved = IoRead32(kAddressPort);
  IoWrite32(kAddressPort, PortAddress(Address));
  auto Result = Run();
  // The old address goes back before interrupts can come on again, so an interrupted user of the
  // port finds its own value.
  IoWrite32(kAddressPort, Saved);
  RestoreInterruptFlag(Interrupts);
  return Result;
}

}  // namespace

extern "C" {

UINT8 PciCfgRead8(UINTN Address) {
  // The low two address bits pick the byte within the dword: register 0x45 is read at port 0xCFD.
  return WithAddress(Address, [&] { return IoRead8(static_cast<UINT16>(kDataPort + (Address & 3))); });
}
UINT16 PciCfgRead16(UINTN Address) {
  // Only bit 1 counts, so an odd address is rounded down to its 16-bit word.
  return WithAddress(Address, [&] { return IoRead16(static_cast<UINT16>(kDataPort + (Address & 2))); });
}
UINT32 PciCfgRead32(UINTN Address) {
  return WithAddress(Address, [&] { return IoRead32(kDataPort); });
}
VOID PciCfgWrite8(UINTN Address, UINT8 Value) {
  WithAddress(Address, [&] {
    IoWrite8(static_cast<UINT16>(kDataPort + (Address & 3)), Value);
    return 0;
  });
}
VOID PciCfgWrite16(UINTN Address, UINT16 Value) {
  WithAddress(Address, [&] {
    IoWrite16(static_cast<UINT16>(kDataPort + (Address & 2)), Value);
    return 0;
  });
}
VOID PciCfgWrite32(UINTN Address, UINT32 Value) {
  WithAddress(Address, [&] {
    IoWrite32(kDataPort, Value);
    return 0;
  });
}
VOID PciCfgOr8(UINTN Address, UINT8 Bits) {
  // Read and write share one address set-up, so no interrupt handler on this processor can run
  // between them.
  WithAddress(Address, [&] {
    UINT16 Port = static_cast<UINT16>(kDataPort + (Address & 3));
    IoWrite8(Port, static_cast<UINT8>(IoRead8(Port) | Bits));
    return 0;
  });
}
VOID PciCfgAndThenOr32(UINTN Address, UINT32 AndMask, UINT32 OrMask) {
  WithAddress(Address, [&] {
    // The OR comes last, so a bit cleared by AndMask and present in OrMask ends up set.
    IoWrite32(kDataPort, (IoRead32(kDataPort) & AndMask) | OrMask);
    return 0;
  });
}

}  // extern "C"
