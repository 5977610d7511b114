// Private to touch and type: opening the files a name stands for, the break check, and touch's
// worker.
#pragma once

#include "Protocol/Shell.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "shell/commands/script-files-config-network/level3/Level3Internal.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" {

// The files Name stands for, opened with OpenMode (a list to close with
// ShellLibCloseFilesByPattern; an entry whose own open failed has an error Status). NULL when
// nothing was opened (also when nothing matched): Name was then reported for Command with
// FailureMessage, and *Stop is set.
EFI_SHELL_FILE_INFO *OpenNamedFiles(const CHAR16 *Command, const CHAR16 *Name, UINT64 OpenMode,
                                    EFI_STRING_ID FailureMessage, BOOLEAN *Stop);

// Sets FullName's (an open file's) modification and last-access times to the clock's time and,
// with Recursive and a directory, those of everything below it. Every failure is reported here
// (touch's messages): EFI_ACCESS_DENIED for a read-only file or an entry below that cannot be
// opened for writing, EFI_DEVICE_ERROR when the clock or the file's information cannot be read,
// EFI_INVALID_PARAMETER when a directory cannot be listed, else the failing SetInfo's status.
EFI_STATUS TouchOneFile(const CHAR16 *FullName, SHELL_FILE_HANDLE Handle, BOOLEAN Recursive);

}  // extern "C"

inline EFI_SHELL_FILE_INFO *EntryOf(LIST_NODE *Node) { return BASE_CR(Node, EFI_SHELL_FILE_INFO, Link); }

// TRUE when Ctrl-C was pressed. The break stays set, so the command's end (and a script running
// it) sees it too.
inline BOOLEAN BreakIsPending() {
  if (!ShellLibBreakRequested()) {
    return FALSE;
  }
  gBS->SignalEvent(BoundShellProtocol->ExecutionBreak);
  return TRUE;
}
