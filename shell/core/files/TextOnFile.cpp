// Console stand-ins over shell files: a simple text output that writes into a file and a simple
// text input that hands out a file's characters as keys, each installed on a handle of its own.
#include "library/file/FileLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/files/ShellFiles.h"

namespace {

constinit BOOLEAN mStdInIsAscii = FALSE;

SHELL_TEXT_OUT_ON_FILE *TextOutOf(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) { return (SHELL_TEXT_OUT_ON_FILE *)This; }
SHELL_TEXT_IN_ON_FILE *TextInOf(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This) { return (SHELL_TEXT_IN_ON_FILE *)This; }

EFI_STATUS EFIAPI OutReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI OutString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  UINTN Size = StrLen(String) * sizeof(CHAR16);
  return FileOpWrite(TextOutOf(This)->TargetFile, &Size, String);
}

EFI_STATUS EFIAPI OutTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI OutQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns, UINTN *Rows) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console = TextOutOf(This)->ConsoleOut;
  if (Console == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return Console->QueryMode(Console, ModeNumber, Columns, Rows);
}

EFI_STATUS EFIAPI OutSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI OutSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OutClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OutSetCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OutEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI InReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) { return EFI_SUCCESS; }

// Once the bytes are used up (or the file gave fewer than it promised) no key will ever come:
// the answer is EFI_DEVICE_ERROR, never EFI_NOT_READY, because the wait event is always
// signalled and a key loop that waits again on EFI_NOT_READY would spin for ever.
EFI_STATUS EFIAPI InReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  if (This == nullptr || Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SHELL_TEXT_IN_ON_FILE *Record = TextInOf(This);
  UINTN CharacterSize = mStdInIsAscii ? 1 : sizeof(CHAR16);
  CHAR16 Character;
  do {
    // A byte-order mark (a redirected Unicode file starts with one) is no key.
    if (Record->BytesLeft == 0) {
      return EFI_DEVICE_ERROR;
    }
    Record->BytesLeft = Record->BytesLeft > CharacterSize ? Record->BytesLeft - CharacterSize : 0;
    Character = 0;
    UINTN Size = CharacterSize;
    EFI_STATUS Status = FileOpRead(Record->SourceFile, &Size, &Character);
    if (EFI_ERROR(Status) || Size != CharacterSize) {
      Record->BytesLeft = 0;
      return EFI_ERROR(Status) && Status != EFI_NOT_READY ? Status : EFI_DEVICE_ERROR;
    }
  } while (CharacterSize == sizeof(CHAR16) && Character == SHELL_UNICODE_BOM);
  Key->ScanCode = 0;
  Key->UnicodeChar = Character;
  return EFI_SUCCESS;
}

// Input from a file never has to be waited for: the end of it is told by ReadKeyStroke.
VOID EFIAPI SignalSelf(EFI_EVENT Event, VOID *Context) { gBS->SignalEvent(Event); }

// Bytes between the position and the end; 0 for a file that cannot tell (the null file, variables).
UINT64 BytesAfterPosition(EFI_FILE_PROTOCOL *File) {
  UINT64 Size = 0;
  UINT64 Position = 0;
  if (EFI_ERROR(FileOpGetSize(File, &Size)) || EFI_ERROR(FileOpGetPosition(File, &Position)) || Position > Size) {
    return 0;
  }
  return Size - Position;
}

}  // namespace

extern "C" {

VOID ShellFilesSetStdInAscii(BOOLEAN Ascii) { mStdInIsAscii = Ascii; }

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *CreateTextOutOnFile(EFI_FILE_PROTOCOL *ShellFile, EFI_HANDLE *HandleOut,
                                                     EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConsoleOut) {
  if (ShellFile == nullptr || HandleOut == nullptr) {
    return nullptr;
  }
  SHELL_TEXT_OUT_ON_FILE *Record = (SHELL_TEXT_OUT_ON_FILE *)PoolAllocateZeroed(sizeof(SHELL_TEXT_OUT_ON_FILE));
  if (Record == nullptr) {
    return nullptr;
  }
  EFI_SIMPLE_TEXT_OUTPUT_MODE *Mode =
      (EFI_SIMPLE_TEXT_OUTPUT_MODE *)PoolAllocateZeroed(sizeof(EFI_SIMPLE_TEXT_OUTPUT_MODE));
  if (Mode == nullptr) {
    PoolFree(Record);
    return nullptr;
  }
  if (ConsoleOut != nullptr && ConsoleOut->Mode != nullptr) {
    *Mode = *ConsoleOut->Mode;
  }
  Record->Protocol =
      EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL{OutReset,        OutString,      OutTestString, OutQueryMode,    OutSetMode,
                                      OutSetAttribute, OutClearScreen, OutSetCursor,  OutEnableCursor, Mode};
  Record->TargetFile = ShellFile;
  Record->ConsoleOut = ConsoleOut;
  EFI_STATUS Status = gBS->InstallProtocolInterface(&Record->InstallHandle, &gEfiSimpleTextOutProtocolGuid,
                                                    EFI_NATIVE_INTERFACE, &Record->Protocol);
  if (EFI_ERROR(Status)) {
    PoolFree(Mode);
    PoolFree(Record);
    return nullptr;
  }
  *HandleOut = Record->InstallHandle;
  return &Record->Protocol;
}

EFI_STATUS CloseTextOutOnFile(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *TextOut) {
  if (TextOut == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SHELL_TEXT_OUT_ON_FILE *Record = TextOutOf(TextOut);
  EFI_STATUS Status =
      gBS->UninstallProtocolInterface(Record->InstallHandle, &gEfiSimpleTextOutProtocolGuid, &Record->Protocol);
  PoolFree(Record->Protocol.Mode);
  PoolFree(Record);
  return Status;
}

EFI_SIMPLE_TEXT_INPUT_PROTOCOL *CreateTextInOnFile(EFI_FILE_PROTOCOL *ShellFile, EFI_HANDLE *HandleOut) {
  if (ShellFile == nullptr || HandleOut == nullptr) {
    return nullptr;
  }
  SHELL_TEXT_IN_ON_FILE *Record = (SHELL_TEXT_IN_ON_FILE *)PoolAllocateZeroed(sizeof(SHELL_TEXT_IN_ON_FILE));
  if (Record == nullptr) {
    return nullptr;
  }
  Record->Protocol.Reset = InReset;
  Record->Protocol.ReadKeyStroke = InReadKeyStroke;
  Record->SourceFile = ShellFile;
  Record->BytesLeft = BytesAfterPosition(ShellFile);
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, SignalSelf, nullptr, &Record->Protocol.WaitForKey);
  if (EFI_ERROR(Status)) {
    PoolFree(Record);
    return nullptr;
  }
  Status = gBS->InstallProtocolInterface(&Record->InstallHandle, &gEfiSimpleTextInProtocolGuid, EFI_NATIVE_INTERFACE,
                                         &Record->Protocol);
  if (EFI_ERROR(Status)) {
    gBS->CloseEvent(Record->Protocol.WaitForKey);
    PoolFree(Record);
    return nullptr;
  }
  *HandleOut = Record->InstallHandle;
  return &Record->Protocol;
}

EFI_STATUS CloseTextInOnFile(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *TextIn) {
  if (TextIn == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SHELL_TEXT_IN_ON_FILE *Record = TextInOf(TextIn);
  EFI_STATUS CloseStatus = gBS->CloseEvent(Record->Protocol.WaitForKey);
  EFI_STATUS Status =
      gBS->UninstallProtocolInterface(Record->InstallHandle, &gEfiSimpleTextInProtocolGuid, &Record->Protocol);
  PoolFree(Record);
  return EFI_ERROR(CloseStatus) ? CloseStatus : Status;
}

}  // extern "C"
