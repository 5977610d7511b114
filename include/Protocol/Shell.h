// UEFI Shell protocol, version 2.2: the services the shell offers to its own commands and to
// every image it starts. Members are in the UEFI Shell 2.2 table order; strings the GetEnv-style
// members return belong to the shell (the caller must not free them), every other returned pool
// buffer belongs to the caller.
#pragma once

#include "Protocol/DevicePath.h"
#include "Protocol/ShellParameters.h"
#include "Protocol/SimpleFileSystem.h"
#include "Uefi/UefiBaseType.h"

// Lays out the function table through which commands and started images use the shell's
// environment, aliases, mappings and files. The functions take no This pointer, so they act on the
// shell's own state rather than on an instance the caller names. File work runs either from a name
// to a handle and on to CloseFile, or from a pattern to a list of nodes and on to FreeFileList.
// Mappings tie short names to device paths and can be looked up in both directions. Offsets are
// fixed by assertions, and the version fields tell a caller how far the table extends.
inline constexpr EFI_GUID gEfiShellProtocolGuid = {
    0x6302D008, 0x7F9B, 0x4F30, {0x87, 0xAC, 0x60, 0xC9, 0xFE, 0xF5, 0xDA, 0x4E}};

#define EFI_SHELL_MAJOR_VERSION 2
#define EFI_SHELL_MINOR_VERSION 2

// One node of a file list (OpenFileList, FindFiles, FindFilesInDir). Whoever receives a list
// frees it with FreeFileList, which also closes the open handles.
struct EFI_SHELL_FILE_INFO {
  // Being the first member, Link shares the node's address, so a pointer to the link can be
  // converted to the node.
  LIST_NODE Link;
  // Result of opening this particular file. Check it before using Handle, since one entry of a
  // list can fail while others open.
  EFI_STATUS Status;
  const CHAR16 *FullName;
  const CHAR16 *FileName;
  // FreeFileList closes this handle, so code that closes it earlier must not leave the stale value
  // here.
  SHELL_FILE_HANDLE Handle;
  // Variable in length: the file name continues past the declared end of EFI_FILE_INFO, so copy it
  // by its Size field and not by sizeof.
  EFI_FILE_INFO *Info;
};
static_assert(offsetof(EFI_SHELL_FILE_INFO, Status) == 16, "file info Status");
static_assert(offsetof(EFI_SHELL_FILE_INFO, Handle) == 40, "file info Handle");
static_assert(sizeof(EFI_SHELL_FILE_INFO) == 56, "EFI_SHELL_FILE_INFO");

// GetDeviceName flags.
typedef UINT32 EFI_SHELL_DEVICE_NAME_FLAGS;
// Separate bits, so a caller may set both and accept either kind of name.
#define EFI_DEVICE_NAME_USE_COMPONENT_NAME 0x00000001
#define EFI_DEVICE_NAME_USE_DEVICE_PATH 0x00000002

struct EFI_SHELL_PROTOCOL;

// Two results come back: the return value says whether the command line could be run, StatusCode
// what the command itself returned. A NULL Environment means the current one.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_EXECUTE)(EFI_HANDLE *ParentImageHandle, CHAR16 *CommandLine, CHAR16 **Environment,
                                              EFI_STATUS *StatusCode);
// With a NULL Name the result is the list of variable names, each ended by a null and the list by
// one more, as in path, null, cwd, null, null.
typedef const CHAR16 *(EFIAPI *EFI_SHELL_GET_ENV)(const CHAR16 *Name);
// An empty Value deletes the variable. Volatile TRUE keeps it out of non-volatile storage, so it
// is gone after a reset.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_ENV)(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile);
typedef const CHAR16 *(EFIAPI *EFI_SHELL_GET_ALIAS)(const CHAR16 *Alias, BOOLEAN *Volatile);
// With Replace FALSE, an alias that already exists is left alone and the call fails.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_ALIAS)(const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Replace,
                                                BOOLEAN Volatile);
// Sections is a comma-separated list of section names; NULL asks for all of them.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_HELP_TEXT)(const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText);
// The const result stays with the shell; duplicate the path before changing or keeping it.
typedef const EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *EFI_SHELL_GET_DEVICE_PATH_FROM_MAP)(const CHAR16 *Mapping);
// DevicePath is moved forward past the part that the mapping covers, leaving the remainder. Pass a
// copy of the pointer if the start is still needed, for example to free the path.
typedef const CHAR16 *(EFIAPI *EFI_SHELL_GET_MAP_FROM_DEVICE_PATH)(EFI_DEVICE_PATH_PROTOCOL **DevicePath);
typedef EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *EFI_SHELL_GET_DEVICE_PATH_FROM_FILE_PATH)(const CHAR16 *Path);
typedef CHAR16 *(EFIAPI *EFI_SHELL_GET_FILE_PATH_FROM_DEVICE_PATH)(const EFI_DEVICE_PATH_PROTOCOL *Path);
// A NULL DevicePath deletes the mapping.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_MAP)(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const CHAR16 *Mapping);
typedef const CHAR16 *(EFIAPI *EFI_SHELL_GET_CUR_DIR)(const CHAR16 *FileSystemMapping);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_CUR_DIR)(const CHAR16 *FileSystem, const CHAR16 *Dir);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_OPEN_FILE_LIST)(CHAR16 *Path, UINT64 OpenMode, EFI_SHELL_FILE_INFO **FileList);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_FREE_FILE_LIST)(EFI_SHELL_FILE_INFO **FileList);
// May unlink and free nodes, so node pointers saved before the call can dangle.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_REMOVE_DUP_IN_FILE_LIST)(EFI_SHELL_FILE_INFO **FileList);
typedef BOOLEAN(EFIAPI *EFI_SHELL_BATCH_IS_ACTIVE)();
typedef BOOLEAN(EFIAPI *EFI_SHELL_IS_ROOT_SHELL)();
// Returns nothing about the earlier mode; code that must restore it has to call GetPageBreak
// first.
typedef VOID(EFIAPI *EFI_SHELL_ENABLE_PAGE_BREAK)();
typedef VOID(EFIAPI *EFI_SHELL_DISABLE_PAGE_BREAK)();
typedef BOOLEAN(EFIAPI *EFI_SHELL_GET_PAGE_BREAK)();
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_DEVICE_NAME)(EFI_HANDLE DeviceHandle, EFI_SHELL_DEVICE_NAME_FLAGS Flags,
                                                      CHAR8 *Language, CHAR16 **BestDeviceName);
// Has no status to return, so failure shows up as NULL. The record is the caller's to free.
typedef EFI_FILE_INFO *(EFIAPI *EFI_SHELL_GET_FILE_INFO)(SHELL_FILE_HANDLE FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_FILE_INFO)(SHELL_FILE_HANDLE FileHandle, const EFI_FILE_INFO *FileInfo);
// The handle is the second argument here but the last one in CreateFile.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_OPEN_FILE_BY_NAME)(const CHAR16 *FileName, SHELL_FILE_HANDLE *FileHandle,
                                                        UINT64 OpenMode);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_CLOSE_FILE)(SHELL_FILE_HANDLE FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_CREATE_FILE)(const CHAR16 *FileName, UINT64 FileAttribs,
                                                  SHELL_FILE_HANDLE *FileHandle);
// ReadSize holds the buffer size on entry and the bytes read on return; at the end of a file it is
// 0 and the call still succeeds.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_READ_FILE)(SHELL_FILE_HANDLE FileHandle, UINTN *ReadSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_WRITE_FILE)(SHELL_FILE_HANDLE FileHandle, UINTN *BufferSize, VOID *Buffer);
// Closes the handle as well, even when the deletion fails, so it must not be passed to CloseFile
// afterwards.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_DELETE_FILE)(SHELL_FILE_HANDLE FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_DELETE_FILE_BY_NAME)(const CHAR16 *FileName);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_FILE_POSITION)(SHELL_FILE_HANDLE FileHandle, UINT64 *Position);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_SET_FILE_POSITION)(SHELL_FILE_HANDLE FileHandle, UINT64 Position);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_FLUSH_FILE)(SHELL_FILE_HANDLE FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_FIND_FILES)(const CHAR16 *FilePattern, EFI_SHELL_FILE_INFO **FileList);
// Starts from an open directory handle and takes no pattern, unlike FindFiles.
typedef EFI_STATUS(EFIAPI *EFI_SHELL_FIND_FILES_IN_DIR)(SHELL_FILE_HANDLE FileDirHandle,
                                                        EFI_SHELL_FILE_INFO **FileList);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_FILE_SIZE)(SHELL_FILE_HANDLE FileHandle, UINT64 *Size);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_OPEN_ROOT)(EFI_DEVICE_PATH_PROTOCOL *DevicePath, SHELL_FILE_HANDLE *FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_OPEN_ROOT_BY_HANDLE)(EFI_HANDLE DeviceHandle, SHELL_FILE_HANDLE *FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_REGISTER_GUID_NAME)(const EFI_GUID *Guid, const CHAR16 *GuidName);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_GUID_NAME)(const EFI_GUID *Guid, const CHAR16 **GuidName);
typedef EFI_STATUS(EFIAPI *EFI_SHELL_GET_GUID_FROM_NAME)(const CHAR16 *GuidName, EFI_GUID *Guid);
// GetEnv with the variable's attributes returned as well.
typedef const CHAR16 *(EFIAPI *EFI_SHELL_GET_ENV_EX)(const CHAR16 *Name, UINT32 *Attributes);

struct EFI_SHELL_PROTOCOL {
  // Member order is the binary contract: callers built elsewhere reach each function by its
  // offset, so new members can only go at the end.
  EFI_SHELL_EXECUTE Execute;
  EFI_SHELL_GET_ENV GetEnv;
  EFI_SHELL_SET_ENV SetEnv;
  EFI_SHELL_GET_ALIAS GetAlias;
  EFI_SHELL_SET_ALIAS SetAlias;
  EFI_SHELL_GET_HELP_TEXT GetHelpText;
  EFI_SHELL_GET_DEVICE_PATH_FROM_MAP GetDevicePathFromMap;
  EFI_SHELL_GET_MAP_FROM_DEVICE_PATH GetMapFromDevicePath;
  EFI_SHELL_GET_DEVICE_PATH_FROM_FILE_PATH GetDevicePathFromFilePath;
  EFI_SHELL_GET_FILE_PATH_FROM_DEVICE_PATH GetFilePathFromDevicePath;
  EFI_SHELL_SET_MAP SetMap;
  EFI_SHELL_GET_CUR_DIR GetCurDir;
  EFI_SHELL_SET_CUR_DIR SetCurDir;
  EFI_SHELL_OPEN_FILE_LIST OpenFileList;
  EFI_SHELL_FREE_FILE_LIST FreeFileList;
  EFI_SHELL_REMOVE_DUP_IN_FILE_LIST RemoveDupInFileList;
  EFI_SHELL_BATCH_IS_ACTIVE BatchIsActive;
  EFI_SHELL_IS_ROOT_SHELL IsRootShell;
  EFI_SHELL_ENABLE_PAGE_BREAK EnablePageBreak;
  EFI_SHELL_DISABLE_PAGE_BREAK DisablePageBreak;
  EFI_SHELL_GET_PAGE_BREAK GetPageBreak;
  EFI_SHELL_GET_DEVICE_NAME GetDeviceName;
  EFI_SHELL_GET_FILE_INFO GetFileInfo;
  EFI_SHELL_SET_FILE_INFO SetFileInfo;
  EFI_SHELL_OPEN_FILE_BY_NAME OpenFileByName;
  EFI_SHELL_CLOSE_FILE CloseFile;
  EFI_SHELL_CREATE_FILE CreateFile;
  EFI_SHELL_READ_FILE ReadFile;
  EFI_SHELL_WRITE_FILE WriteFile;
  EFI_SHELL_DELETE_FILE DeleteFile;
  EFI_SHELL_DELETE_FILE_BY_NAME DeleteFileByName;
  EFI_SHELL_GET_FILE_POSITION GetFilePosition;
  EFI_SHELL_SET_FILE_POSITION SetFilePosition;
  EFI_SHELL_FLUSH_FILE FlushFile;
  EFI_SHELL_FIND_FILES FindFiles;
  EFI_SHELL_FIND_FILES_IN_DIR FindFilesInDir;
  EFI_SHELL_GET_FILE_SIZE GetFileSize;
  EFI_SHELL_OPEN_ROOT OpenRoot;
  EFI_SHELL_OPEN_ROOT_BY_HANDLE OpenRootByHandle;
  // Not a function but an event; a long-running command should check it between steps and stop
  // when it is signalled.
  EFI_EVENT ExecutionBreak;  // signalled by Ctrl-C
  // Read this and MinorVersion before using members beyond offset 328: a version 2.0 table ends
  // there.
  UINT32 MajorVersion;
  UINT32 MinorVersion;
  // Members added in version 2.1.
  EFI_SHELL_REGISTER_GUID_NAME RegisterGuidName;
  EFI_SHELL_GET_GUID_NAME GetGuidName;
  EFI_SHELL_GET_GUID_FROM_NAME GetGuidFromName;
  EFI_SHELL_GET_ENV_EX GetEnvEx;
};
// The multiplier is the zero-based slot: five pointers precede GetHelpText, so it lies at byte 40.
static_assert(offsetof(EFI_SHELL_PROTOCOL, GetHelpText) == 5 * 8, "GetHelpText");
static_assert(offsetof(EFI_SHELL_PROTOCOL, OpenFileList) == 13 * 8, "OpenFileList");
static_assert(offsetof(EFI_SHELL_PROTOCOL, EnablePageBreak) == 18 * 8, "EnablePageBreak");
static_assert(offsetof(EFI_SHELL_PROTOCOL, GetFileInfo) == 22 * 8, "GetFileInfo");
static_assert(offsetof(EFI_SHELL_PROTOCOL, DeleteFileByName) == 30 * 8, "DeleteFileByName");
static_assert(offsetof(EFI_SHELL_PROTOCOL, OpenRootByHandle) == 38 * 8, "OpenRootByHandle");
// Functions fill slots 0 to 38, which puts the event at byte 312.
static_assert(offsetof(EFI_SHELL_PROTOCOL, ExecutionBreak) == 39 * 8, "ExecutionBreak");
static_assert(offsetof(EFI_SHELL_PROTOCOL, MajorVersion) == 320, "MajorVersion");
// Two 4-byte versions share one 8-byte slot, so RegisterGuidName follows at 328 without padding.
static_assert(offsetof(EFI_SHELL_PROTOCOL, MinorVersion) == 324, "MinorVersion");
static_assert(offsetof(EFI_SHELL_PROTOCOL, RegisterGuidName) == 328, "RegisterGuidName");
static_assert(offsetof(EFI_SHELL_PROTOCOL, GetEnvEx) == 352, "GetEnvEx");
// 328 + four pointers of 8 bytes.
static_assert(sizeof(EFI_SHELL_PROTOCOL) == 360, "EFI_SHELL_PROTOCOL");
