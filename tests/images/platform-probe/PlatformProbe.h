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
//
// A command is a PROBE_COMMAND in its own file, named in the table of PlatformProbe.cpp.
#pragma once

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

EFI_STATUS ProbeSmbios(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbeAcpi(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbeHandoff(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbeMemmap(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbeStatus(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbeLock(const PROBE_ARGUMENTS *Arguments);
EFI_STATUS ProbeDecompress(const PROBE_ARGUMENTS *Arguments);
}
