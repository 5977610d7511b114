// A UEFI application the shell runs in its end-to-end tests: it reads its standard input through
// the shell-parameters protocol on its own image handle (with the shell protocol's ReadFile when
// there is one), and writes "in: <line>" for every line it read, then "StdInProbe: N lines", to
// its standard output. UTF-16 input starts with the byte-order mark; anything else is read as
// ASCII, one byte per character. So pipes and input redirection can be checked end to end.
#include "Protocol/Shell.h"
#include "Protocol/ShellParameters.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/runtime/ModuleEntry.h"
#include "library/string/StringLib.h"

namespace {

constexpr UINTN kMaxInputBytes = 64 * 1024;  // more than any test feeds it
constexpr UINTN kReadSize = 4096;
constexpr UINTN kMaxReads = 1024;  // a file that never ends still lets the probe finish

EFI_SHELL_PROTOCOL *mShell = nullptr;

EFI_STATUS ReadStdIn(SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer) {
  return mShell != nullptr ? mShell->ReadFile(File, Size, Buffer) : File->Read(File, Size, Buffer);
}

EFI_STATUS WriteStdOut(SHELL_FILE_HANDLE File, const CHAR16 *Text) {
  UINTN Size = StrLen(Text) * sizeof(CHAR16);
  VOID *Buffer = const_cast<CHAR16 *>(Text);
  return mShell != nullptr ? mShell->WriteFile(File, &Size, Buffer) : File->Write(File, &Size, Buffer);
}

// Writes "in: " Line[0..Length) CR LF.
VOID WriteLine(SHELL_FILE_HANDLE StdOut, const CHAR16 *Line, UINTN Length) {
  CHAR16 *Text = (CHAR16 *)PoolAllocateZeroed((Length + 7) * sizeof(CHAR16));
  if (Text == nullptr) return;
  MemCopy(Text, u"in: ", 4 * sizeof(CHAR16));
  MemCopy(Text + 4, Line, Length * sizeof(CHAR16));
  Text[4 + Length] = u'\r';
  Text[5 + Length] = u'\n';
  WriteStdOut(StdOut, Text);
  PoolFree(Text);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(ImageHandle, &gEfiShellParametersProtocolGuid, (VOID **)&Parameters);
  if (EFI_ERROR(Status) || Parameters == nullptr || Parameters->StdIn == nullptr || Parameters->StdOut == nullptr) {
    ConsolePrint(u"StdInProbe: no shell parameters (%r)\r\n", Status);
    return EFI_NOT_FOUND;
  }
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiShellProtocolGuid, nullptr, (VOID **)&mShell))) mShell = nullptr;

  UINT8 *Data = (UINT8 *)PoolAllocateZeroed(kMaxInputBytes);
  if (Data == nullptr) return EFI_OUT_OF_RESOURCES;
  UINTN Total = 0;
  for (UINTN Reads = 0; Reads < kMaxReads && Total < kMaxInputBytes; Reads++) {
    UINTN Size = kMaxInputBytes - Total < kReadSize ? kMaxInputBytes - Total : kReadSize;
    Status = ReadStdIn(Parameters->StdIn, &Size, Data + Total);
    if (EFI_ERROR(Status)) {
      CHAR16 Message[64];
      UnicodeBufferPrint(Message, sizeof(Message), u"StdInProbe: read failed (%r)\r\n", Status);
      WriteStdOut(Parameters->StdOut, Message);
      break;
    }
    if (Size == 0) break;
    Total += Size;
  }

  // The text as UTF-16 units, whatever its encoding.
  BOOLEAN Unicode = Total >= 2 && Data[0] == 0xFF && Data[1] == 0xFE;
  UINTN Units = Unicode ? (Total - 2) / 2 : Total;
  CHAR16 *Text = (CHAR16 *)PoolAllocateZeroed((Units + 1) * sizeof(CHAR16));
  if (Text == nullptr) {
    PoolFree(Data);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Units; Index++) {
    Text[Index] = Unicode ? (CHAR16)(Data[2 + 2 * Index] | (Data[3 + 2 * Index] << 8)) : (CHAR16)Data[Index];
  }
  PoolFree(Data);

  UINTN Lines = 0;
  UINTN Start = 0;
  for (UINTN Index = 0; Index <= Units; Index++) {
    if (Index < Units && Text[Index] != u'\n') continue;
    if (Index == Units && Start == Units) break;  // nothing after the last line end
    UINTN End = Index;
    while (End > Start && Text[End - 1] == u'\r') End--;
    WriteLine(Parameters->StdOut, Text + Start, End - Start);
    Lines++;
    Start = Index + 1;
  }
  PoolFree(Text);
  CHAR16 Summary[48];
  UnicodeBufferPrint(Summary, sizeof(Summary), u"StdInProbe: %d lines\r\n", (INT32)Lines);
  WriteStdOut(Parameters->StdOut, Summary);
  return EFI_SUCCESS;
}
