// Execute (a nested shell, or this one with "-nonest") and GetHelpText.
#include "library/debug/DebugLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/manpages/ManPages.h"
#include "shell/core/protocol/ProtocolInternal.h"
#include "shell/core/startup/ShellInfo.h"

namespace {

// Nesting is off only when the shell was started with "-nonest" and "nonesting" still says so.
BOOLEAN NestingAllowed() {
  // Without the option the variable is not even read, so setting "nonesting" alone cannot turn
  // nesting off.
  if ((ShellInfoObject.ShellInitSettings.StartupOptionBits & SHELL_OPT_NO_NEST) == 0) {
    return TRUE;
  }
  CHAR16 *Value = ShellReadVariableText(u"nonesting", &gShellVariableVendorGuid, nullptr);
  if (Value == nullptr) {
    // A missing variable counts as nesting allowed, even under "-nonest".
    return TRUE;
  }
  // Any case of "true" turns nesting off; every other text, such as "1" or "yes", leaves it on.
  BOOLEAN NoNesting = ShellAsciiNoCaseEqual(Value, u"True");
  PoolFree(Value);
  return NoNesting ? FALSE : TRUE;
}

// A new pool path: First's nodes, then Second (or just an end node); NULL when memory runs out.
EFI_DEVICE_PATH_PROTOCOL *JoinDevicePaths(const EFI_DEVICE_PATH_PROTOCOL *First,
                                          const EFI_DEVICE_PATH_PROTOCOL *Second) {
  // A device path node starts with type, subtype and a two-byte little-endian length, so this end
  // node is 4 bytes long.
  constexpr UINT8 kEnd[] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  UINTN FirstSize = First != nullptr ? DevicePathSize(First) : 0;
  // Drops First's own end node, which would otherwise hide Second from anyone walking the path.
  // The comparison keeps the unsigned subtraction from wrapping when First is null and its size is
  // 0.
  FirstSize = FirstSize >= sizeof(kEnd) ? FirstSize - sizeof(kEnd) : 0;
  UINTN SecondSize = Second != nullptr ? DevicePathSize(Second) : 0;
  // With a First of 24 bytes, 20 are kept: a Second of 30 bytes gives 50 in all, and no Second
  // gives 20 + 4 = 24.
  auto *Joined = (UINT8 *)PoolAllocate(FirstSize + (SecondSize != 0 ? SecondSize : sizeof(kEnd)));
  if (Joined == nullptr) {
    return nullptr;
  }
  MemCopy(Joined, First, FirstSize);
  // Second brings its own end node, so the result has exactly one in either case.
  MemCopy(Joined + FirstSize, SecondSize != 0 ? (const VOID *)Second : kEnd,
          SecondSize != 0 ? SecondSize : sizeof(kEnd));
  return (EFI_DEVICE_PATH_PROTOCOL *)Joined;
}

// Starts the shell's own image again with the command line behind "-exit" and returns what the
// LaunchImage binding reports. The joined path and text are pool copies owned here, released once
// the launch has returned.
EFI_STATUS ExecuteInNewShell(EFI_HANDLE ParentImageHandle, const CHAR16 *CommandLine, CHAR16 **Environment,
                             EFI_STATUS *StatusCode) {
  const SHELL_PROTOCOL_BINDINGS &Bindings = ShellProtocolBindings();
  if (Bindings.LaunchImage == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // The nested shell reads leading "-words" as its own options: a line starting with one would
  // change how the new shell starts instead of being run by it.
  const CHAR16 *First = CommandLine;
  // Blanks are skipped for the check only; the command line is passed on as given.
  while (*First == u' ' || *First == u'\t') {
    First++;
  }
  if (*First == u'-') {
    return EFI_INVALID_PARAMETER;
  }
  EFI_DEVICE_PATH_PROTOCOL *ImagePath =
      JoinDevicePaths(ShellInfoObject.ShellImageDevicePath, ShellInfoObject.ShellImageFilePath);
  CHAR16 *NewCommandLine = ShellJoinText(u"Shell.efi -exit ", CommandLine, nullptr);
  // Stands as the result when either allocation failed, because the launch is then skipped.
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  if (ImagePath != nullptr && NewCommandLine != nullptr) {
    Status = Bindings.LaunchImage(ParentImageHandle, ImagePath, NewCommandLine, Environment, StatusCode);
  }
  // Freed one by one, as one allocation may have succeeded where the other failed.
  if (ImagePath != nullptr) {
    PoolFree(ImagePath);
  }
  if (NewCommandLine != nullptr) {
    PoolFree(NewCommandLine);
  }
  return Status;
}

// Runs the line in the current shell. A caller's Environment replaces the shell's variables for
// the duration of the run only: they are saved first, then set from the array, and restored after
// the command. With a null Environment the command works on the shell's live variables and its
// changes stay.
EFI_STATUS ExecuteInThisShell(const CHAR16 *CommandLine, CHAR16 **Environment, EFI_STATUS *StatusCode) {
  const SHELL_PROTOCOL_BINDINGS &Bindings = ShellProtocolBindings();
  if (Bindings.RunCommandLine == nullptr) {
    return EFI_UNSUPPORTED;
  }
  LIST_NODE Saved;
  InitListHead(&Saved);
  if (Environment != nullptr) {
    // Must come before the array is applied, or the saved list would hold the caller's variables
    // instead of the shell's.
    EFI_STATUS Status = LoadShellVariableList(&Saved);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status = SetShellVariablesFromArray(Environment);
    if (EFI_ERROR(Status)) {
      FreeShellVariableList(&Saved);
      return Status;
    }
  }
  EFI_STATUS Status = Bindings.RunCommandLine(CommandLine, StatusCode);
  // The environment's variables go again even when the shell had none before.
  if (Environment != nullptr) {
    EFI_STATUS RestoreStatus = RestoreShellVariables(&Saved);
    // A failed restore is only asserted; the caller still receives the status of the command line.
    ASSERT_EFI_ERROR(RestoreStatus);
  }
  return Status;
}

}  // namespace

extern "C" {

EFIAPI EFI_STATUS EfiShellExecute(EFI_HANDLE *ParentImageHandle, CHAR16 *CommandLine, CHAR16 **Environment,
                                  EFI_STATUS *StatusCode) {
  // The handle pointer is required in both modes, although only the nested launch uses the handle.
  if (ParentImageHandle == nullptr || CommandLine == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (NestingAllowed()) {
    return ExecuteInNewShell(*ParentImageHandle, CommandLine, Environment, StatusCode);
  }
  return ExecuteInThisShell(CommandLine, Environment, StatusCode);
}

EFIAPI EFI_STATUS EfiShellGetHelpText(const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText) {
  if (Command == nullptr || HelpText == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const SHELL_PROTOCOL_BINDINGS &Bindings = ShellProtocolBindings();
  // A missing binding is treated like a command without its own manual file, so the lookup goes on
  // by name.
  const CHAR16 *ManFile = Bindings.ManFileNameOfCommand != nullptr ? Bindings.ManFileNameOfCommand(Command) : nullptr;
  if (ManFile != nullptr) {
    return LoadManPageText(ManFile, Command, Sections, HelpText);
  }
  UINTN Length = StrLen(Command);
  // More than 4 characters means there is a name before the extension. "ping.EFI" has 8, its last
  // 4 match in any case, and "ping" is looked up; a bare ".efi" falls through to the final lookup
  // unchanged.
  if (Length > 4 && ShellAsciiNoCaseEqual(Command + Length - 4, u".efi")) {
    CHAR16 *Stem = ShellCopyText(Command, Length - 4);
    if (Stem == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    EFI_STATUS Status = LoadManPageText(Stem, Stem, Sections, HelpText);
    PoolFree(Stem);
    return Status;
  }
  // Any other name serves both as the manual file and as the command to find in it.
  return LoadManPageText(Command, Command, Sections, HelpText);
}

}  // extern "C"
