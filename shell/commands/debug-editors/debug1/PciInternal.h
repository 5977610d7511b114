// The pci command's pieces: the class-name tables, a function's configuration-space copy and
// the explainers of its header, its PCI Express capability and its extended capabilities.
// Private to this folder.
#pragma once

#include "Shell/ShellStatus.h"
#include "Uefi/Uefi.h"

struct PCI_CLASS_NAME_ROW {
  UINT8 Code;
  const CHAR16 *Name;  // NULL ends a level
  const PCI_CLASS_NAME_ROW *Lower;
};
extern const PCI_CLASS_NAME_ROW PciClassNameTable[];

// ClassCode: programming interface, subclass, base class, in memory order.
VOID PrintPciClassCode(const UINT8 *ClassCode, BOOLEAN IncludeProgrammingInterface);

// One function's configuration space: the 256 bytes of the header, then the extended space when
// it could be read. Reads past what is held answer 0, so a device's pointers and lengths never
// lead outside the copy.
struct PCI_CONFIG_COPY {
  UINT8 Bytes[0x1000];
  BOOLEAN HasExtended;

  UINT64 Read(UINTN Offset, UINTN Size) const {
    UINT64 Value = 0;
    for (UINTN Index = Size; Index > 0; Index--) {
      const UINTN At = Offset + Index - 1;
      const BOOLEAN Held = At < 0x100 || (HasExtended && At < 0x1000);
      Value = Value << 8 | (Held ? Bytes[At] : 0);
    }
    return Value;
  }
  UINT8 Read8(UINTN Offset) const { return (UINT8)Read(Offset, 1); }
  UINT16 Read16(UINTN Offset) const { return (UINT16)Read(Offset, 2); }
  UINT32 Read32(UINTN Offset) const { return (UINT32)Read(Offset, 4); }
  UINT64 Read64(UINTN Offset) const { return Read(Offset, 8); }
};

// The offset of the PCI Express capability in the header's capability list, or 0.
UINTN FindPcieCapability(const PCI_CONFIG_COPY &Config);

VOID ExplainPciHeader(const PCI_CONFIG_COPY &Config);
// The PCI Express capability at Capability, register by register. SHELL_ABORTED on a break.
SHELL_STATUS ExplainPcieCapability(const PCI_CONFIG_COPY &Config, UINTN Capability);
// The extended capabilities from 0x100 on (only the one of id Only unless it is 0xFFFF).
SHELL_STATUS ExplainPcieExtendedCapabilities(const PCI_CONFIG_COPY &Config, UINTN Capability, UINT16 Only);

// "  Label:" padded with blanks to Column, where the value's highlighting starts.
VOID PrintPciFieldLabel(UINTN Column, const CHAR16 *Label);
