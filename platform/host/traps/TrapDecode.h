// Decoding and emulation of the trapped instructions, on a plain register record so it can be
// driven without a signal (the handler copies the registers in and out of the signal context).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kapuhost::traps {

struct Registers {
  uint64_t Rax = 0, Rcx = 0, Rdx = 0, Rbx = 0, Rsp = 0, Rbp = 0, Rsi = 0, Rdi = 0;
  uint64_t R8 = 0, R9 = 0, R10 = 0, R11 = 0, R12 = 0, R13 = 0, R14 = 0, R15 = 0;
  uint64_t Rip = 0, Rflags = 0;
};
// A general register by its number in instruction encodings (0 = RAX ... 15 = R15).
uint64_t &Gpr(Registers &Regs, unsigned Number);

// What an OS loader sees of the processor's privileged state: control registers, the interrupt
// flag (cli/sti only change this copy) and the MSRs emulated.
struct MachineState {
  uint64_t Cr0 = 0;
  uint64_t Cr3 = 0;  // the root of kapu-host's identity page table
  uint64_t Cr4 = 0;
  uint64_t Efer = 0;
  bool InterruptsOn = true;
  std::function<void()> WaitForTimer;  // hlt with interrupts on
};
// The state at start: CR0 0x80050033, CR4 as CPUID allows, EFER with long mode, NX and syscall.
MachineState InitialMachineState(uint64_t PageTableRoot);

inline constexpr uint64_t kInitialCr0 = 0x80050033;
inline constexpr uint64_t kCr0Changeable = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 5);  // MP, EM, TS, NE
inline constexpr uint32_t kEferMsr = 0xC0000080;
inline constexpr uint64_t kInitialEfer = (1u << 0) | (1u << 8) | (1u << 10) | (1u << 11);  // SCE, LME, LMA, NXE
inline constexpr uint64_t kEferChangeable = (1u << 0) | (1u << 11);
inline constexpr uint32_t kApicBaseMsr = 0x1B;
inline constexpr uint64_t kApicBase = 0xFEE00900;

enum class Outcome {
  Emulated,    // registers updated, Rip past the instruction
  NotHandled,  // not an instruction emulated here
  Refused,     // recognised, but not emulated (Detail says why)
};

// Copies between the image's memory and the host without faulting; false when unmapped.
bool SafeRead(uint64_t Address, void *Out, size_t Size);
bool SafeWrite(uint64_t Address, const void *In, size_t Size);

// Emulates the instruction whose bytes are Code[0..Available) at Regs.Rip:
// in/out/ins/outs against the simulated ports, and the privileged instructions against Machine.
Outcome EmulateInstruction(Registers &Regs, const uint8_t *Code, size_t Available, MachineState &Machine,
                           std::string &Detail);

// The privileged part: mov to and from CR0/CR3/CR4/CR8, cli, sti, hlt, wbinvd, invlpg,
// rdmsr/wrmsr. Code starts after the prefixes; Rex is the REX byte (0 when none). On success
// Length is the instruction's length from the opcode on.
Outcome EmulatePrivileged(Registers &Regs, const uint8_t *Code, size_t Available, uint8_t Rex, MachineState &Machine,
                          size_t &Length, std::string &Detail);

// A page table (4-level, 1 GiB pages) mapping the lower half of the address space to itself,
// built once; returns the physical address of its root, as CR3 holds it.
uint64_t IdentityPageTableRoot();

inline constexpr uint32_t kSevStatusMsr = 0xC0010131;
inline constexpr size_t kMaxInstructionLength = 15;

}  // namespace kapuhost::traps
