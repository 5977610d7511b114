// The simulated PCI configuration ports of host tests (CpuHostDevices.h).
#include "library/cpu/CpuHostDevices.h"
#include "library/cpu/CpuHostPorts.h"

namespace cpuhost {
namespace {

// Emulates PCI configuration access through an address port and four data ports. Firmware writes
// the address first; DataRead and DataWrite combine it with the data port's offset to find bytes
// in the function's 256-byte vector. Key places bus, device and function in the same bits as the
// address port does, so the test's own reads and writes reach the same storage: bus 0, device
// 0x1F, function 3 gives 0xFB00.
uint32_t Key(unsigned Bus, unsigned Device, unsigned Function) {
  return (Bus & 0xFF) << 16 | (Device & 0x1F) << 11 | (Function & 7) << 8;
}

}  // namespace

PciConfigSpace::PciConfigSpace() {
  SetPortHandler(
      0xCF8, [this](uint16_t, unsigned) -> uint32_t { return mAddress; },
      [this](uint16_t, unsigned Width, uint32_t Value) {
        // Narrower writes to this port leave the address as it was.
        if (Width == 32) mAddress = Value;
      });
  // Each data port has its own handler entry, and its number gives the byte offset: 0xCFE is
  // offset 2.
  for (uint16_t Port = 0xCFC; Port <= 0xCFF; Port++) {
    SetPortHandler(
        Port, [this](uint16_t P, unsigned Width) -> uint32_t { return DataRead(P - 0xCFC, Width); },
        [this](uint16_t P, unsigned Width, uint32_t Value) { DataWrite(P - 0xCFC, Width, Value); });
  }
}

PciConfigSpace::~PciConfigSpace() {
  for (uint16_t Port = 0xCF8; Port <= 0xCFF; Port++) {
    ClearPortHandler(Port);
  }
}

ByteVector &PciConfigSpace::Function(uint32_t FunctionKey) {
  auto It = mSpace.find(FunctionKey);
  if (It == mSpace.end()) {
    // Registers that nobody writes keep reading as ones, even after others of the function are
    // set.
    It = mSpace.emplace(FunctionKey, ByteVector(256, 0xFF)).first;
  }
  return It->second;
}

uint32_t PciConfigSpace::DataRead(unsigned Offset, unsigned Width) {
  // Bit 31 enables configuration access; without it the read finds no device.
  if ((mAddress & 0x80000000u) == 0) {
    return 0xFFFFFFFFu;
  }
  // Using find keeps a read from creating the function. The mask drops the enable bit and the
  // register: 0x8000FB10 becomes 0xFB00.
  auto It = mSpace.find(mAddress & 0x00FFFF00u);
  uint32_t Value = 0;
  for (unsigned Byte = 0; Byte < Width / 8; Byte++) {
    // Address 0x80000004 with a 16-bit access at offset 2 covers registers 6 and 7, with register
    // 6 in the low byte.
    const unsigned Register = (mAddress & 0xFC) + Offset + Byte;
    const uint8_t Part = It == mSpace.end() || Register > 0xFF ? 0xFF : It->second[Register];
    Value |= uint32_t(Part) << (8 * Byte);
  }
  return Value;
}

void PciConfigSpace::DataWrite(unsigned Offset, unsigned Width, uint32_t Value) {
  if ((mAddress & 0x80000000u) == 0) {
    return;
  }
  // The access is recorded whole, before it is split into bytes. Disabled accesses have already
  // returned and leave no record.
  DataWrites.push_back({mAddress, Offset, Width, Value});
  ByteVector &Space = Function(mAddress & 0x00FFFF00u);
  for (unsigned Byte = 0; Byte < Width / 8; Byte++) {
    const unsigned Register = (mAddress & 0xFC) + Offset + Byte;
    if (Register <= 0xFF) Space[Register] = static_cast<uint8_t>(Value >> (8 * Byte));
  }
}

void PciConfigSpace::Write8(unsigned Bus, unsigned Device, unsigned Function_, unsigned Register, uint8_t Value) {
  // Writes made by the test bypass DataWrites, so that list holds port accesses only. The register
  // wraps at 256.
  Function(Key(Bus, Device, Function_))[Register & 0xFF] = Value;
}
void PciConfigSpace::Write16(unsigned Bus, unsigned Device, unsigned Function_, unsigned Register, uint16_t Value) {
  // The low byte goes first: 0x29C0 at register 2 stores 0xC0 there and 0x29 in register 3.
  Write8(Bus, Device, Function_, Register, uint8_t(Value));
  Write8(Bus, Device, Function_, Register + 1, uint8_t(Value >> 8));
}
void PciConfigSpace::Write32(unsigned Bus, unsigned Device, unsigned Function_, unsigned Register, uint32_t Value) {
  Write16(Bus, Device, Function_, Register, uint16_t(Value));
  Write16(Bus, Device, Function_, Register + 2, uint16_t(Value >> 16));
}
uint8_t PciConfigSpace::Read8(unsigned Bus, unsigned Device, unsigned Function_, unsigned Register) const {
  auto It = mSpace.find(Key(Bus, Device, Function_));
  return It == mSpace.end() ? 0xFF : It->second[Register & 0xFF];
}
uint16_t PciConfigSpace::Read16(unsigned Bus, unsigned Device, unsigned Function_, unsigned Register) const {
  return uint16_t(Read8(Bus, Device, Function_, Register) | Read8(Bus, Device, Function_, Register + 1) << 8);
}
uint32_t PciConfigSpace::Read32(unsigned Bus, unsigned Device, unsigned Function_, unsigned Register) const {
  // The upper half is widened before the shift, since a value such as 0x8000 would overflow a
  // signed int.
  return uint32_t(Read16(Bus, Device, Function_, Register)) | uint32_t(Read16(Bus, Device, Function_, Register + 2))
                                                                  << 16;
}

}  // namespace cpuhost
