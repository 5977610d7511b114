// The configuration space: every function's copy, reached by segment and ECAM offset.
#include <cstdio>
#include <cstring>

#include "platform/host/pci/PciInternal.h"

namespace kapuhost::pci {

// Keeps the functions in one map keyed by address, which AddFunction fills and the reads and
// writes look up again for each byte. EcamFill moves each entry of its segment into the window by
// repointing Bytes, so ConfigWrite, which stores through Bytes, and ConfigRead, which then reads
// the window, meet in the same memory. Functions must therefore be added before EcamFill, and
// Bytes of a moved one is dead after EcamRelease.
FunctionMap &Functions() {
  static FunctionMap mFunctions;
  return mFunctions;
}

// The map keeps ownership: the pointer dies when its entry is erased or the map is cleared.
PciFunction *FindFunction(const FunctionAddress &Address) {
  auto It = Functions().find(Address.Key());
  return It == Functions().end() ? nullptr : It->second.get();
}

bool AddFunction(const FunctionAddress &Address, const uint8_t *Data, size_t Size, const std::string &Origin,
                 std::string &Error) {
  if (Size != 64 && Size != 256 && Size != kConfigBytes) {
    Error = Origin + " holds " + std::to_string(Size) + " bytes, not 64, 256 or 4096";
    return false;
  }
  if (const PciFunction *Taken = FindFunction(Address)) {
    Error = "two PCI functions at " + FunctionName(Address) + " (" + Taken->Origin + ", " + Origin + ")";
    return false;
  }
  auto Function = std::make_unique<PciFunction>();
  Function->Address = Address;
  // Ones go in before the image, so a 64-byte image reads 0xFF from 64 to 4095.
  Function->Own.fill(0xFF);
  std::memcpy(Function->Own.data(), Data, Size);
  Function->Size = Size;
  Function->Origin = Origin;
  Functions()[Address.Key()] = std::move(Function);
  return true;
}

namespace {

// Offset 0x1A008 gives bus 0, device 3, function 2; the low 12 bits, register 8, are left to the
// caller.
PciFunction *FunctionAt(uint16_t Segment, uint64_t EcamOffset) {
  FunctionAddress Address;
  Address.Segment = Segment;
  Address.Bus = uint8_t(EcamOffset >> 20);
  Address.Device = uint8_t((EcamOffset >> 15) & 0x1F);
  Address.Function = uint8_t((EcamOffset >> 12) & 7);
  return FindFunction(Address);
}

}  // namespace

uint64_t ConfigRead(uint16_t Segment, uint64_t EcamOffset, unsigned Bytes) {
  uint64_t Value = 0;
  // The mapped window is the copy of its segment, absent functions included: what a direct write
  // left there is what every path reads.
  const bool Mapped = EcamMapped() && Segment == PciEcamWindow().Segment;
  for (unsigned Index = 0; Index < Bytes; Index++) {
    // Wrapped for each byte: an access may run into the next function's page, and past the
    // window's end it goes on at offset 0.
    const uint64_t Offset = (EcamOffset + Index) % kEcamBytes;
    if (Mapped) {
      Value |= uint64_t(*reinterpret_cast<const volatile uint8_t *>(EcamBase() + Offset)) << (8 * Index);
      continue;
    }
    const PciFunction *Function = FunctionAt(Segment, Offset);
    const uint8_t Byte = Function ? Function->Bytes[Offset % kConfigBytes] : 0xFF;
    Value |= uint64_t(Byte) << (8 * Index);
  }
  return Value;
}

void ConfigWrite(uint16_t Segment, uint64_t EcamOffset, unsigned Bytes, uint64_t Value) {
  for (unsigned Index = 0; Index < Bytes; Index++) {
    const uint64_t Offset = (EcamOffset + Index) % kEcamBytes;
    PciFunction *Function = FunctionAt(Segment, Offset);
    // A dword 0x11223344 written at 0x3E of a 64-byte image stores 0x44 and 0x33 and drops the
    // other two bytes.
    if (Function && Offset % kConfigBytes < Function->Size) {
      Function->Bytes[Offset % kConfigBytes] = uint8_t(Value >> (8 * Index));
    }
  }
}

bool ParseFunctionName(const std::string &Name, FunctionAddress &Address) {
  // Exactly "SSSS:BB:DD.F": four, two and two hexadecimal digits and one octal one.
  if (Name.size() != 12 || Name[4] != ':' || Name[7] != ':' || Name[10] != '.') return false;
  auto Hex = [&](size_t Start, size_t Length, unsigned &Value) {
    Value = 0;
    for (size_t Index = Start; Index < Start + Length; Index++) {
      const char C = Name[Index];
      unsigned Digit;
      if (C >= '0' && C <= '9') {
        Digit = unsigned(C - '0');
      } else if (C >= 'a' && C <= 'f') {
        Digit = unsigned(C - 'a' + 10);
      } else if (C >= 'A' && C <= 'F') {
        Digit = unsigned(C - 'A' + 10);
      } else {
        return false;
      }
      Value = Value * 16 + Digit;
    }
    return true;
  };
  unsigned Segment, Bus, Device, Function;
  if (!Hex(0, 4, Segment) || !Hex(5, 2, Bus) || !Hex(8, 2, Device) || !Hex(11, 1, Function)) return false;
  // The digits alone would allow device 0xFF and function 0xF; "0000:00:20.0" is refused here,
  // with Address left untouched.
  if (Device > 0x1F || Function > 7) return false;
  Address = FunctionAddress{uint16_t(Segment), uint8_t(Bus), uint8_t(Device), uint8_t(Function)};
  return true;
}

// Digits come out in lower case, so "0000:00:1F.3" returns as "0000:00:1f.3".
std::string FunctionName(const FunctionAddress &Address) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%04x:%02x:%02x.%x", unsigned(Address.Segment), unsigned(Address.Bus),
                unsigned(Address.Device), unsigned(Address.Function));
  return Text;
}

}  // namespace kapuhost::pci
