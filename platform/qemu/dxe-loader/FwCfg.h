// QEMU's fw_cfg through its I/O ports: files found by name in the directory, read byte by byte.
//
//   UINT16 Selector; UINT32 Size;
//   if (qemu::FwCfgFindFile ("etc/smbios/smbios-anchor", &Selector, &Size)) {
//     qemu::FwCfgSelect (Selector);
//     qemu::FwCfgReadBytes (Buffer, Size < sizeof Buffer ? Size : sizeof Buffer);
//   }
#pragma once

#include "Uefi/UefiBaseType.h"

namespace qemu {

inline constexpr UINT16 kFwCfgSelectorPort = 0x510;
inline constexpr UINT16 kFwCfgDataPort = 0x511;
inline constexpr UINT16 kFwCfgSignature = 0x0000;
inline constexpr UINT16 kFwCfgFileDirectory = 0x0019;

// TRUE when fw_cfg answers with its "QEMU" signature.
BOOLEAN FwCfgPresent();
// The selector and size of the file Name (at most 55 characters), or FALSE.
BOOLEAN FwCfgFindFile(const CHAR8 *Name, UINT16 *Selector, UINT32 *Size);
// Selects an item; the reads that follow start at its first byte.
VOID FwCfgSelect(UINT16 Selector);
VOID FwCfgReadBytes(VOID *Buffer, UINTN Count);

}  // namespace qemu
