// The shell's EFI_SHELL_PROTOCOL instance: one static table whose members are front ends over the
// shell core (environment, maps, file kinds, file search, man pages, GUID names, the runner).
//
// Start-up installs it once (replacing the instance of a parent shell on every handle that has
// one) and removes it at exit, putting the replaced instances back:
//
//   ShellProtocolBind (&Bindings);                 // runner, registry and script hooks
//   if (!EFI_ERROR (ShellProtocolInstall (ImageHandle))) { ... ShellProtocolUninstall (); }
//
// Strings that GetEnv, GetEnvEx, GetAlias, GetCurDir, GetMapFromDevicePath and GetGuidName return
// belong to the shell: they sit on the pending-free list until the command line that asked for
// them has finished:
//
//   LIST_NODE *Mark = ShellPendingFreeMark ();
//   ... run one command line ...
//   ReleaseReturnedBuffers (Mark);                  // frees what was handed out since Mark
//
// (The list is ShellInfoObject.PendingFreeList.) GetDevicePathFromMap returns the map's own
// device path: callers read it and never free it. Every other returned buffer is the caller's.
//
// Open-file records: every file opened through OpenFileByName / OpenRoot is remembered with the
// map names of its volume, so file searches can print shell paths for it; CloseFile forgets it.
#pragma once

#include "Protocol/Shell.h"
#include "Protocol/ShellParameters.h"
#include "Uefi/Uefi.h"

// Shell state lives in ShellInfoObject (shell/core/startup/ShellInfo.h): page break, root
// instance, "-nonest", the shell's parameters instance, the image paths, the replaced instances
// (OldShellList) and the pending-free list. What belongs to other parts of the shell core is
// bound here; a NULL member makes the protocol member that needs it answer as stated.
struct SHELL_PROTOCOL_BINDINGS {
  // TRUE while a script runs (BatchIsActive); NULL: never.
  BOOLEAN (*ScriptIsRunning)();
  // GetHelpText: the man-page file name (without ".man") of a registered command, NULL for an
  // unknown command; not freed (CmdLibManFileNameOfCommand). NULL: commands are not looked up.
  const CHAR16 *(*ManFileNameOfCommand)(const CHAR16 *Command);
  // SetAlias: TRUE when Name is a built-in alias word (CmdLibIsAliasWord). NULL: none are.
  BOOLEAN (*IsAliasWord)(const CHAR16 *Name);
  // Execute with nesting off: runs a line in this shell (RunCommandLine). NULL: EFI_UNSUPPORTED.
  EFI_STATUS (*RunCommandLine)(const CHAR16 *CommandLine, EFI_STATUS *CommandStatus);
  // Execute with nesting on: starts an image (ShellRunnerLaunchImage). NULL: EFI_UNSUPPORTED.
  EFI_STATUS(*LaunchImage)
  (EFI_HANDLE ParentImageHandle, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const CHAR16 *CommandLine,
   CHAR16 **Environment, EFI_STATUS *StartImageStatus);
};

extern "C" {

// The installed table (ExecutionBreak is filled by ShellProtocolInstall).
extern EFI_SHELL_PROTOCOL ShellProtocolInstance;

// Copies the bindings (NULL unbinds everything).
VOID ShellProtocolBind(const SHELL_PROTOCOL_BINDINGS *Bindings);

// Creates ExecutionBreak and installs ShellProtocolInstance: on ImageHandle when no handle has an
// EFI_SHELL_PROTOCOL, else over every instance found (remembered for ShellProtocolUninstall).
EFI_STATUS ShellProtocolInstall(EFI_HANDLE ImageHandle);
// Undoes ShellProtocolInstall: puts every replaced instance back, or uninstalls from the image
// handle; closes ExecutionBreak.
EFI_STATUS ShellProtocolUninstall();

// Pending-free list. KeepReturnedBuffer appends Buffer (NULL gives NULL; when the list entry
// cannot be made the buffer is freed and NULL returned).
VOID *KeepReturnedBuffer(VOID *Buffer);
// The list's current last node: pass it to ReleaseReturnedBuffers after the command line.
LIST_NODE *ShellPendingFreeMark();
// Frees every buffer added after Mark (NULL or the list head: every buffer).
VOID ReleaseReturnedBuffers(LIST_NODE *Mark);

// Open-file records. Path is copied (map names of the volume, ';'-separated).
EFI_STATUS CmdLibRememberFileHandle(SHELL_FILE_HANDLE Handle, const CHAR16 *Path);
// Forgets the record of Handle, if any.
VOID CmdLibForgetFileHandle(SHELL_FILE_HANDLE Handle);
// The recorded path of Handle, or NULL (fits SHELL_PATH_OF_FILE_HANDLE of the file search).
EFIAPI const CHAR16 *CmdLibPathOfFileHandle(SHELL_FILE_HANDLE Handle);
// Records a handle that the file search opened below a directory: the map names of the directory's
// volume (may be NULL) and, for a directory, its path on the volume (\a\b; may be NULL). Both are
// copied; a record Handle already had is replaced.
EFIAPI EFI_STATUS CmdLibRememberSearchHandle(SHELL_FILE_HANDLE Handle, const CHAR16 *MapNames,
                                             const CHAR16 *VolumePath);
// The recorded volume path of a directory the search opened, or NULL.
EFIAPI const CHAR16 *CmdLibVolumePathOfFileHandle(SHELL_FILE_HANDLE Handle);
// An open directory recorded with exactly VolumePath on the volume MapName names, or NULL.
EFIAPI SHELL_FILE_HANDLE CmdLibFindOpenDirectory(const CHAR16 *MapName, const CHAR16 *VolumePath);
// Forgets every record (shell exit); the handles themselves are not closed.
VOID CmdLibForgetAllFileHandles();

// Stores a shell variable for the protocol's SetEnv and SetCurDir: "" or NULL Value deletes.
EFI_STATUS SetShellVariable(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile);

}  // extern "C"
