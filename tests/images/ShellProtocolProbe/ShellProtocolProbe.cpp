// A UEFI application the shell runs in its end-to-end tests. It locates EFI_SHELL_PROTOCOL and
// works through its arguments as a list of actions, printing one line per action:
//
//   execute WORD...               Execute(own image, the words joined by blanks, no environment)
//                                 "Execute: <status> (command status <status>)"
//   setenv NAME VALUE v|nv        SetEnv, volatile or not          "SetEnv NAME: <status>"
//   getenv NAME                   GetEnvEx                         "GetEnv NAME: 'value' attributes N"
//   getvar NAME                   GetVariable under the shell-variable GUID
//                                                                  "Variable NAME: attributes N, M bytes"
//   setalias COMMAND ALIAS        SetAlias(replace, volatile)      "SetAlias ALIAS: <status>"
//   root                          IsRootShell                      "IsRootShell: TRUE|FALSE"
//
// "execute" takes the rest of the line. The image returns EFI_SUCCESS, or EFI_INVALID_PARAMETER
// for an action it does not know or that lacks its arguments.
#include "Protocol/Shell.h"
#include "Protocol/ShellParameters.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/runtime/ModuleEntry.h"
#include "library/string/StringLib.h"
#include "shell/core/environment/ShellEnvironment.h"

namespace {

struct PROBE_ARGUMENTS {
  CHAR16 **Argv;
  UINTN Argc;
  UINTN Next;  // the next argument to read
};

const CHAR16 *TakeArgument(PROBE_ARGUMENTS *Arguments) {
  return Arguments->Next < Arguments->Argc ? Arguments->Argv[Arguments->Next++] : nullptr;
}

BOOLEAN Is(const CHAR16 *Text, const CHAR16 *Word) { return StrCompare(Text, Word) == 0 ? TRUE : FALSE; }

// The remaining arguments joined by single blanks (pool); NULL when there are none or memory runs out.
CHAR16 *JoinRest(PROBE_ARGUMENTS *Arguments) {
  UINTN Size = sizeof(CHAR16);
  for (UINTN Index = Arguments->Next; Index < Arguments->Argc; Index++) {
    Size += StrSize(Arguments->Argv[Index]);
  }
  if (Arguments->Next >= Arguments->Argc) {
    return nullptr;
  }
  auto *Line = (CHAR16 *)PoolAllocateZeroed(Size);
  if (Line == nullptr) {
    return nullptr;
  }
  CHAR16 *End = Line;
  for (; Arguments->Next < Arguments->Argc; Arguments->Next++) {
    const CHAR16 *Word = Arguments->Argv[Arguments->Next];
    if (End != Line) {
      *End++ = u' ';
    }
    UINTN Length = StrLen(Word);
    MemCopy(End, Word, Length * sizeof(CHAR16));
    End += Length;
  }
  *End = 0;
  return Line;
}

EFI_STATUS Execute(EFI_SHELL_PROTOCOL *Shell, PROBE_ARGUMENTS *Arguments) {
  CHAR16 *Line = JoinRest(Arguments);
  if (Line == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS CommandStatus = EFI_NOT_STARTED;
  EFI_HANDLE Parent = gImageHandle;
  EFI_STATUS Status = Shell->Execute(&Parent, Line, nullptr, &CommandStatus);
  ConsolePrint(u"Execute: %r (command status %r)\r\n", Status, CommandStatus);
  PoolFree(Line);
  return EFI_SUCCESS;
}

EFI_STATUS SetEnv(EFI_SHELL_PROTOCOL *Shell, PROBE_ARGUMENTS *Arguments) {
  const CHAR16 *Name = TakeArgument(Arguments);
  const CHAR16 *Value = TakeArgument(Arguments);
  const CHAR16 *Kind = TakeArgument(Arguments);
  if (Kind == nullptr || (!Is(Kind, u"v") && !Is(Kind, u"nv"))) {
    return EFI_INVALID_PARAMETER;
  }
  ConsolePrint(u"SetEnv %s: %r\r\n", Name, Shell->SetEnv(Name, Value, Is(Kind, u"v")));
  return EFI_SUCCESS;
}

EFI_STATUS GetEnv(EFI_SHELL_PROTOCOL *Shell, PROBE_ARGUMENTS *Arguments) {
  const CHAR16 *Name = TakeArgument(Arguments);
  if (Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Attributes = 0;
  const CHAR16 *Value = Shell->GetEnvEx(Name, &Attributes);
  if (Value == nullptr) {
    ConsolePrint(u"GetEnv %s: none\r\n", Name);
  } else {
    ConsolePrint(u"GetEnv %s: '%s' attributes %d\r\n", Name, Value, (INT32)Attributes);
  }
  return EFI_SUCCESS;
}

EFI_STATUS GetVariable(PROBE_ARGUMENTS *Arguments) {
  const CHAR16 *Name = TakeArgument(Arguments);
  if (Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Data[256];
  UINTN Size = sizeof(Data);
  UINT32 Attributes = 0;
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)Name, &gShellVariableVendorGuid, &Attributes, &Size, Data);
  if (EFI_ERROR(Status)) {
    ConsolePrint(u"Variable %s: %r\r\n", Name, Status);
  } else {
    ConsolePrint(u"Variable %s: attributes %d, %d bytes\r\n", Name, (INT32)Attributes, (INT32)Size);
  }
  return EFI_SUCCESS;
}

EFI_STATUS SetAlias(EFI_SHELL_PROTOCOL *Shell, PROBE_ARGUMENTS *Arguments) {
  const CHAR16 *Command = TakeArgument(Arguments);
  const CHAR16 *Alias = TakeArgument(Arguments);
  if (Alias == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ConsolePrint(u"SetAlias %s: %r\r\n", Alias, Shell->SetAlias(Command, Alias, TRUE, TRUE));
  return EFI_SUCCESS;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  if (SystemTable->ConOut == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = nullptr;
  EFI_SHELL_PROTOCOL *Shell = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiShellParametersProtocolGuid, (VOID **)&Parameters)) ||
      Parameters == nullptr || Parameters->Argv == nullptr) {
    ConsolePrint(u"ShellProtocolProbe: no shell parameters\r\n");
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiShellProtocolGuid, nullptr, (VOID **)&Shell);
  if (EFI_ERROR(Status) || Shell == nullptr) {
    ConsolePrint(u"ShellProtocolProbe: no shell protocol (%r)\r\n", Status);
    return EFI_NOT_FOUND;
  }
  PROBE_ARGUMENTS Arguments = {Parameters->Argv, Parameters->Argc, 1};
  while (const CHAR16 *Action = TakeArgument(&Arguments)) {
    if (Is(Action, u"execute")) {
      Status = Execute(Shell, &Arguments);
    } else if (Is(Action, u"setenv")) {
      Status = SetEnv(Shell, &Arguments);
    } else if (Is(Action, u"getenv")) {
      Status = GetEnv(Shell, &Arguments);
    } else if (Is(Action, u"getvar")) {
      Status = GetVariable(&Arguments);
    } else if (Is(Action, u"setalias")) {
      Status = SetAlias(Shell, &Arguments);
    } else if (Is(Action, u"root")) {
      ConsolePrint(u"IsRootShell: %s\r\n", Shell->IsRootShell() ? u"TRUE" : u"FALSE");
      Status = EFI_SUCCESS;
    } else {
      Status = EFI_INVALID_PARAMETER;
    }
    if (EFI_ERROR(Status)) {
      ConsolePrint(u"ShellProtocolProbe: cannot run '%s'\r\n", Action);
      return Status;
    }
  }
  return EFI_SUCCESS;
}
