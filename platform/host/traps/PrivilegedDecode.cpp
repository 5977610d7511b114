// The privileged instructions an OS loader runs before it takes the machine over, emulated on
// the copy of the processor's state in MachineState. What would change more than kapu-host can
// keep (paging, descriptor tables, other MSRs) is refused with a Detail naming it.
#include <cpuid.h>

#include "platform/host/common/HostLog.h"
#include "platform/host/traps/TrapDecode.h"

namespace kapuhost::traps {
namespace {

constexpr uint64_t kCr4Pae = 1u << 5, kCr4Pge = 1u << 7, kCr4OsFxsr = 1u << 9, kCr4OsXmmExcpt = 1u << 10,
                   kCr4OsXsave = 1u << 18;

// Length of a ModRM operand (the ModRM byte, SIB and displacement); 0 when Code is too short.
size_t ModRmLength(const uint8_t *Code, size_t Available) {
  if (Available < 1) {
    return 0;
  }
  const uint8_t Mod = Code[0] >> 6, Rm = Code[0] & 7;
  size_t Length = 1;
  if (Mod == 3) {
    return Length;
  }
  bool Disp32 = Mod == 2 || (Mod == 0 && Rm == 5);
  if (Rm == 4) {
    if (Available < 2) {
      return 0;
    }
    Disp32 = Disp32 || (Mod == 0 && (Code[1] & 7) == 5);
    Length++;
  }
  Length += Mod == 1 ? 1 : Disp32 ? 4 : 0;
  return Length <= Available ? Length : 0;
}

Outcome ReadControl(unsigned Number, const MachineState &Machine, uint64_t &Value, std::string &Detail) {
  switch (Number) {
    case 0:
      Value = Machine.Cr0;
      return Outcome::Emulated;
    case 3:
      Value = Machine.Cr3;
      return Outcome::Emulated;
    case 4:
      Value = Machine.Cr4;
      return Outcome::Emulated;
    case 8:
      Value = 0;  // no task priority: every interrupt class is let through
      return Outcome::Emulated;
    default:
      Detail = "read of CR" + std::to_string(Number);
      return Outcome::Refused;
  }
}

Outcome WriteControl(unsigned Number, uint64_t Value, MachineState &Machine, std::string &Detail) {
  switch (Number) {
    case 0:
      if (((Value ^ Machine.Cr0) & ~kCr0Changeable) != 0) {
        Detail = "write of " + HexText(Value) + " to CR0";
        return Outcome::Refused;
      }
      Machine.Cr0 = Value;
      return Outcome::Emulated;
    case 3:
      if (Value != Machine.Cr3) {
        Detail = "another page table (" + HexText(Value) + " to CR3)";
        return Outcome::Refused;
      }
      return Outcome::Emulated;  // the same table again: a TLB flush
    case 4:
      if (Value != Machine.Cr4) {
        Detail = "write of " + HexText(Value) + " to CR4";
        return Outcome::Refused;
      }
      return Outcome::Emulated;
    case 8:
      if (Value != 0) {
        Detail = "write of " + HexText(Value) + " to CR8";
        return Outcome::Refused;
      }
      return Outcome::Emulated;
    default:
      Detail = "write to CR" + std::to_string(Number);
      return Outcome::Refused;
  }
}

Outcome ReadMsr(Registers &Regs, const MachineState &Machine, std::string &Detail) {
  const uint32_t Msr = static_cast<uint32_t>(Regs.Rcx);
  uint64_t Value = 0;
  if (Msr == kSevStatusMsr) {
    Value = 0;  // SEV status: not encrypted
  } else if (Msr == kEferMsr) {
    Value = Machine.Efer;
  } else if (Msr == kApicBaseMsr) {
    Value = kApicBase;
  } else {
    Detail = "rdmsr of MSR " + HexText(Msr);
    return Outcome::Refused;
  }
  Regs.Rax = Value & 0xFFFFFFFF;
  Regs.Rdx = Value >> 32;
  return Outcome::Emulated;
}

Outcome WriteMsr(const Registers &Regs, MachineState &Machine, std::string &Detail) {
  const uint32_t Msr = static_cast<uint32_t>(Regs.Rcx);
  const uint64_t Value = (Regs.Rdx << 32) | (Regs.Rax & 0xFFFFFFFF);
  if (Msr == kEferMsr && ((Value ^ Machine.Efer) & ~kEferChangeable) == 0) {
    Machine.Efer = Value;
    return Outcome::Emulated;
  }
  if (Msr == kApicBaseMsr && Value == kApicBase) {
    return Outcome::Emulated;
  }
  Detail = "wrmsr of " + HexText(Value) + " to MSR " + HexText(Msr);
  return Outcome::Refused;
}

}  // namespace

MachineState InitialMachineState(uint64_t PageTableRoot) {
  MachineState Machine;
  Machine.Cr0 = kInitialCr0;
  Machine.Cr3 = PageTableRoot;
  Machine.Cr4 = kCr4Pae | kCr4Pge | kCr4OsFxsr | kCr4OsXmmExcpt;
  unsigned Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
  if (__get_cpuid(1, &Eax, &Ebx, &Ecx, &Edx) && (Ecx & bit_OSXSAVE) != 0) {
    Machine.Cr4 |= kCr4OsXsave;
  }
  Machine.Efer = kInitialEfer;
  return Machine;
}

Outcome EmulatePrivileged(Registers &Regs, const uint8_t *Code, size_t Available, uint8_t Rex, MachineState &Machine,
                          size_t &Length, std::string &Detail) {
  if (Available < 1) {
    return Outcome::NotHandled;
  }
  Length = 1;
  switch (Code[0]) {
    case 0xFA:
      Machine.InterruptsOn = false;
      return Outcome::Emulated;
    case 0xFB:
      Machine.InterruptsOn = true;
      return Outcome::Emulated;
    case 0xF4:
      if (!Machine.InterruptsOn) {
        Detail = "hlt with interrupts off";
        return Outcome::Refused;
      }
      if (Machine.WaitForTimer) {
        Machine.WaitForTimer();
      }
      return Outcome::Emulated;
    case 0x0F:
      break;
    default:
      return Outcome::NotHandled;
  }
  if (Available < 2) {
    return Outcome::NotHandled;
  }
  Length = 2;
  switch (Code[1]) {
    case 0x09:  // wbinvd: nothing is cached apart from what the host keeps coherent
      return Outcome::Emulated;
    case 0x30:
      return WriteMsr(Regs, Machine, Detail);
    case 0x32:
      return ReadMsr(Regs, Machine, Detail);
    case 0x20:
    case 0x22: {  // mov between a general register (ModRM rm) and a control register (ModRM reg)
      if (Available < 3) {
        return Outcome::NotHandled;
      }
      // The mod field is ignored: these are register forms whatever it holds.
      const unsigned Control = ((Code[2] >> 3) & 7) | ((Rex & 0x4) ? 8 : 0);
      const unsigned General = (Code[2] & 7) | ((Rex & 0x1) ? 8 : 0);
      Length = 3;
      if (Code[1] == 0x20) {
        uint64_t Value = 0;
        const Outcome Result = ReadControl(Control, Machine, Value, Detail);
        if (Result == Outcome::Emulated) {
          Gpr(Regs, General) = Value;
        }
        return Result;
      }
      return WriteControl(Control, Gpr(Regs, General), Machine, Detail);
    }
    case 0x01: {  // group 7: invlpg is emulated, the descriptor-table loads are named
      if (Available < 3 || (Code[2] >> 6) == 3) {
        return Outcome::NotHandled;
      }
      const size_t Operand = ModRmLength(Code + 2, Available - 2);
      if (Operand == 0) {
        return Outcome::NotHandled;
      }
      Length = 2 + Operand;
      switch ((Code[2] >> 3) & 7) {
        case 7:
          return Outcome::Emulated;  // invlpg: the host's mappings need no flush
        case 2:
          Detail = "lgdt";
          return Outcome::Refused;
        case 3:
          Detail = "lidt";
          return Outcome::Refused;
        default:
          return Outcome::NotHandled;
      }
    }
    default:
      return Outcome::NotHandled;
  }
}

}  // namespace kapuhost::traps
