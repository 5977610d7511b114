// What dmpstore and setvar share: the attribute text, the data items of setvar, the save-file
// records of dmpstore and the walk over the variables. Private to this folder.
#pragma once

#include "Shell/ShellStatus.h"
#include "Uefi/Uefi.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/registry/CommandRegistry.h"

// "NV+RT+BS" and the like ("Invalid" for none of the bits): a new pool string.
CHAR16 *VariableAttributesText(UINT32 Attributes);

// One setvar data item (the text after '='): with no buffer, or one too small,
// EFI_BUFFER_TOO_SMALL and the size needed; else its bytes and their count. EFI_INVALID_PARAMETER
// for text that is no item; EFI_UNSUPPORTED, after its message, for device-path text that does
// not convert (that message names the problem, so no second one follows).
EFI_STATUS ParseVariableData(const CHAR16 *Text, UINT8 *Buffer, UINTN *BufferSize);
BOOLEAN TextIsAllHexDigits(const CHAR16 *Text);

// A "-guid" value: a GUID in its 36-character form. FALSE after the invalid-argument message.
BOOLEAN ReadVariableGuid(const CHAR16 *Command, const CHAR16 *Text, EFI_GUID *Guid);

enum DMPSTORE_ACTION : UINT8 {
  ActionShow = 0,
  ActionDelete = 1,
  ActionSave = 2,
  ActionLoad = 3
};

// The variables that match (NameFilter: a pattern, or NULL; GuidFilter, or NULL), handled from
// the last enumerated to the first. Save writes each record to File.
SHELL_STATUS ProcessVariables(const CHAR16 *NameFilter, const EFI_GUID *GuidFilter, DMPSTORE_ACTION Action,
                              SHELL_FILE_HANDLE File, BOOLEAN *Found, BOOLEAN Sfo);

// One save-file record of a variable, written to File. EFI_DEVICE_ERROR for a short write.
EFI_STATUS WriteVariableRecord(SHELL_FILE_HANDLE File, const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes,
                               UINTN DataSize, const VOID *Data);
// Sets the variables of a whole save file that match the filters, after checking every record.
// SHELL_VOLUME_CORRUPTED (after the format message) when a record is damaged; nothing is set then.
SHELL_STATUS LoadVariableFile(SHELL_FILE_HANDLE File, const CHAR16 *NameFilter, const EFI_GUID *GuidFilter,
                              BOOLEAN *Found);
// The same over the file's bytes.
SHELL_STATUS RestoreVariableRecords(const UINT8 *Bytes, UINT64 Size, const CHAR16 *NameFilter,
                                    const EFI_GUID *GuidFilter, BOOLEAN *Found);
