// Processor instructions behind one seam: port I/O, CPUID, MSRs, breakpoint and halt.
//
// The firmware build executes the instructions; the host build routes port I/O to a table of
// simulated ports (CpuHostPorts.h) so module code can be unit-tested on Linux, and answers
// CPUID/RDMSR as a machine without SEV.
//
// The FIFO routines move a buffer through one port with string I/O, or one element per access
// when the guest runs with SEV but without SEV-ES (string I/O cannot be used there).
#pragma once

#include "Uefi/UefiBaseType.h"

extern "C" {
UINT8 IoRead8(UINT16 Port);
UINT16 IoRead16(UINT16 Port);
UINT32 IoRead32(UINT16 Port);
VOID IoWrite8(UINT16 Port, UINT8 Value);
VOID IoWrite16(UINT16 Port, UINT16 Value);
VOID IoWrite32(UINT16 Port, UINT32 Value);

// One string I/O instruction with a repeat count ("rep ins"/"rep outs").
VOID IoStringRead8(UINT16 Port, UINTN Count, VOID *Buffer);
VOID IoStringRead16(UINT16 Port, UINTN Count, VOID *Buffer);
VOID IoStringRead32(UINT16 Port, UINTN Count, VOID *Buffer);
VOID IoStringWrite8(UINT16 Port, UINTN Count, const VOID *Buffer);
VOID IoStringWrite16(UINT16 Port, UINTN Count, const VOID *Buffer);
VOID IoStringWrite32(UINT16 Port, UINTN Count, const VOID *Buffer);

VOID AsmCpuid(UINT32 Leaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx);
VOID AsmCpuidEx(UINT32 Leaf, UINT32 SubLeaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx);
UINT64 AsmReadMsr64(UINT32 Index);
VOID AsmWriteMsr64(UINT32 Index, UINT64 Value);
VOID CpuBreakpoint();
VOID CpuPause();
[[noreturn]] VOID CpuDeadLoop();

// SEV on, SEV-ES off: string I/O must be unrolled. Worked out once per module.
BOOLEAN SevStringIoUnrollNeeded();
VOID PortReadFifo8(UINT16 Port, UINTN Count, VOID *Buffer);
VOID PortReadFifo16(UINT16 Port, UINTN Count, VOID *Buffer);
VOID PortReadFifo32(UINT16 Port, UINTN Count, VOID *Buffer);
VOID PortWriteFifo8(UINT16 Port, UINTN Count, const VOID *Buffer);
VOID PortWriteFifo16(UINT16 Port, UINTN Count, const VOID *Buffer);
VOID PortWriteFifo32(UINT16 Port, UINTN Count, const VOID *Buffer);

// Physical memory. The firmware runs identity-mapped, so an address is its own pointer; the host
// build maps the windows a test sets up (CpuHostDevices.h) and passes host pointers through.
VOID *PhysicalPointer(EFI_PHYSICAL_ADDRESS Address);
EFI_PHYSICAL_ADDRESS PhysicalAddressOf(const VOID *Pointer);
}

#define MSR_SEV_STATUS 0xC0010131
