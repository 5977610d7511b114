// Private to the protocol dumpers: their formats and a format-and-append step.
#pragma once

#include "Protocol/Hii.h"
#include "Uefi/Uefi.h"
#include "library/print/PrintLib.h"

// The format string Id of the handle-parsing package (pool copy in the best language), or NULL.
CHAR16 *DumperFormat(EFI_STRING_ID Id);

// Appends format Id expanded with the arguments to *Text. FALSE when the format is missing or
// memory ran out: *Text is freed and NULL then, so every dump ends with NULL on a failure.
EFIAPI BOOLEAN DumperAppend(CHAR16 **Text, UINTN Id, ...);

// OpenProtocol GET_PROTOCOL with the shell image as agent (or none): the interface or NULL.
VOID *DumperOpen(EFI_HANDLE Handle, const EFI_GUID *Guid, BOOLEAN NoAgent = FALSE);
