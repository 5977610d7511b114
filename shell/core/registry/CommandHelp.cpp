// Dynamic commands of other images, and the help text of any command.
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/registry/RegistryInternal.h"

extern "C" {

// Resolves a command name to something that can run or describe it: help text comes from the
// registered command list first, and from the dynamic command protocols on the system's handles
// only when the list has no such name. The handle scan stops at the first protocol whose name
// matches. The protocol returned is the installed instance itself, so callers must not free it.
EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *CmdLibFindDynamicCommand(const CHAR16 *CommandString) {
  if (CommandString == nullptr || gBS == nullptr) {
    return nullptr;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiShellDynamicCommandProtocolGuid, nullptr, &Count, &Handles))) {
    return nullptr;
  }
  EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Found = nullptr;
  for (UINTN Index = 0; Index < Count && Found == nullptr; Index++) {
    EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Candidate = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiShellDynamicCommandProtocolGuid, (VOID **)&Candidate)) &&
        Candidate != nullptr && Candidate->CommandName != nullptr &&
        CmdLibCompareNames(Candidate->CommandName, CommandString) == 0) {
      Found = Candidate;
    }
  }
  gBS->FreePool(Handles);  // allocated by the boot services
  return Found;
}

CHAR16 *CmdLibCommandHelpText(const CHAR16 *CommandString) {
  const SHELL_COMMAND_ENTRY *Entry = CmdLibFindCommand(CommandString);
  if (Entry != nullptr) {
    // A registered command without a string package or help id ends the lookup here, so a dynamic
    // command of that name is not asked for its help instead.
    if (Entry->HelpHiiHandle == nullptr || Entry->HelpStringId == 0) {
      return nullptr;
    }
    return HiiStringFetch(Entry->HelpHiiHandle, Entry->HelpStringId, nullptr);
  }
  EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Dynamic = CmdLibFindDynamicCommand(CommandString);
  if (Dynamic != nullptr && Dynamic->GetHelp != nullptr) {
    return Dynamic->GetHelp(Dynamic, "en");
  }
  return nullptr;
}

}  // extern "C"
