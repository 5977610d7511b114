// Port I/O and debug-console output of the SEC stand-in (no library is linked into the SEC block).
#pragma once

#include "Uefi/UefiBaseType.h"

namespace qemu {

inline void SecOut8(UINT16 Port, UINT8 Value) { __asm__ volatile("outb %0, %1" : : "a"(Value), "Nd"(Port)); }
inline void SecOut32(UINT16 Port, UINT32 Value) { __asm__ volatile("outl %0, %1" : : "a"(Value), "Nd"(Port)); }

inline void SecWrite(const char *Text) {
  for (; *Text != '\0'; Text++) {
    SecOut8(0x402, UINT8(*Text));
  }
}

inline void SecWriteHex(UINT64 Value) {
  char Digits[19] = "0x";
  unsigned Count = 1;
  for (UINT64 Rest = Value >> 4; Rest != 0; Rest >>= 4) {
    Count++;
  }
  for (unsigned Index = 0; Index < Count; Index++) {
    Digits[2 + Count - 1 - Index] = "0123456789ABCDEF"[(Value >> (4 * Index)) & 0xF];
  }
  Digits[2 + Count] = '\0';
  SecWrite(Digits);
}

[[noreturn]] inline void SecExit(UINT32 Value) {
  SecOut32(0xF4, Value);
  for (;;) {
    __asm__ volatile("cli; hlt");
  }
}

}  // namespace qemu
