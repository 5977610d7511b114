// Private to library/pei-cpu: what the firmware and host halves share.
#pragma once

#include "library/pei-cpu/PeiCpuLib.h"

typedef UINTN SPIN_LOCK_STORAGE;

extern "C" {
// Unchecked 32-bit memory-mapped access (the host build routes it to the simulated devices).
UINT32 MmioRawRead32(UINTN Address);
VOID MmioRawWrite32(UINTN Address, UINT32 Value);
}

// The exception stubs: 32 of StubSize bytes from StubStart (vector n at StubStart + n x StubSize)
// and the hook-after template, whose second byte is its vector number.
struct EXCEPTION_STUB_TEMPLATE {
  UINTN StubStart;
  UINTN StubSize;
  UINTN HookAfterStart;
  UINTN HookAfterSize;
};

// One reserved vector's record (88 bytes).
struct RESERVED_VECTOR {
  SPIN_LOCK_STORAGE Lock;
  UINT32 ApicId;
  UINT32 Attribute;
  UINTN PreviousHandler;
  UINT64 SavedContext[6];  // SS, RSP, RFLAGS, CS, RIP, error code of a hook-after return
  UINT8 HookAfterStub[16];
};

// What the common handler finds through IDT entry 0 (32 bytes).
struct EXCEPTION_HANDLER_DATA {
  UINTN IdtEntryCount;
  RESERVED_VECTOR *ReservedVectors;
  VOID *ExternalHandlers;
  SPIN_LOCK_STORAGE OutputLock;
};

inline constexpr UINT32 kVectorNotReserved = 0xFFFFFFFF;
inline constexpr UINT32 kErrorCodeVectors = 0x00027D00;

extern "C" {
VOID GetExceptionStubTemplate(EXCEPTION_STUB_TEMPLATE *Map);
// The machine-level common entry calls this: it reports (ExceptionDumpHandler) and answers the
// handler to continue in (a hook-before vector's earlier handler), or 0 to stop.
UINTN EFIAPI ExceptionCommonDispatch(UINTN ExceptionType, EXCEPTION_CONTEXT_X64 *SystemContext);
// COM1 output of the report.
EFIAPI VOID ExceptionPrintMessage(const CHAR8 *Format, ...);
}
static_assert(sizeof(RESERVED_VECTOR) == 88, "reserved-vector entry");
static_assert(sizeof(EXCEPTION_HANDLER_DATA) == 32, "exception handler data");
