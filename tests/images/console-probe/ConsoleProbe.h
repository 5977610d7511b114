// ConsoleProbe: a test application that prints what kapu-host's console, pointer and serial
// ports give an image, in lines the end-to-end tests compare. One command per run:
//   ConsoleProbe.efi keys N [-plain]   N keys, each as read (extended input, or the plain one)
//   ConsoleProbe.efi pointer N         the pointer's mode, then N pointer states
//   ConsoleProbe.efi serial [SECONDS]  the first serial port set to 9600 7E2, written to, and
//                                      read for up to SECONDS
// Every line goes to the console and, prefixed "ConsoleProbe: ", to the debug log.
#pragma once

#include "Uefi/Uefi.h"

#define PROBE_MAX_WORDS 4

struct PROBE_WORDS {
  CHAR16 Text[128];
  const CHAR16 *Word[PROBE_MAX_WORDS];  // Word[0] is the image name, Word[1] the command
  UINTN Count;
};

extern "C" {
// A line on the console and in the debug log (formatted as UnicodeBufferPrint does).
EFIAPI VOID ProbeSay(const CHAR16 *Format, ...);
// Word Index as a decimal number; Default when there is no such word, FALSE when it is not one.
BOOLEAN ProbeNumber(const PROBE_WORDS *Words, UINTN Index, UINTN Default, UINTN *Value);

EFI_STATUS RunKeys(const PROBE_WORDS *Words);
EFI_STATUS RunPointer(const PROBE_WORDS *Words);
EFI_STATUS RunSerial(const PROBE_WORDS *Words);
}
