// Decoding and emulation of the trapped instructions, on a plain register record so it can be
// driven without a signal (the handler copies the registers in and out of the signal context).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kapuhost::traps {

struct Registers {
  uint64_t Rax = 0, Rcx = 0, Rdx = 0, Rsi = 0, Rdi = 0, Rip = 0, Rflags = 0;
};

enum class Outcome {
  Emulated,    // registers updated, Rip past the instruction
  NotHandled,  // not an instruction emulated here
  Refused,     // recognised, but not emulated (Detail says why)
};

// Copies between the image's memory and the host without faulting; false when unmapped.
bool SafeRead(uint64_t Address, void *Out, size_t Size);
bool SafeWrite(uint64_t Address, const void *In, size_t Size);

// Emulates the instruction whose bytes are Code[0..Available) at Regs.Rip:
// in/out/ins/outs against the simulated ports, and rdmsr.
Outcome EmulateInstruction(Registers &Regs, const uint8_t *Code, size_t Available, std::string &Detail);

inline constexpr uint32_t kSevStatusMsr = 0xC0010131;
inline constexpr size_t kMaxInstructionLength = 15;

}  // namespace kapuhost::traps
