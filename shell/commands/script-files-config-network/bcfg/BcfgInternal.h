// What bcfg's parts share: the request the command line builds, the names of the variables, the
// checked view of a load option's bytes, the load-option record with its reader and writer, and
// the device paths of files and handles.
#pragma once

#include "Protocol/DevicePath.h"
#include "shell/commands/script-files-config-network/bcfg/BcfgCommands.h"
#include "shell/core/shelllib/ShellLib.h"

enum BCFG_TARGET : UINT8 {
  BcfgBoot = 0,
  BcfgDriver = 1,
  BcfgNoTarget = 2
};

enum BCFG_KIND : UINT8 {
  BcfgDump = 0,
  BcfgAdd = 1,
  BcfgAddP = 2,
  BcfgAddH = 3,
  BcfgRm = 4,
  BcfgMv = 5,
  BcfgOpt = 6,
  BcfgMod = 7,
  BcfgModF = 8,
  BcfgModP = 9,
  BcfgModH = 10,
  BcfgNoKind = 11,
};

// The one request of a command line.
struct BCFG_REQUEST {
  BCFG_TARGET Target;
  BCFG_KIND Kind;
  UINT16 Number1;
  UINT16 Number2;
  UINT16 HandleIndex;         // addh, modh; 0 is never a handle number
  const CHAR16 *FileName;     // points into the argument package
  const CHAR16 *Description;  // likewise
  UINT16 *Order;              // pool copy of the order list (NULL when empty)
  UINTN OrderCount;
  const CHAR16 *OptData;  // the value of -opt
};

inline constexpr CHAR16 kBcfg[] = u"bcfg";
inline constexpr UINT32 kBcfgVariableAttributes = 7;  // non-volatile, boot-service and runtime access
inline constexpr UINTN kBcfgNameCharacters = 40;

// The checked parts of a load option's bytes.
struct BCFG_LOAD_OPTION_VIEW {
  UINT32 Attributes;
  UINT16 FilePathListLength;
  const CHAR16 *Description;             // NUL-terminated inside the bytes
  UINTN DescriptionSize;                 // with the NUL
  const EFI_DEVICE_PATH_PROTOCOL *Path;  // NULL when FilePathListLength is 0
  const UINT8 *OptionalData;             // NULL when there is none
  UINTN OptionalDataSize;
};

// The load-option record the mod operations read and write.
enum BM_LOAD_OPTION_TYPE : UINT8 {
  LoadOptionTypeDriver = 0,
  LoadOptionTypeSysPrep = 1,
  LoadOptionTypeBoot = 2,
  LoadOptionTypePlatformRecovery = 3,
};
struct BM_LOAD_OPTION {
  UINTN OptionNumber;  // 0x10000: unassigned
  BM_LOAD_OPTION_TYPE OptionType;
  UINT32 Attributes;
  CHAR16 *Description;
  EFI_DEVICE_PATH_PROTOCOL *FilePath;
  UINT8 *OptionalData;
  UINT32 OptionalDataSize;
  EFI_GUID VendorGuid;
};

extern "C" {

// "Boot"/"Driver" and "BootOrder"/"DriverOrder" of the target.
const CHAR16 *BcfgPrefix(BCFG_TARGET Target);
const CHAR16 *BcfgOrderName(BCFG_TARGET Target);
// Name (kBcfgNameCharacters) = "<Prefix>%04X" of Number.
VOID BcfgOptionName(CHAR16 *Name, BCFG_TARGET Target, UINT16 Number);

// Reads a global variable into a new zeroed pool buffer (*Data, *Size). EFI_NOT_FOUND and the
// other failures leave *Data NULL.
EFI_STATUS BcfgReadVariable(const CHAR16 *Name, VOID **Data, UINTN *Size);
EFI_STATUS BcfgWriteVariable(const CHAR16 *Name, UINTN Size, const VOID *Data);

// Checks a load option's bytes: at least the header and one character, a description ending
// inside them, a path list inside them whose first path ends with an end node inside the list
// (nodes of 4 bytes at least). AllowEmptyPath lets a FilePathListLength of 0 pass (dump shows it).
BOOLEAN BcfgViewLoadOption(const UINT8 *Data, UINTN Size, BOOLEAN AllowEmptyPath, BCFG_LOAD_OPTION_VIEW *View);

// The load-option reader and writer of the mod operations; the record's buffers are pool.
EFI_STATUS BcfgReadLoadOption(const CHAR16 *Name, BM_LOAD_OPTION *Option);
EFI_STATUS BcfgWriteLoadOption(const BM_LOAD_OPTION *Option);
VOID BcfgFreeLoadOption(BM_LOAD_OPTION *Option);

// The device path of the one file FileName names (add, addp, modf, modp); with PartitionOnly the
// part from its first hard-drive node on. Prints the messages of a failure and gives its status.
SHELL_STATUS BcfgFileDevicePath(const CHAR16 *FileName, BOOLEAN PartitionOnly, EFI_DEVICE_PATH_PROTOCOL **Path);
// The complete device path of a loaded image: its device's path and its file path.
EFI_STATUS LoadedImageFullPath(EFI_HANDLE ImageHandle, EFI_DEVICE_PATH_PROTOCOL **FilePath);
// Whether Handle has a managing driver, a parent or a child (a failing collection counts as
// none), and its device path (NULL when it has none).
VOID BcfgHandleKind(EFI_HANDLE Handle, BOOLEAN *HasRelations, EFI_DEVICE_PATH_PROTOCOL **Path);

// The operations; each prints its messages and gives the command's status.
SHELL_STATUS BcfgDumpOptions(const BCFG_REQUEST *Request, BOOLEAN Verbose);
SHELL_STATUS BcfgAddOption(const BCFG_REQUEST *Request);
SHELL_STATUS BcfgRemoveOption(const BCFG_REQUEST *Request);
SHELL_STATUS BcfgMoveOption(const BCFG_REQUEST *Request);
SHELL_STATUS ModifyLoadOption(const BCFG_REQUEST *Request, UINTN OrderCount);
SHELL_STATUS BcfgSetOptionalData(const BCFG_REQUEST *Request);

}  // extern "C"
