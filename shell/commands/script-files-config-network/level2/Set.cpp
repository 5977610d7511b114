// set [-v] [name [value]] | set -d name: shows, sets and deletes shell variables, all through the
// shell protocol (which keeps the store and refuses the read-only variables).
#include "Level2Strings.h"
#include "Protocol/Shell.h"
#include "library/debug/DebugLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"

namespace {

constinit SHELL_OPTION_ITEM mSetOptions[] = {{u"-d", OptionValue}, {u"-v", OptionFlag}, {nullptr, OptionEnd}};

constexpr CHAR16 kSet[] = u"set";

VOID PrintVariable(const CHAR16 *Name, const CHAR16 *Value) {
  LEVEL2_PRINT(STR_SET_DISP, Name, Value != nullptr ? Value : u"");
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
    LEVEL2_PRINT(STR_SET_ND, kSet, Name);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS SetVariable(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile) {
  EFI_STATUS Status = BoundShellProtocol != nullptr ? BoundShellProtocol->SetEnv(Name, Value, Volatile)
                                                    : EFI_UNSUPPORTED;
  if (EFI_ERROR(Status)) {
    LEVEL2_PRINT(STR_SET_ERROR_SET, kSet, Name);
    return ShellStatusFromEfiStatus(Status);
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunSet(SHELL_ARG_PACKAGE *Package) {
  const CHAR16 *Name = ShellLibArgPositional(Package, 1);
  const CHAR16 *Value = ShellLibArgPositional(Package, 2);
  BOOLEAN Delete = ShellLibArgFlag(Package, u"-d");
  BOOLEAN Volatile = ShellLibArgFlag(Package, u"-v");
  if (ShellLibArgPositional(Package, 3) != nullptr || (Delete && Name != nullptr)) {
    LEVEL2_PRINT(STR_GEN_TOO_MANY, kSet);
    return SHELL_INVALID_PARAMETER;
  }
  if (Delete) {
    const CHAR16 *Doomed = ShellLibArgValue(Package, u"-d");
    if (Doomed == nullptr) {
      LEVEL2_PRINT(STR_GEN_NO_VALUE, kSet, u"-d");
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
      LEVEL2_PRINT(STR_SET_NF, kSet, Name);
    } else {
      PrintVariable(Name, Current);
    }
    return SHELL_SUCCESS;
  }
  return SetVariable(Name, Value, Volatile);
}

}  // namespace

extern "C" SHELL_STATUS EFIAPI RunSetCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  SHELL_ARG_PACKAGE *Package;
  SHELL_STATUS Result;
  if (!Level2Start(kSet, mSetOptions, &Package, &Result)) {
    return Result;
  }
  if (ShellLibArgFlag(Package, u"-?")) {
    ASSERT_TEXT(FALSE, "-? reached the command");  // the runner shows the help instead
    ShellLibFreeArgs(Package);
    return SHELL_SUCCESS;
  }
  Result = RunSet(Package);
  ShellLibFreeArgs(Package);
  return Result;
}
