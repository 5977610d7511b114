// The PEI PCI configuration PPI (PI layout), reached through the services table's PciCfg member.
#pragma once

#include "Pi/PiPeiCis.h"

// Gives PCI configuration reads, writes and bit updates for one segment; the width value is the
// power of two of the access size, so Uint32 (2) means 4 bytes.
enum EFI_PEI_PCI_CFG_PPI_WIDTH : UINT32 {
  EfiPeiPciCfgWidthUint8,
  EfiPeiPciCfgWidthUint16,
  EfiPeiPciCfgWidthUint32,
  EfiPeiPciCfgWidthUint64,
  EfiPeiPciCfgWidthMaximum
};

typedef EFI_STATUS(EFIAPI *EFI_PEI_PCI_CFG2_PPI_IO)(const EFI_PEI_SERVICES **PeiServices,
                                                    const EFI_PEI_PCI_CFG2_PPI *This, EFI_PEI_PCI_CFG_PPI_WIDTH Width,
                                                    UINT64 Address, VOID *Buffer);
// SetBits and ClearBits point to masks of the chosen width, not to byte arrays of any length.
typedef EFI_STATUS(EFIAPI *EFI_PEI_PCI_CFG2_PPI_RW)(const EFI_PEI_SERVICES **PeiServices,
                                                    const EFI_PEI_PCI_CFG2_PPI *This, EFI_PEI_PCI_CFG_PPI_WIDTH Width,
                                                    UINT64 Address, VOID *SetBits, VOID *ClearBits);

struct EFI_PEI_PCI_CFG2_PPI {
  EFI_PEI_PCI_CFG2_PPI_IO Read;
  EFI_PEI_PCI_CFG2_PPI_IO Write;
  EFI_PEI_PCI_CFG2_PPI_RW Modify;
  // Two bytes at offset 24; padding brings the record to 32.
  UINT16 Segment;
};
static_assert(sizeof(EFI_PEI_PCI_CFG2_PPI) == 32, "PCI configuration PPI");
