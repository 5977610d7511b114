// Private to the Driver1 group: what several of its commands share.
#pragma once

#include "Uefi/Uefi.h"
#include "shell/core/arguments/ShellArguments.h"
#include "shell/core/registry/CommandRegistry.h"

// Status codes as the commands hand them on: security violation and invalid parameter keep
// their meaning, every other error is SHELL_NOT_FOUND.
SHELL_STATUS Driver1ResultOf(EFI_STATUS Status);

// The live handle a handle-number word (hexadecimal) names; NULL for a word that is no number or
// a number no live handle has. *Number (optional) receives the number read (0 when none).
EFI_HANDLE Driver1HandleOfWord(const CHAR16 *Word, UINT64 *Number = nullptr);

// The "-l" option: TRUE to go on, with *Language a pool ASCII copy of its value (NULL without
// "-l"; the caller frees it). FALSE after message 9 for "-l" without a value.
BOOLEAN Driver1LanguageOption(const SHELL_ARG_PACKAGE *Package, const CHAR16 *CommandName, CHAR8 **Language);

// The shell's name of a device (GetDeviceName with Flags, in Language): a pool string, or NULL.
CHAR16 *Driver1DeviceName(EFI_HANDLE Handle, UINT32 Flags, const CHAR8 *Language);

// TRUE when Handle carries Guid (TEST_PROTOCOL).
BOOLEAN Driver1HasProtocol(EFI_HANDLE Handle, const EFI_GUID *Guid);

// The name of driver Handle through component name 2, else component name, in the best
// language for Language (pool copy in *Name). EFI_NOT_FOUND when neither protocol is there; a
// failing GetDriverName is returned as it stands.
EFI_STATUS GetDriverNameText(EFI_HANDLE Handle, const CHAR8 *Language, CHAR16 **Name);
// The display text of the FilePath of the loaded image on Handle (pool copy in *Name).
EFI_STATUS GetDriverImagePathText(EFI_HANDLE Handle, CHAR16 **Name);

// Number of handles in a NULL-terminated handle array (0 for NULL).
UINTN Driver1CountHandles(const EFI_HANDLE *Handles);
