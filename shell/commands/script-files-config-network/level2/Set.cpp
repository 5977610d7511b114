// set [-v] [name [value]] | set -d name: shows, sets and deletes shell variables, all through the
// shell protocol (which keeps the store and refuses the read-only variables).
#include "Level2Strings.h"
#include "Protocol/Shell.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"

namespace {

constinit const SHELL_OPTION_ITEM mSetOptions[] = {{u"-d", OptionValue}, {u"-v", OptionFlag}, {nullptr, OptionEnd}};

constexpr CHAR16 kSet[] = u"set";

VOID PrintVariable(const CHAR16 *Name, const CHAR16 *Value) {
  CmdLibPrint(STR_SET_DISP, Name, Value != nullptr ? Value : u"");
}

// Every variable, in the order the shell lists their names.
VOID PrintEveryVariable() {
  if (BoundShellProtocol == nullptr) {
    return;
  }
  // NUL-ended names one after another, ended by an empty one.
  const CHAR16 *Names = BoundShellProtocol->GetEnv(nullptr);
  if (Names == nullptr) {
    return;
  }
  for (const CHAR16 *Name = Names; *Name != 0; Name += StrLen(Name) + 1) {
    PrintVariable(Name, BoundShellProtocol->GetEnv(Name));
  }
}

SHELL_STATUS DeleteVariable(const CHAR16 *Name, BOOLEAN Volatile) {
  if (BoundShellProtocol == nullptr || EFI_ERROR(BoundShellProtocol->SetEnv(Name, u"", Volatile))) {
    CmdLibPrint(STR_SET_ND, kSet, Name);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS SetVariable(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile) {
  EFI_STATUS Status =
      BoundShellProtocol != nullptr ? BoundShellProtocol->SetEnv(Name, Value, Volatile) : EFI_UNSUPPORTED;
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_SET_ERROR_SET, kSet, Name);
    return ShellStatusFromEfiStatus(Status);
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunSet(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  const CHAR16 *Name = ShellLibArgPositional(Package, 1);
  const CHAR16 *Value = ShellLibArgPositional(Package, 2);
  BOOLEAN Delete = ShellLibArgFlag(Package, u"-d");
  BOOLEAN Volatile = ShellLibArgFlag(Package, u"-v");
  if (Delete && Name != nullptr) {
    CmdLibPrint(STR_GEN_TOO_MANY, kSet);
    return SHELL_INVALID_PARAMETER;
  }
  if (Delete) {
    const CHAR16 *Doomed = ShellLibArgValue(Package, u"-d");
    if (Doomed == nullptr) {
      CmdLibPrint(STR_GEN_NO_VALUE, kSet, u"-d");
      return SHELL_INVALID_PARAMETER;
    }
    return DeleteVariable(Doomed, Volatile);
  }
  if (Name == nullptr) {
    PrintEveryVariable();
    return SHELL_SUCCESS;
  }
  if (Value == nullptr) {
    const CHAR16 *Current = ShellLibGetEnv(Name);
    if (Current == nullptr) {
      CmdLibPrint(STR_SET_NF, kSet, Name);
    } else {
      PrintVariable(Name, Current);
    }
    return SHELL_SUCCESS;
  }
  return SetVariable(Name, Value, Volatile);
}

}  // namespace

// At most a name and its value.
constinit const SHELL_COMMAND_DESCRIPTION gShellSetCommand = {
    kSet, mSetOptions, 0, 2, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel2Strings, RunSet};
