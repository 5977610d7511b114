// The services table's CPU I/O and PCI configuration defaults, reset forwarding and the
// status-code service.
#include "Foundation.h"
#include "Ppi/CpuIo.h"
#include "Ppi/PciCfg2.h"
#include "Ppi/Reset.h"
#include "Ppi/StatusCode.h"
#include "library/cpu/CpuLib.h"
#include "library/pei/PeiLib.h"

namespace {

// Until a platform module installs its own, the default CPU I/O reaches the real ports and
// memory: a silent 0 would be a wrong answer without an error.
UINT64 PortRead(UINT64 Port, UINT32 Width) {
  // Any width other than 1, 2 or 4 is handled as 8 bytes. x86 has no 64-bit port access, so that
  // case joins two 32-bit reads: 0x11223344 at Port and 0x55667788 at Port + 4 give
  // 0x5566778811223344.
  switch (Width) {
    case 1:
      return IoRead8((UINT16)Port);
    case 2:
      return IoRead16((UINT16)Port);
    case 4:
      return IoRead32((UINT16)Port);
    default:
      return IoRead32((UINT16)Port) | ((UINT64)IoRead32((UINT16)(Port + 4)) << 32);
  }
}

// Mirrors PortRead: the value is cut to the width, and an 8-byte write goes out as two halves, the
// low one first at Port and the high one at Port + 4.
VOID PortWrite(UINT64 Port, UINT32 Width, UINT64 Value) {
  switch (Width) {
    case 1:
      IoWrite8((UINT16)Port, (UINT8)Value);
      break;
    case 2:
      IoWrite16((UINT16)Port, (UINT16)Value);
      break;
    case 4:
      IoWrite32((UINT16)Port, (UINT32)Value);
      break;
    default:
      IoWrite32((UINT16)Port, (UINT32)Value);
      IoWrite32((UINT16)(Port + 4), (UINT32)(Value >> 32));
      break;
  }
}

// The volatile access makes the compiler perform each read at exactly the chosen width, which
// device registers need; a merged or split access could have other effects.
UINT64 MemoryRead(UINT64 Address, UINT32 Width) {
  switch (Width) {
    case 1:
      return *(volatile UINT8 *)(UINTN)Address;
    case 2:
      return *(volatile UINT16 *)(UINTN)Address;
    case 4:
      return *(volatile UINT32 *)(UINTN)Address;
    default:
      return *(volatile UINT64 *)(UINTN)Address;
  }
}

// Bits of Value above the width are dropped by the casts, so callers may pass a zero-extended
// value of any size.
VOID MemoryWrite(UINT64 Address, UINT32 Width, UINT64 Value) {
  switch (Width) {
    case 1:
      *(volatile UINT8 *)(UINTN)Address = (UINT8)Value;
      break;
    case 2:
      *(volatile UINT16 *)(UINTN)Address = (UINT16)Value;
      break;
    case 4:
      *(volatile UINT32 *)(UINTN)Address = (UINT32)Value;
      break;
    default:
      *(volatile UINT64 *)(UINTN)Address = Value;
      break;
  }
}

// Block transfer: plain widths step both sides, FIFO keeps the address, fill keeps the buffer.
EFI_STATUS Transfer(BOOLEAN Io, BOOLEAN Write, EFI_PEI_CPU_IO_PPI_WIDTH Width, UINT64 Address, UINTN Count,
                    VOID *Buffer) {
  // Checked before any access, so a refused request touches neither side. A count of zero with
  // valid arguments succeeds without an access, but it still needs a buffer.
  if (Buffer == nullptr || Width >= EfiPeiCpuIoWidthMaximum) {
    return EFI_INVALID_PARAMETER;
  }
  // The width values come in groups of four, each running through 8, 16, 32 and 64 bits, so the
  // low two bits are the log2 of the size. The 16-bit FIFO width is 5: 5 & 3 = 1, and 1 << 1 = 2
  // bytes.
  UINT32 Bytes = 1U << (Width & 3);
  UINTN AddressStep = Width < EfiPeiCpuIoWidthFifoUint8 ? Bytes : 0;
  UINTN BufferStep = Width < EfiPeiCpuIoWidthFillUint8 ? Bytes : 0;
  auto *Data = (UINT8 *)Buffer;
  for (UINTN Index = 0; Index < Count; Index++) {
    // Must start at zero for each element, because the write path ORs bytes into it.
    UINT64 Value = 0;
    if (Write) {
      // Builds the value byte by byte, lowest byte first, so Buffer needs no alignment. The bytes
      // 0x34, 0x12 become 0x1234 for a 2-byte width.
      for (UINT32 Byte = 0; Byte < Bytes; Byte++) {
        Value |= (UINT64)Data[Byte] << (8 * Byte);
      }
      // The element is passed on as one access of its full width; only the buffer side is handled
      // in bytes.
      Io ? PortWrite(Address, Bytes, Value) : MemoryWrite(Address, Bytes, Value);
    } else {
      Value = Io ? PortRead(Address, Bytes) : MemoryRead(Address, Bytes);
      // The reverse of the write path: the lowest byte of the value goes to the lowest buffer
      // address.
      for (UINT32 Byte = 0; Byte < Bytes; Byte++) {
        Data[Byte] = (UINT8)(Value >> (8 * Byte));
      }
    }
    Address += AddressStep;
    Data += BufferStep;
  }
  return EFI_SUCCESS;
}

// Generates the four block services, which differ only in the two flags given to Transfer. The
// services pointer and the PPI pointer are unnamed because the defaults keep no state.
#define CPU_IO_BLOCK(Name, Io, Write)                                                                           \
  EFI_STATUS EFIAPI Name(const EFI_PEI_SERVICES **, const EFI_PEI_CPU_IO_PPI *, EFI_PEI_CPU_IO_PPI_WIDTH Width, \
                         UINT64 Address, UINTN Count, VOID *Buffer) {                                           \
    return Transfer(Io, Write, Width, Address, Count, Buffer);                                                  \
  }
CPU_IO_BLOCK(PeiDefaultMemRead, FALSE, FALSE)
CPU_IO_BLOCK(PeiDefaultMemWrite, FALSE, TRUE)
CPU_IO_BLOCK(PeiDefaultIoRead, TRUE, FALSE)
CPU_IO_BLOCK(PeiDefaultIoWrite, TRUE, TRUE)
#undef CPU_IO_BLOCK

#define CPU_IO_TYPED(Bits, Kind, Access)                                                                           \
  UINT##Bits EFIAPI PeiDefault##Kind##Read##Bits(const EFI_PEI_SERVICES **, const EFI_PEI_CPU_IO_PPI *,            \
                                                 UINT64 Address) {                                                 \
    return (UINT##Bits)Access##Read(Address, Bits / 8);                                                            \
  }                                                                                                                \
  VOID EFIAPI PeiDefault##Kind##Write##Bits(const EFI_PEI_SERVICES **, const EFI_PEI_CPU_IO_PPI *, UINT64 Address, \
                                            UINT##Bits Data) {                                                     \
    Access##Write(Address, Bits / 8, Data);                                                                        \
  }
CPU_IO_TYPED(8, Io, Port)
CPU_IO_TYPED(16, Io, Port)
CPU_IO_TYPED(32, Io, Port)
CPU_IO_TYPED(64, Io, Port)
CPU_IO_TYPED(8, Mem, Memory)
CPU_IO_TYPED(16, Mem, Memory)
CPU_IO_TYPED(32, Mem, Memory)
CPU_IO_TYPED(64, Mem, Memory)
#undef CPU_IO_TYPED

EFI_STATUS EFIAPI PeiDefaultPciCfg2Read(const EFI_PEI_SERVICES **, const EFI_PEI_PCI_CFG2_PPI *,
                                        EFI_PEI_PCI_CFG_PPI_WIDTH, UINT64, VOID *) {
  // Nothing is written to the caller's buffer, so the status is the only sign that no data came
  // back.
  return EFI_NOT_AVAILABLE_YET;
}

EFI_STATUS EFIAPI PeiDefaultPciCfg2Modify(const EFI_PEI_SERVICES **, const EFI_PEI_PCI_CFG2_PPI *,
                                          EFI_PEI_PCI_CFG_PPI_WIDTH, UINT64, VOID *, VOID *) {
  return EFI_NOT_AVAILABLE_YET;
}

}  // namespace

// The initializer is positional and must follow the member order of the PPI structure. Many
// neighbours share a signature, so two swapped entries, such as a block read and a block write,
// would still compile. constinit guarantees that the table is filled in without code running at
// start-up.
constinit EFI_PEI_CPU_IO_PPI mDefaultCpuIoPpi = {
    {PeiDefaultMemRead, PeiDefaultMemWrite},
    {PeiDefaultIoRead, PeiDefaultIoWrite},
    PeiDefaultIoRead8,
    PeiDefaultIoRead16,
    PeiDefaultIoRead32,
    PeiDefaultIoRead64,
    PeiDefaultIoWrite8,
    PeiDefaultIoWrite16,
    PeiDefaultIoWrite32,
    PeiDefaultIoWrite64,
    PeiDefaultMemRead8,
    PeiDefaultMemRead16,
    PeiDefaultMemRead32,
    PeiDefaultMemRead64,
    PeiDefaultMemWrite8,
    PeiDefaultMemWrite16,
    PeiDefaultMemWrite32,
    PeiDefaultMemWrite64,
};

// The read stub also fills the write slot, which works because both have the same signature and
// both just refuse.
constinit EFI_PEI_PCI_CFG2_PPI mDefaultPciCfg2Ppi = {PeiDefaultPciCfg2Read, PeiDefaultPciCfg2Read,
                                                     PeiDefaultPciCfg2Modify, 0};

EFI_STATUS EFIAPI PeiReportStatusCode(const EFI_PEI_SERVICES **PeiServices, EFI_STATUS_CODE_TYPE Type,
                                      EFI_STATUS_CODE_VALUE Value, UINT32 Instance, const EFI_GUID *CallerId,
                                      const EFI_STATUS_CODE_DATA *Data) {
  VOID *Ppi = nullptr;
  // The router is looked up on every call, so one installed later is picked up at the next report
  // and no pointer is kept across the move to permanent memory.
  if (EFI_ERROR(LocatePpiOf(FoundationFromServices(PeiServices), &gEfiPeiStatusCodePpiGuid, 0, nullptr, &Ppi))) {
    return EFI_NOT_AVAILABLE_YET;
  }
  auto *Router = (EFI_PEI_PROGRESS_CODE_PPI *)Ppi;
  // The router's own status goes back to the caller unchanged.
  return Router->ReportStatusCode(PeiServices, Type, Value, Instance, CallerId, Data);
}

// This service receives no services pointer, so it finds the foundation through CurrentFoundation
// instead of its arguments.
VOID EFIAPI PeiResetSystem2(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData) {
  VOID *Ppi = nullptr;
  if (EFI_ERROR(LocatePpiOf(CurrentFoundation(), &gEfiPeiReset2PpiGuid, 0, nullptr, &Ppi))) {
    // With no reset PPI installed the function reports the error and returns, so a caller must be
    // ready to go on running.
    ReportStatusCodeIfEnabled(EFI_ERROR_CODE | EFI_ERROR_MAJOR, EFI_SW_PEI_CORE_EC_RESET_NOT_AVAILABLE);
    return;
  }
  ((EFI_PEI_RESET2_PPI *)Ppi)->ResetSystem(ResetType, ResetStatus, DataSize, ResetData);
}

EFI_STATUS EFIAPI PeiResetSystem(const EFI_PEI_SERVICES **PeiServices) {
  // Tries the newer PPI with a cold reset first. Control comes back here only if no reset took
  // place, and then the older PPI gets its turn.
  PeiResetSystem2(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  VOID *Ppi = nullptr;
  if (EFI_ERROR(LocatePpiOf(FoundationFromServices(PeiServices), &gEfiPeiResetPpiGuid, 0, nullptr, &Ppi))) {
    // With neither PPI installed this is the second report of the same code, after the one from
    // PeiResetSystem2.
    ReportStatusCodeIfEnabled(EFI_ERROR_CODE | EFI_ERROR_MAJOR, EFI_SW_PEI_CORE_EC_RESET_NOT_AVAILABLE);
    return EFI_NOT_AVAILABLE_YET;
  }
  return ((EFI_PEI_RESET_PPI *)Ppi)->ResetSystem(PeiServices);
}
