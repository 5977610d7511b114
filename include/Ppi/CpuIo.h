// The PEI CPU I/O PPI (PI layout), reached through the services table's CpuIo member.
#pragma once

#include "Pi/PiPeiCis.h"

// Defines access to memory and I/O space in two forms: block transfers that take a width and a
// count, and scalar calls for one value. The widths run in three groups of four, so the low two
// bits give the unit size: FifoUint32 is 6, 6 & 3 is 2, and 1 << 2 is 4 bytes. Plain widths
// advance both address and buffer, Fifo widths hold the address, and Fill widths hold the buffer.
// The Maximum value is a bound, not a width.
enum EFI_PEI_CPU_IO_PPI_WIDTH : UINT32 {
  EfiPeiCpuIoWidthUint8,
  EfiPeiCpuIoWidthUint16,
  EfiPeiCpuIoWidthUint32,
  EfiPeiCpuIoWidthUint64,
  EfiPeiCpuIoWidthFifoUint8,
  EfiPeiCpuIoWidthFifoUint16,
  EfiPeiCpuIoWidthFifoUint32,
  EfiPeiCpuIoWidthFifoUint64,
  EfiPeiCpuIoWidthFillUint8,
  EfiPeiCpuIoWidthFillUint16,
  EfiPeiCpuIoWidthFillUint32,
  EfiPeiCpuIoWidthFillUint64,
  EfiPeiCpuIoWidthMaximum
};

// Count is in units of Width, not bytes: three Uint16 units move 6 bytes. For a write, Buffer is
// the source.
typedef EFI_STATUS(EFIAPI *EFI_PEI_CPU_IO_PPI_IO_MEM)(const EFI_PEI_SERVICES **PeiServices,
                                                      const EFI_PEI_CPU_IO_PPI *This, EFI_PEI_CPU_IO_PPI_WIDTH Width,
                                                      UINT64 Address, UINTN Count, VOID *Buffer);

struct EFI_PEI_CPU_IO_PPI_ACCESS {
  EFI_PEI_CPU_IO_PPI_IO_MEM Read;
  EFI_PEI_CPU_IO_PPI_IO_MEM Write;
};

// The scalar calls return the value itself, so they have no way to report a failure.
typedef UINT8(EFIAPI *EFI_PEI_CPU_IO_PPI_READ8)(const EFI_PEI_SERVICES **, const EFI_PEI_CPU_IO_PPI *, UINT64);
typedef UINT16(EFIAPI *EFI_PEI_CPU_IO_PPI_READ16)(const EFI_PEI_SERVICES **, const EFI_PEI_CPU_IO_PPI *, UINT64);
typedef UINT32(EFIAPI *EFI_PEI_CPU_IO_PPI_READ32)(const EFI_PEI_SERVICES **, const EFI_PEI_CPU_IO_PPI *, UINT64);
typedef UINT64(EFIAPI *EFI_PEI_CPU_IO_PPI_READ64)(const EFI_PEI_SERVICES **, const EFI_PEI_CPU_IO_PPI *, UINT64);
typedef VOID(EFIAPI *EFI_PEI_CPU_IO_PPI_WRITE8)(const EFI_PEI_SERVICES **, const EFI_PEI_CPU_IO_PPI *, UINT64, UINT8);
typedef VOID(EFIAPI *EFI_PEI_CPU_IO_PPI_WRITE16)(const EFI_PEI_SERVICES **, const EFI_PEI_CPU_IO_PPI *, UINT64, UINT16);
typedef VOID(EFIAPI *EFI_PEI_CPU_IO_PPI_WRITE32)(const EFI_PEI_SERVICES **, const EFI_PEI_CPU_IO_PPI *, UINT64, UINT32);
typedef VOID(EFIAPI *EFI_PEI_CPU_IO_PPI_WRITE64)(const EFI_PEI_SERVICES **, const EFI_PEI_CPU_IO_PPI *, UINT64, UINT64);

// Two read/write pairs and sixteen scalar calls make 20 pointers. Memory and I/O members share the
// same types, so swapping them would pass both the compiler and the size assert.
struct EFI_PEI_CPU_IO_PPI {
  EFI_PEI_CPU_IO_PPI_ACCESS Mem;
  EFI_PEI_CPU_IO_PPI_ACCESS Io;
  EFI_PEI_CPU_IO_PPI_READ8 IoRead8;
  EFI_PEI_CPU_IO_PPI_READ16 IoRead16;
  EFI_PEI_CPU_IO_PPI_READ32 IoRead32;
  EFI_PEI_CPU_IO_PPI_READ64 IoRead64;
  EFI_PEI_CPU_IO_PPI_WRITE8 IoWrite8;
  EFI_PEI_CPU_IO_PPI_WRITE16 IoWrite16;
  EFI_PEI_CPU_IO_PPI_WRITE32 IoWrite32;
  EFI_PEI_CPU_IO_PPI_WRITE64 IoWrite64;
  EFI_PEI_CPU_IO_PPI_READ8 MemRead8;
  EFI_PEI_CPU_IO_PPI_READ16 MemRead16;
  EFI_PEI_CPU_IO_PPI_READ32 MemRead32;
  EFI_PEI_CPU_IO_PPI_READ64 MemRead64;
  EFI_PEI_CPU_IO_PPI_WRITE8 MemWrite8;
  EFI_PEI_CPU_IO_PPI_WRITE16 MemWrite16;
  EFI_PEI_CPU_IO_PPI_WRITE32 MemWrite32;
  EFI_PEI_CPU_IO_PPI_WRITE64 MemWrite64;
};
static_assert(sizeof(EFI_PEI_CPU_IO_PPI) == 20 * 8, "CPU I/O PPI");
