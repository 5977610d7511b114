// The table behind CmdLibRegisterCommandGroups, for the shell core and its tests.
#pragma once

#include "shell/core/registry/CommandRegistry.h"

struct COMMAND_ROW {
  const CHAR16 *Name;             // command name, or the alias for an alias row
  SHELL_COMMAND_HANDLER Handler;  // NULL for an alias row
  EFI_STRING_ID HelpStringId;
  BOOLEAN AffectsLastError;
  const CHAR16 *AliasOf;  // alias rows: the text the alias stands for
};

struct COMMAND_GROUP {
  const CHAR16 *Name;
  EFI_GUID PackageListGuid;
  const UINT8 *Package;  // NULL while the group's string package is not part of the build
  const CHAR16 *Profile;
  SHELL_MAN_FILE_NAME_GETTER ManFileNameGetter;
  const COMMAND_ROW *Rows;
  UINTN RowCount;
  BOOLEAN OnlyWhenMissing;  // registers nothing when its first command is already registered
};

extern "C" {

// The groups in registration order.
const COMMAND_GROUP *CmdLibCommandGroups(UINTN *Count);
// Adds the group's package (when it has one) and registers its rows. EFI_DEVICE_ERROR when the
// package cannot be added (nothing registered); otherwise the first registration failure.
EFI_STATUS CmdLibRegisterGroup(EFI_HANDLE ImageHandle, const COMMAND_GROUP *Group, EFI_HII_HANDLE *HiiHandle);
// The handler of every command that is not part of this build: prints that the command (Argv[0])
// is not available and returns SHELL_UNSUPPORTED.
SHELL_STATUS EFIAPI NotAvailableCommand(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

}  // extern "C"
