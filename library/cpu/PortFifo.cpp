// I/O-port FIFO transfers, with the one-element-per-access form an SEV guest needs.
#include "library/cpu/CpuLib.h"

namespace {

// The SEV answer, worked out on the first FIFO call of the module and kept: CPUID and RDMSR on
// every transfer are slow, and RDMSR faults where it is not allowed (an image run in user mode).
// One byte, so a module whose data cannot be written simply works it out again.
enum SEV_ANSWER : UINT8 {
  SevAnswerUnknown,
  SevAnswerNo,
  SevAnswerYes
};
SEV_ANSWER mSevAnswer = SevAnswerUnknown;

BOOLEAN ProbeSevWithoutEs() {
  UINT32 Eax, Ecx;
  AsmCpuid(1, nullptr, nullptr, &Ecx, nullptr);
  if ((Ecx & 0x80000000u) == 0) {
    return FALSE;
  }
  AsmCpuid(0x80000000, &Eax, nullptr, nullptr, nullptr);
  if (Eax < 0x8000001F) {
    return FALSE;
  }
  AsmCpuid(0x8000001F, &Eax, nullptr, nullptr, nullptr);
  if ((Eax & 0x2) == 0) {
    return FALSE;
  }
  // Bit 0: SEV enabled; bit 1: SEV-ES enabled.
  return (AsmReadMsr64(MSR_SEV_STATUS) & 0x3) == 0x1;
}

}  // namespace

extern "C" BOOLEAN SevStringIoUnrollNeeded() {
  if (mSevAnswer == SevAnswerUnknown) {
    mSevAnswer = ProbeSevWithoutEs() ? SevAnswerYes : SevAnswerNo;
  }
  return mSevAnswer == SevAnswerYes;
}

#if KAPU_HOST_BUILD
extern "C" VOID SevStringIoForgetAnswer() { mSevAnswer = SevAnswerUnknown; }
#endif

namespace {

template <typename T, UINT32 (*Read)(UINT16)>
VOID UnrolledRead(UINT16 Port, UINTN Count, VOID *Buffer) {
  T *Out = static_cast<T *>(Buffer);
  for (UINTN Index = 0; Index < Count; Index++) {
    T Value = static_cast<T>(Read(Port));
    __builtin_memcpy(Out + Index, &Value, sizeof Value);
  }
}

template <typename T, VOID (*Write)(UINT16, UINT32)>
VOID UnrolledWrite(UINT16 Port, UINTN Count, const VOID *Buffer) {
  const T *In = static_cast<const T *>(Buffer);
  for (UINTN Index = 0; Index < Count; Index++) {
    T Value;
    __builtin_memcpy(&Value, In + Index, sizeof Value);
    Write(Port, Value);
  }
}

UINT32 Read8(UINT16 Port) { return IoRead8(Port); }
UINT32 Read16(UINT16 Port) { return IoRead16(Port); }
UINT32 Read32(UINT16 Port) { return IoRead32(Port); }
VOID Write8(UINT16 Port, UINT32 Value) { IoWrite8(Port, (UINT8)Value); }
VOID Write16(UINT16 Port, UINT32 Value) { IoWrite16(Port, (UINT16)Value); }
VOID Write32(UINT16 Port, UINT32 Value) { IoWrite32(Port, Value); }

// One string instruction for the whole FIFO, or one access per element under SEV.
template <typename T, UINT32 (*Read)(UINT16), VOID (*StringRead)(UINT16, UINTN, VOID *)>
VOID ReadFifo(UINT16 Port, UINTN Count, VOID *Buffer) {
  if (SevStringIoUnrollNeeded()) {
    UnrolledRead<T, Read>(Port, Count, Buffer);
  } else {
    StringRead(Port, Count, Buffer);
  }
}

template <typename T, VOID (*Write)(UINT16, UINT32), VOID (*StringWrite)(UINT16, UINTN, const VOID *)>
VOID WriteFifo(UINT16 Port, UINTN Count, const VOID *Buffer) {
  if (SevStringIoUnrollNeeded()) {
    UnrolledWrite<T, Write>(Port, Count, Buffer);
  } else {
    StringWrite(Port, Count, Buffer);
  }
}

}  // namespace

extern "C" {

VOID PortReadFifo8(UINT16 Port, UINTN Count, VOID *Buffer) {
  ReadFifo<UINT8, Read8, IoStringRead8>(Port, Count, Buffer);
}
VOID PortReadFifo16(UINT16 Port, UINTN Count, VOID *Buffer) {
  ReadFifo<UINT16, Read16, IoStringRead16>(Port, Count, Buffer);
}
VOID PortReadFifo32(UINT16 Port, UINTN Count, VOID *Buffer) {
  ReadFifo<UINT32, Read32, IoStringRead32>(Port, Count, Buffer);
}
VOID PortWriteFifo8(UINT16 Port, UINTN Count, const VOID *Buffer) {
  WriteFifo<UINT8, Write8, IoStringWrite8>(Port, Count, Buffer);
}
VOID PortWriteFifo16(UINT16 Port, UINTN Count, const VOID *Buffer) {
  WriteFifo<UINT16, Write16, IoStringWrite16>(Port, Count, Buffer);
}
VOID PortWriteFifo32(UINT16 Port, UINTN Count, const VOID *Buffer) {
  WriteFifo<UINT32, Write32, IoStringWrite32>(Port, Count, Buffer);
}

}  // extern "C"
