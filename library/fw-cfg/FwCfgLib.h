// QEMU's fw_cfg device: items by number, files by name, read through the I/O ports or, when the
// device offers it and SEV is off, through DMA. Each image keeps its own probe result.
//
//   FwCfgProbe (MemEncryptSevIsEnabled (), TRUE);   // prints what it found
//   UINT16 Item; UINTN Size;
//   if (!EFI_ERROR (FwCfgFindFile ("etc/e820", &Item, &Size))) {
//     FwCfgSelect (Item);
//     FwCfgReadBytes (sizeof Entry, &Entry);
//   }
//   BOOLEAN Value;
//   EFI_STATUS Status = FwCfgReadBoolFile ("opt/kapu/PcdSetNxForStack", &Value);
//
// Without a device (wrong signature or revision 0) reads give zeros and lookups EFI_UNSUPPORTED.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr UINT16 FW_CFG_ITEM_SIGNATURE = 0x0000;
inline constexpr UINT16 FW_CFG_ITEM_REVISION = 0x0001;
inline constexpr UINT16 FW_CFG_ITEM_PROCESSOR_COUNT = 0x0005;
inline constexpr UINT16 FW_CFG_ITEM_FILE_DIRECTORY = 0x0019;
inline constexpr UINT32 FW_CFG_SIGNATURE_QEMU = 0x554D4551;  // "QEMU" read little-endian
inline constexpr UINTN FW_CFG_FILE_NAME_SIZE = 56;

#pragma pack(push, 1)
// One directory entry; numbers are big-endian.
struct FW_CFG_FILE_ENTRY {
  UINT32 Size;
  UINT16 Select;
  UINT16 Reserved;
  CHAR8 Name[FW_CFG_FILE_NAME_SIZE];
};
// The DMA descriptor; every field big-endian.
struct FW_CFG_DMA_ACCESS {
  UINT32 Control;
  UINT32 Length;
  UINT64 Address;
};
#pragma pack(pop)
static_assert(sizeof(FW_CFG_FILE_ENTRY) == 64, "fw_cfg directory entry");
static_assert(sizeof(FW_CFG_DMA_ACCESS) == 16, "fw_cfg DMA descriptor");

inline constexpr UINT32 FW_CFG_DMA_CTL_ERROR = 0x01;
inline constexpr UINT32 FW_CFG_DMA_CTL_READ = 0x02;

extern "C" {
// Reads the signature and revision and decides between no device, the port interface and DMA
// (never DMA with SevActive). With Report the findings are printed at level 0x40.
VOID FwCfgProbe(BOOLEAN SevActive, BOOLEAN Report);
BOOLEAN FwCfgPresent();
BOOLEAN FwCfgDmaAvailable();

// Selects an item (printing "Select Item: 0x%x" at level 0x40); reads continue from its start.
VOID FwCfgSelect(UINT16 Item);
// Size bytes of the selected item; zeros without a device.
VOID FwCfgReadBytes(UINTN Size, VOID *Buffer);
UINT16 FwCfgRead16();
UINT32 FwCfgRead32();
UINT64 FwCfgRead64();
// The raw transfer behind FwCfgReadBytes: DMA when available, else the data port. A DMA error is
// an assertion; the buffer is then zeroed.
VOID FwCfgTransfer(UINTN Size, VOID *Buffer);

// The item and size of a file; EFI_UNSUPPORTED without a device, EFI_NOT_FOUND when no entry
// carries Name (the first of equal names wins; a name must end within the entry's 56 bytes; at
// most 4096 entries are read, so a directory that reads as garbage cannot hold the boot).
EFI_STATUS FwCfgFindFile(const CHAR8 *Name, UINT16 *Item, UINTN *Size);
// A boolean file: one of N n 0 / Y y 1, alone, with "\n" or with "\r\n". EFI_BAD_BUFFER_SIZE for
// 4 bytes or more, EFI_PROTOCOL_ERROR for anything else; FwCfgFindFile's errors unchanged.
EFI_STATUS FwCfgReadBoolFile(const CHAR8 *Name, BOOLEAN *Value);
}
