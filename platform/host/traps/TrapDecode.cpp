// in/out/ins/outs emulation for code that runs in user mode, and the prefix decoding that the
// privileged instructions share.
#include "platform/host/traps/TrapDecode.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "library/cpu/CpuLib.h"
#include "platform/host/common/HostLog.h"

namespace kapuhost::traps {
namespace {

// Carries out port instructions in software on a Registers value. EmulateInstruction reads the
// prefixes, takes width and port from the opcode and registers, and hands single transfers to
// PortRead and PortWrite, string forms to StringInstruction, and privileged opcodes to
// EmulatePrivileged. Memory that string instructions name is reached through SafeRead and
// SafeWrite, not through a direct pointer. Rip advances only once the instruction has been
// emulated; the other outcomes leave it where it was.
constexpr uint64_t kDirectionFlag = 1u << 10;

struct Prefixes {
  bool OperandSize = false;  // 66
  bool AddressSize = false;  // 67
  bool Repeat = false;       // F3 (F2 behaves the same for string I/O)
  uint8_t Rex = 0;           // 0 when there is none
  size_t Length = 0;
};

// Stops at the first byte that is not a listed prefix, so Length is the index of the opcode: 66 ED
// gives OperandSize and Length 1. Length can equal Available, which the caller must rule out
// before reading the opcode. FS and GS overrides (64, 65) are not consumed, so they end up as an
// unhandled opcode.
Prefixes ReadPrefixes(const uint8_t *Code, size_t Available) {
  Prefixes Result;
  while (Result.Length < Available && Result.Length < kMaxInstructionLength) {
    const uint8_t Byte = Code[Result.Length];
    if (Byte == 0x66) {
      Result.OperandSize = true;
    } else if (Byte == 0x67) {
      Result.AddressSize = true;
    } else if (Byte == 0xF3 || Byte == 0xF2) {
      Result.Repeat = true;
    } else if (Byte == 0x2E || Byte == 0x36 || Byte == 0x3E || Byte == 0x26) {
      // Segment overrides have no effect in 64-bit mode for these segments.
    } else if (Byte >= 0x40 && Byte <= 0x4F) {
      // REX: only valid right before the opcode; it changes nothing for port I/O.
      Result.Rex = Byte;
      Result.Length++;
      break;
    } else {
      break;
    }
    Result.Length++;
  }
  return Result;
}

uint32_t PortRead(uint16_t Port, unsigned Bytes) {
  return Bytes == 1 ? IoRead8(Port) : Bytes == 2 ? IoRead16(Port) : IoRead32(Port);
}

void PortWrite(uint16_t Port, unsigned Bytes, uint32_t Value) {
  if (Bytes == 1) {
    IoWrite8(Port, static_cast<uint8_t>(Value));
  } else if (Bytes == 2) {
    IoWrite16(Port, static_cast<uint16_t>(Value));
  } else {
    IoWrite32(Port, Value);
  }
}

// Stores a value read from a port into AL/AX/EAX the way the processor does (EAX zero-extends).
void StoreAccumulator(Registers &Regs, unsigned Bytes, uint32_t Value) {
  if (Bytes == 1) {
    // Narrow reads merge into the old value: with Rax 0x1234, reading the byte 0xFF gives 0x12FF.
    Regs.Rax = (Regs.Rax & ~uint64_t{0xFF}) | (Value & 0xFF);
  } else if (Bytes == 2) {
    Regs.Rax = (Regs.Rax & ~uint64_t{0xFFFF}) | (Value & 0xFFFF);
  } else {
    Regs.Rax = Value;
  }
}

// ins/outs: moves Count elements between memory at the index register and the port in one
// simulated string access, then advances the index register (backwards with the direction flag).
bool StringInstruction(Registers &Regs, const Prefixes &Prefix, bool Input, unsigned Bytes, std::string &Detail) {
  const uint64_t AddressMask = Prefix.AddressSize ? 0xFFFFFFFFull : ~0ull;
  uint64_t Count = Prefix.Repeat ? (Regs.Rcx & AddressMask) : 1;
  uint64_t &Index = Input ? Regs.Rdi : Regs.Rsi;
  const bool Backwards = (Regs.Rflags & kDirectionFlag) != 0;
  const uint16_t Port = static_cast<uint16_t>(Regs.Rdx);
  if (Count == 0) {
    return true;
  }
  // Caps a transfer at 64 MiB, or 16777216 elements of 4 bytes. Dividing the limit keeps a huge
  // Count from overflowing the product below, which sizes both buffers.
  if (Count > (64u << 20) / Bytes) {
    Detail = "string port I/O of " + std::to_string(Count) + " elements";
    return false;
  }
  const uint64_t Span = Count * Bytes;
  // Going backwards, Index names the highest element. With Index 0x1008, Count 3 and Bytes 4, Span
  // is 12 and Start is 0x1008 - 12 + 4 = 0x1000.
  const uint64_t Start = (Backwards ? Index - Span + Bytes : Index) & AddressMask;
  std::vector<uint8_t> Buffer(Span);
  if (!Input && !SafeRead(Start, Buffer.data(), Span)) {
    Detail = "outs from unmapped memory";
    return false;
  }
  // The port sees the elements in execution order; memory holds them in address order.
  std::vector<uint8_t> PortOrder(Span);
  // Gives the place in memory order of the element moved at Step. In the backwards example, step 0
  // lies at 12 - 4 = 8 and step 2 at 0.
  auto Element = [&](std::vector<uint8_t> &In, uint64_t Step) {
    return In.data() + (Backwards ? Span - Bytes - Step * Bytes : Step * Bytes);
  };
  if (!Input) {
    for (uint64_t Step = 0; Step < Count; Step++) {
      std::memcpy(PortOrder.data() + Step * Bytes, Element(Buffer, Step), Bytes);
    }
    if (Bytes == 1)
      IoStringWrite8(Port, Count, PortOrder.data());
    else if (Bytes == 2)
      IoStringWrite16(Port, Count, PortOrder.data());
    else
      IoStringWrite32(Port, Count, PortOrder.data());
  } else {
    if (Bytes == 1)
      IoStringRead8(Port, Count, PortOrder.data());
    else if (Bytes == 2)
      IoStringRead16(Port, Count, PortOrder.data());
    else
      IoStringRead32(Port, Count, PortOrder.data());
    for (uint64_t Step = 0; Step < Count; Step++) {
      std::memcpy(Element(Buffer, Step), PortOrder.data() + Step * Bytes, Bytes);
    }
    if (!SafeWrite(Start, Buffer.data(), Span)) {
      Detail = "ins into unmapped or read-only memory";
      return false;
    }
  }
  // The index ends one element past the last one moved: 0x1008 - 12 = 0xFFC in the backwards
  // example.
  const uint64_t Moved = Backwards ? Index - Span : Index + Span;
  Index = Prefix.AddressSize ? (Index & ~AddressMask) | (Moved & AddressMask) : Moved;
  // Without a repeat prefix Rcx is not a counter, so it keeps its value.
  if (Prefix.Repeat) {
    Regs.Rcx &= ~AddressMask;
  }
  return true;
}

// The kernel does the copy within this same process, so a bad address comes back as an error or a
// short count instead of raising another fault. A partial copy counts as failure.
bool SafeCopy(uint64_t Address, void *Local, size_t Size, bool Write) {
  iovec LocalVector{Local, Size};
  iovec RemoteVector{reinterpret_cast<void *>(Address), Size};
  ssize_t Done = Write ? process_vm_writev(getpid(), &LocalVector, 1, &RemoteVector, 1, 0)
                       : process_vm_readv(getpid(), &LocalVector, 1, &RemoteVector, 1, 0);
  return Done == static_cast<ssize_t>(Size);
}

}  // namespace

bool SafeRead(uint64_t Address, void *Out, size_t Size) { return SafeCopy(Address, Out, Size, false); }
bool SafeWrite(uint64_t Address, const void *In, size_t Size) {
  return SafeCopy(Address, const_cast<void *>(In), Size, true);
}

// Number follows the processor's register encoding, in which 3 is Rbx and 4 is Rsp; 8 to 15 need a
// REX bit. Returning a reference lets callers write the register too.
uint64_t &Gpr(Registers &Regs, unsigned Number) {
  uint64_t *const Order[16] = {&Regs.Rax, &Regs.Rcx, &Regs.Rdx, &Regs.Rbx, &Regs.Rsp, &Regs.Rbp, &Regs.Rsi, &Regs.Rdi,
                               &Regs.R8,  &Regs.R9,  &Regs.R10, &Regs.R11, &Regs.R12, &Regs.R13, &Regs.R14, &Regs.R15};
  return *Order[Number & 15];
}

Outcome EmulateInstruction(Registers &Regs, const uint8_t *Code, size_t Available, MachineState &Machine,
                           std::string &Detail) {
  const Prefixes Prefix = ReadPrefixes(Code, Available);
  if (Prefix.Length >= Available) {
    return Outcome::NotHandled;
  }
  const uint8_t Opcode = Code[Prefix.Length];
  // Port I/O has no 64-bit form, so a REX prefix does not widen it past 4 bytes.
  const unsigned WideBytes = Prefix.OperandSize ? 2 : 4;
  size_t Length = Prefix.Length + 1;
  // Takes the port from the byte after the opcode and counts it in Length, so E4 60 reads port
  // 0x60 and advances Rip by 2. False means that byte was not available.
  auto Immediate = [&](uint16_t &Port) {
    if (Length >= Available) {
      return false;
    }
    Port = Code[Length++];
    return true;
  };
  uint16_t Port = static_cast<uint16_t>(Regs.Rdx);
  switch (Opcode) {
    case 0xE4:
    case 0xE5:
    case 0xEC:
    case 0xED: {  // in
      if ((Opcode == 0xE4 || Opcode == 0xE5) && !Immediate(Port)) {
        return Outcome::NotHandled;
      }
      const unsigned Bytes = (Opcode == 0xE4 || Opcode == 0xEC) ? 1 : WideBytes;
      StoreAccumulator(Regs, Bytes, PortRead(Port, Bytes));
      break;
    }
    case 0xE6:
    case 0xE7:
    case 0xEE:
    case 0xEF: {  // out
      if ((Opcode == 0xE6 || Opcode == 0xE7) && !Immediate(Port)) {
        return Outcome::NotHandled;
      }
      const unsigned Bytes = (Opcode == 0xE6 || Opcode == 0xEE) ? 1 : WideBytes;
      PortWrite(Port, Bytes, static_cast<uint32_t>(Regs.Rax));
      break;
    }
    case 0x6C:
    case 0x6D:
    case 0x6E:
    case 0x6F: {  // ins, outs
      const bool Input = Opcode == 0x6C || Opcode == 0x6D;
      const unsigned Bytes = (Opcode == 0x6C || Opcode == 0x6E) ? 1 : WideBytes;
      if (!StringInstruction(Regs, Prefix, Input, Bytes, Detail)) {
        return Outcome::Refused;
      }
      break;
    }
    case 0x0F:
    case 0xFA:
    case 0xFB:
    case 0xF4: {  // two-byte privileged opcodes, cli, sti, hlt
      size_t Rest = 0;
      const Outcome Result =
          EmulatePrivileged(Regs, Code + Prefix.Length, Available - Prefix.Length, Prefix.Rex, Machine, Rest, Detail);
      if (Result != Outcome::Emulated) {
        return Result;
      }
      // Rest counts from the opcode, not from the prefixes: 44 0F 20 C0 has a 1-byte prefix and
      // Rest 3, so Length becomes 4.
      Length = Prefix.Length + Rest;
      break;
    }
    default:
      return Outcome::NotHandled;
  }
  Regs.Rip += Length;
  return Outcome::Emulated;
}

}  // namespace kapuhost::traps
