// The stand-in's SMBIOS dump: when fw_cfg has the file opt/kapu/stand-in/smbios, QEMU's SMBIOS
// entry point and tables (etc/smbios/smbios-anchor, etc/smbios/smbios-tables) go to the debug
// console at port 0x404 in the layout of `dmidecode --dump-bin`: the entry point at 0 with its
// table address 0x20 and its checksums redone, the tables at 0x20.
#pragma once

#include "Uefi/UefiBaseType.h"

namespace qemu {

inline constexpr UINT16 kSmbiosDumpPort = 0x404;

// EFI_SUCCESS with the bytes written in *Written; EFI_NOT_FOUND when no dump is asked for;
// EFI_VOLUME_CORRUPTED when QEMU's entry point is neither a 2.x nor a 3.0 one.
EFI_STATUS WriteSmbiosDump(UINTN *Written);

// Rewrites an entry point (2.x or 3.0, Length bytes) for a table at 0x20 and redoes its
// checksums; FALSE when it is neither.
BOOLEAN SmbiosEntryPointForDump(UINT8 *EntryPoint, UINTN Length);

}  // namespace qemu
