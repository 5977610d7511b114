// Shared by the files of the shell protocol: the bound hooks and every member of the table.
#pragma once

#include "shell/core/protocol/ShellProtocol.h"

const SHELL_PROTOCOL_BINDINGS &ShellProtocolBindings();

// Case-insensitive comparison of ASCII letters only (fixed words such as "NUL" and ".efi").
BOOLEAN ShellAsciiNoCaseEqual(const CHAR16 *First, const CHAR16 *Second);
// A zeroed pool buffer two bytes longer than the variable's data, so text values are always
// terminated; *Attributes (may be NULL) receives the attributes. NULL when absent or on failure.
CHAR16 *ShellReadVariableText(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes);
// Opens the file named by a device path of a file system plus file-path nodes.
EFI_STATUS OpenFileByDevicePathNodes(EFI_DEVICE_PATH_PROTOCOL *DevicePath, SHELL_FILE_HANDLE *FileHandle,
                                     UINT64 OpenMode, UINT64 Attributes);

extern "C" {
// Environment and aliases.
EFIAPI const CHAR16 *EfiShellGetEnv(const CHAR16 *Name);
EFIAPI const CHAR16 *EfiShellGetEnvEx(const CHAR16 *Name, UINT32 *Attributes);
EFIAPI EFI_STATUS EfiShellSetEnv(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile);
EFIAPI const CHAR16 *EfiShellGetAlias(const CHAR16 *Alias, BOOLEAN *Volatile);
EFIAPI EFI_STATUS EfiShellSetAlias(const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Replace, BOOLEAN Volatile);
// Running and help.
EFIAPI EFI_STATUS EfiShellExecute(EFI_HANDLE *ParentImageHandle, CHAR16 *CommandLine, CHAR16 **Environment,
                                  EFI_STATUS *StatusCode);
EFIAPI EFI_STATUS EfiShellGetHelpText(const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText);
EFIAPI BOOLEAN EfiShellBatchIsActive();
EFIAPI BOOLEAN EfiShellIsRootShell();
EFIAPI VOID EfiShellEnablePageBreak();
EFIAPI VOID EfiShellDisablePageBreak();
EFIAPI BOOLEAN EfiShellGetPageBreak();
// Maps and current directories.
EFIAPI const EFI_DEVICE_PATH_PROTOCOL *EfiShellGetDevicePathFromMap(const CHAR16 *Mapping);
EFIAPI const CHAR16 *EfiShellGetMapFromDevicePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath);
EFIAPI EFI_DEVICE_PATH_PROTOCOL *EfiShellGetDevicePathFromFilePath(const CHAR16 *Path);
EFIAPI CHAR16 *EfiShellGetFilePathFromDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path);
EFIAPI EFI_STATUS EfiShellSetMap(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const CHAR16 *Mapping);
EFIAPI const CHAR16 *EfiShellGetCurDir(const CHAR16 *FileSystemMapping);
EFIAPI EFI_STATUS EfiShellSetCurDir(const CHAR16 *FileSystem, const CHAR16 *Dir);
// Files.
EFIAPI EFI_FILE_INFO *EfiShellGetFileInfo(SHELL_FILE_HANDLE FileHandle);
EFIAPI EFI_STATUS EfiShellSetFileInfo(SHELL_FILE_HANDLE FileHandle, const EFI_FILE_INFO *FileInfo);
EFIAPI EFI_STATUS EfiShellOpenFileByName(const CHAR16 *FileName, SHELL_FILE_HANDLE *FileHandle, UINT64 OpenMode);
EFIAPI EFI_STATUS EfiShellCloseFile(SHELL_FILE_HANDLE FileHandle);
EFIAPI EFI_STATUS EfiShellCreateFile(const CHAR16 *FileName, UINT64 FileAttribs, SHELL_FILE_HANDLE *FileHandle);
EFIAPI EFI_STATUS EfiShellReadFile(SHELL_FILE_HANDLE FileHandle, UINTN *ReadSize, VOID *Buffer);
EFIAPI EFI_STATUS EfiShellWriteFile(SHELL_FILE_HANDLE FileHandle, UINTN *BufferSize, VOID *Buffer);
EFIAPI EFI_STATUS EfiShellDeleteFile(SHELL_FILE_HANDLE FileHandle);
EFIAPI EFI_STATUS EfiShellDeleteFileByName(const CHAR16 *FileName);
EFIAPI EFI_STATUS EfiShellGetFilePosition(SHELL_FILE_HANDLE FileHandle, UINT64 *Position);
EFIAPI EFI_STATUS EfiShellSetFilePosition(SHELL_FILE_HANDLE FileHandle, UINT64 Position);
EFIAPI EFI_STATUS EfiShellFlushFile(SHELL_FILE_HANDLE FileHandle);
EFIAPI EFI_STATUS EfiShellGetFileSize(SHELL_FILE_HANDLE FileHandle, UINT64 *Size);
EFIAPI EFI_STATUS EfiShellOpenRoot(EFI_DEVICE_PATH_PROTOCOL *DevicePath, SHELL_FILE_HANDLE *FileHandle);
EFIAPI EFI_STATUS EfiShellOpenRootByHandle(EFI_HANDLE DeviceHandle, SHELL_FILE_HANDLE *FileHandle);
// Names.
EFIAPI EFI_STATUS EfiShellGetDeviceName(EFI_HANDLE DeviceHandle, EFI_SHELL_DEVICE_NAME_FLAGS Flags, CHAR8 *Language,
                                        CHAR16 **BestDeviceName);
EFIAPI EFI_STATUS EfiShellRegisterGuidName(const EFI_GUID *Guid, const CHAR16 *GuidName);
EFIAPI EFI_STATUS EfiShellGetGuidName(const EFI_GUID *Guid, const CHAR16 **GuidName);
EFIAPI EFI_STATUS EfiShellGetGuidFromName(const CHAR16 *GuidName, EFI_GUID *Guid);
}  // extern "C"
