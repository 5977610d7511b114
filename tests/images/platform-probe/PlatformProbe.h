// PlatformProbe: a test application that reads what kapu-host's platform serves, one command per
// source file, and prints what it read on the console and the debug log ("PlatformProbe: ...").
//
//   PlatformProbe.efi smbios FILE   the SMBIOS table in dmidecode's dump layout, to FILE on FS0
//   PlatformProbe.efi acpi [-u]     installs an SSDT and an NFIT, lists the tables; -u then
//                                   uninstalls the SSDT and lists them again
//   PlatformProbe.efi handoff [svam] reads control registers and MSRs, calls ExitBootServices,
//                                   then runs lgdt (or calls SetVirtualAddressMap)
//   PlatformProbe.efi memmap        the memory map, a descriptor per line
//   PlatformProbe.efi status        reports a progress code and an error code with data
//   PlatformProbe.efi lock NAME     asks to lock the variable NAME, then writes it
//   PlatformProbe.efi decompress IN OUT   expands IN (UEFI compression format) to OUT on FS0
//   PlatformProbe.efi pci           every PCI function, read by root bridge, ECAM and ports
//   PlatformProbe.efi pci-write SSSS:BB:DD.F OFF VALUE
//                                   16 bits through the function's PCI I/O, read back three ways
//   PlatformProbe.efi keys N [-plain]   N keys, each as read (extended input, or the plain one)
//   PlatformProbe.efi pointer N     the pointer's mode, then N pointer states
//   PlatformProbe.efi serial [SECONDS]  the first serial port set to 9600 7E2, written to, and
//                                   read for up to SECONDS
//   PlatformProbe.efi fv            every firmware volume and its files (name, type, UI name)
//
// A command is a PROBE_COMMAND in its own file, named in the table of PlatformProbe.cpp.
#pragma once

#include "Protocol/CpuIo2.h"
#include "Protocol/PciIo.h"
#include "Protocol/PciRootBridgeIo.h"
#include "Uefi/Uefi.h"

#define PROBE_MAX_WORDS 8

// The words after the command's name.
struct PROBE_ARGUMENTS {
  UINTN Count;
  const CHAR16 *Word[PROBE_MAX_WORDS];
};

typedef EFI_STATUS (*PROBE_COMMAND)(const PROBE_ARGUMENTS *Arguments);

extern "C" {
// One line (formatted as UnicodeBufferPrint does) on the console and the debug log.
EFIAPI VOID ProbeSay(const CHAR16 *Format, ...);
// Writes Size bytes to Name on the first file system, replacing what was there.
EFI_STATUS ProbeWriteFile(const CHAR16 *Name, const VOID *Data, UINTN Size);
// Reads the whole of Name on the first file system into pool (PoolFree it).
EFI_STATUS ProbeReadFile(const CHAR16 *Name, VOID **Data, UINTN *Size);
// Argument Index as a decimal number; Default when there is no such word, FALSE when it is not one.
BOOLEAN ProbeNumber(const PROBE_ARGUMENTS *Arguments, UINTN Index, UINTN Default, UINTN *Value);

EFI_STATUS ProbeSmbios(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbeAcpi(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbeHandoff(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbeMemmap(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbeStatus(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbeLock(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbeDecompress(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbePci(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbePciWrite(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbeKeys(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbePointer(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbeSerial(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbeFv(const PROBE_ARGUMENTS *Arguments);

// Configuration reads of 2 or 4 bytes: by the root bridge (all ones when refused), by CPU I/O 2
// in the MCFG's window for Segment (FALSE when there is none), by out 0xCF8/in 0xCFC.
UINT32 ProbeRootBridgeRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge, UINT8 Bus, UINT8 Device, UINT8 Function,
                           UINT32 Register, UINT32 Width);
BOOLEAN ProbeEcamRead(UINT16 Segment, UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Register, UINT32 Width,
                      UINT32 *Value);
// Digits lower-case hexadecimal digits of Value into Text (Digits + 1 characters), the form
// lspci and sysfs write PCI numbers in (the print engine writes upper case).
const CHAR16 *ProbeHex(UINT64 Value, UINTN Digits, CHAR16 *Text);
UINT32 ProbePortRead(UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Register, UINT32 Width);
}
