// The boot manager library: load options and their variables, connecting devices and consoles,
// expanding a boot option's device path into full paths, booting an option, enumerating the
// bootable devices into boot options with readable descriptions, and driver-health repair.
//
//   UINTN Count;
//   BM_LOAD_OPTION *Options = LoadOptionsFromOrder (&Count);   // the BootOrder options
//   for (UINTN Index = 0; Index < Count; Index++) {
//     BootLoadOption (&Options[Index]);                        // result in Options[Index].Status
//   }
//   FreeLoadOptions (Options, Count);
//
//   BM_LOAD_OPTION New;
//   InitializeLoadOption (&New, LOAD_OPTION_NUMBER_UNASSIGNED, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE,
//                         u"My loader", FilePath, NULL, 0);
//   AddLoadOptionVariable (&New);                             // Boot#### plus a BootOrder entry
//   FreeLoadOption (&New);
//
// Every variable is a global one (EFI_GLOBAL_VARIABLE); every pool result belongs to the caller.
#pragma once

#include "Protocol/DevicePath.h"
#include "Protocol/DriverHealth.h"
#include "Uefi/LoadOption.h"
#include "Uefi/Uefi.h"

enum LoadOptionType : UINT32 {
  LoadOptionTypeDriver = 0,
  LoadOptionTypeSysPrep = 1,
  LoadOptionTypeBoot = 2,
  LoadOptionTypePlatformRecovery = 3,
  LoadOptionTypeMax = 4,
};

inline constexpr UINT64 LOAD_OPTION_NUMBER_UNASSIGNED = 0x10000;
inline constexpr UINTN LOAD_OPTION_NAME_CHARACTERS = 21;  // "PlatformRecoveryFFFF" and its terminator

// Optional data that marks a boot option made by device enumeration.
inline constexpr EFI_GUID gAutoCreatedBootOptionGuid = {
    0x8108AC4E, 0x9F11, 0x4D59, {0x85, 0x0E, 0xE2, 0x1A, 0x52, 0x2C, 0x59, 0xB2}};

struct BM_LOAD_OPTION {
  UINT64 OptionNumber;  // 0..0xFFFF, or LOAD_OPTION_NUMBER_UNASSIGNED
  LoadOptionType OptionType;
  UINT32 Attributes;                   // LOAD_OPTION_* bits
  CHAR16 *Description;                 // owned
  EFI_DEVICE_PATH_PROTOCOL *FilePath;  // owned
  UINT8 *OptionalData;                 // owned, or NULL
  UINT32 OptionalDataSize;             // 0 exactly when OptionalData is NULL
  EFI_GUID VendorGuid;                 // of the variable it was read from; zero when built in memory
  EFI_STATUS Status;                   // of the last boot attempt
  CHAR16 *ExitData;                    // handed back by the started image (not freed by FreeLoadOption)
  UINTN ExitDataSize;
};

// The driver-health manager's form set, shown when a driver needs configuration.
inline constexpr EFI_GUID gHealthFormSetGuid = {
    0x4296D9F4, 0xF6FC, 0x4DDE, {0x86, 0x85, 0x8C, 0xE2, 0xD7, 0x9D, 0x90, 0xF0}};

// One driver-health report.
struct BM_DRIVER_HEALTH_INFO {
  EFI_DRIVER_HEALTH_PROTOCOL *DriverHealth;
  EFI_HANDLE DriverHealthHandle;
  EFI_HANDLE ControllerHandle;                 // NULL: the driver as a whole
  EFI_HANDLE ChildHandle;                      // or NULL
  EFI_DRIVER_HEALTH_HII_MESSAGE *MessageList;  // owned, ended by a NULL HII handle, or NULL
  EFI_HII_HANDLE HiiHandle;                    // the driver's configuration form, or NULL
  EFI_DRIVER_HEALTH_STATUS HealthStatus;
};

enum CONSOLE_TYPE : UINT32 {
  ConsoleTypeIn = 0,   // "ConIn"
  ConsoleTypeOut = 1,  // "ConOut"
  ConsoleTypeErr = 2,  // "ErrOut"
  ConsoleTypeMax = 3,
};

extern "C" {

// ---- load options and their variables

// "Boot0003" and the like: a known prefix (case-sensitive) and exactly four upper-case hex digits.
BOOLEAN ParseLoadOptionName(const CHAR16 *VariableName, LoadOptionType *Type, UINT16 *Number);
// "%s%04x" of the type's prefix and Number into Name (LOAD_OPTION_NAME_CHARACTERS characters).
VOID LoadOptionVariableName(CHAR16 *Name, LoadOptionType Type, UINT16 Number);
EFI_STATUS InitializeLoadOption(BM_LOAD_OPTION *Option, UINT64 OptionNumber, LoadOptionType OptionType,
                                UINT32 Attributes, const CHAR16 *Description, const EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                const UINT8 *OptionalData, UINT32 OptionalDataSize);
// EFI_NOT_FOUND when absent, EFI_INVALID_PARAMETER for a bad name or malformed contents,
// EFI_OUT_OF_RESOURCES when memory runs out.
EFI_STATUS LoadOptionFromVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, BM_LOAD_OPTION *Option);
EFI_STATUS LoadOptionToVariable(const BM_LOAD_OPTION *Option);
// The lowest number that no order entry, no BootNext and no existing option variable of the
// type uses (Driver, SysPrep or Boot).
EFI_STATUS GetFreeOptionNumber(LoadOptionType OptionType, UINT16 *Number);
EFI_STATUS AddLoadOptionVariable(BM_LOAD_OPTION *Option);
EFI_STATUS DeleteLoadOptionVariable(UINTN OptionNumber, LoadOptionType OptionType);
// The boot options named by BootOrder, in order; entries whose variable is absent or malformed
// are dropped from BootOrder (and their remains deleted). NULL with *Count 0 when there are none.
BM_LOAD_OPTION *LoadOptionsFromOrder(UINTN *Count);
// Index of the first record equal to Key (type, attributes, description, path, optional data), or -1.
INTN FindLoadOption(const BM_LOAD_OPTION *Key, const BM_LOAD_OPTION *Array, UINTN Count);
EFI_STATUS FreeLoadOption(BM_LOAD_OPTION *Option);
EFI_STATUS FreeLoadOptions(BM_LOAD_OPTION *Array, UINTN Count);

// ---- connecting devices and consoles

// Connects the controllers along DevicePath, running the DXE dispatcher when a step makes no
// progress (at application level only). MatchingHandle (optional) gets the last handle connected.
EFI_STATUS ConnectByDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE *MatchingHandle);
// A path starting with a USB class or WWID node: connects every USB host controller towards it.
EFI_STATUS ConnectUsbShortForm(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
// The consoles, then every handle recursively until the dispatcher finds nothing new, then the
// consoles again.
VOID ConnectAll();
// ConOut, ConIn, ErrOut, then the system table's console handles; EFI_DEVICE_ERROR when none
// of the three could be connected.
EFI_STATUS ConnectAllDefaultConsoles();
// Connects each instance of the console variable; an instance that fails is removed from the
// variable (USB short forms are kept). EFI_UNSUPPORTED without the variable, EFI_NOT_FOUND
// when nothing connected.
EFI_STATUS ConnectConsoleVariable(CONSOLE_TYPE ConsoleType);
// Points ConsoleHandle/Interface at the first instance of VariableName carrying ProtocolGuid,
// unless they still work; TRUE when changed.
BOOLEAN UpdateSystemTableConsole(const CHAR16 *VariableName, const EFI_GUID *ProtocolGuid, EFI_HANDLE *ConsoleHandle,
                                 VOID **Interface);

// ---- multi-instance paths

// A new path without the instances of Multi that equal Single over the shorter length (end
// nodes not counted), or NULL when none is left.
EFI_DEVICE_PATH_PROTOCOL *DevicePathRemoveMatchingInstances(const EFI_DEVICE_PATH_PROTOCOL *Multi,
                                                            const EFI_DEVICE_PATH_PROTOCOL *Single);
// TRUE when an instance of Multi is exactly Single.
BOOLEAN DevicePathMatchInstance(const EFI_DEVICE_PATH_PROTOCOL *Multi, const EFI_DEVICE_PATH_PROTOCOL *Single);

// ---- boot path expansion

// The next full path after FullPath (the first when NULL) from which an image can be read for
// a boot option's FilePath; NULL when there is none. Each result is pool memory; a RAM disk
// behind it is the caller's to destroy when the image is not used.
EFI_DEVICE_PATH_PROTOCOL *ExpandBootDevicePath(const EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                               const EFI_DEVICE_PATH_PROTOCOL *FullPath);
// For a path that ends at a device: its volumes' default boot files (\EFI\BOOT\BOOTX64.EFI).
EFI_DEVICE_PATH_PROTOCOL *ExpandMediaDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                const EFI_DEVICE_PATH_PROTOCOL *FullPath);
// The full path of the image one load-file instance offers (a disk image through its RAM disk).
EFI_DEVICE_PATH_PROTOCOL *ExpandLoadFile(EFI_HANDLE LoadFileHandle, const EFI_DEVICE_PATH_PROTOCOL *FilePath);
// A firmware-file path bound to a volume that holds the file (this image's volume first).
EFI_DEVICE_PATH_PROTOCOL *AdjustFvFilePath(const EFI_DEVICE_PATH_PROTOCOL *FilePath);
// TRUE when the first hard-drive node of BlockIoDevicePath names the same partition (number,
// MBR type, signature type and signature) as HardDriveNode.
BOOLEAN MatchPartitionNode(const EFI_DEVICE_PATH_PROTOCOL *BlockIoDevicePath,
                           const EFI_DEVICE_PATH_PROTOCOL *HardDriveNode);
// Puts BlockIoDevicePath first in the multi-instance *Cache (at most twelve instances).
VOID CachePartitionDevicePath(EFI_DEVICE_PATH_PROTOCOL **Cache, const EFI_DEVICE_PATH_PROTOCOL *BlockIoDevicePath);
// FullPath cut after a RAM-disk node that follows its load-file device, or NULL.
EFI_DEVICE_PATH_PROTOCOL *GetRamDiskDevicePath(const EFI_DEVICE_PATH_PROTOCOL *FullPath);
// Unregisters that RAM disk and frees its pages.
VOID DestroyRamDisk(const EFI_DEVICE_PATH_PROTOCOL *RamDiskDevicePath);

// ---- booting

// Boots one boot option; the outcome is in Option->Status (and ExitData, ExitDataSize).
VOID BootLoadOption(BM_LOAD_OPTION *Option);
// SetVariable; a failure is also reported as a status code with the write's details.
EFI_STATUS SetVariableReportOnError(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                                    const VOID *Data);
// TRUE for a path to this application's firmware file (the boot manager menu).
BOOLEAN IsBootManagerMenuPath(const EFI_DEVICE_PATH_PROTOCOL *FilePath);
// TRUE when Buffer holds a PE32/PE32+ EFI application for x64 or EFI byte code.
BOOLEAN IsBootableImage(const VOID *Buffer, UINTN Size);
// The whole file behind a full path (firmware volume, file system or load file), or NULL.
VOID *ReadFileByDevicePath(const EFI_DEVICE_PATH_PROTOCOL *FullPath, BOOLEAN BootPolicy, UINTN *Size);
// Information-level debug message with the path's text.
VOID DebugPrintDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path);

// ---- boot option enumeration and descriptions

// Makes the automatically created Boot#### options follow the bootable devices present.
VOID RefreshBootOptions();
// "UEFI " followed by the first answer of the description handlers (always one).
CHAR16 *BuildBootDescription(EFI_HANDLE Handle);
CHAR16 *DescribeUsbDevice(EFI_HANDLE Handle);
CHAR16 *DescribeDiskInfoDevice(EFI_HANDLE Handle);
CHAR16 *DescribeNetworkDevice(EFI_HANDLE Handle);
CHAR16 *DescribeLoadFileDevice(EFI_HANDLE Handle);
CHAR16 *DescribeDeviceByType(EFI_HANDLE Handle);
// Removes leading blanks and collapses every run of blanks into one, in place.
VOID DescriptionTrimSpaces(CHAR16 *String);

// ---- driver health

// Adds the report of one driver on one controller (or on itself, when ControllerHandle is NULL:
// an unhealthy driver gives EFI_ABORTED so its controllers are not asked).
EFI_STATUS GetSingleControllerHealth(BM_DRIVER_HEALTH_INFO **Info, UINTN *Count, EFI_HANDLE DriverHealthHandle,
                                     EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle);
// Every report of every driver-health instance; NULL (Count 0) when there are none.
BM_DRIVER_HEALTH_INFO *CollectDriverHealthInfo(UINTN *Count);
EFI_STATUS FreeDriverHealthInfo(BM_DRIVER_HEALTH_INFO *Info, UINTN Count);
// The controller's name from the driver's component name, else its device path's text.
CHAR16 *DriverHealthControllerName(EFI_HANDLE DriverHealthHandle, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle);
// The report's messages on the debug output and the console.
VOID DriverHealthShowMessages(const BM_DRIVER_HEALTH_INFO *Info);
EFI_STATUS EFIAPI BdsRepairProgressNotify(UINTN Value, UINTN Limit);
// Before a boot: repairs what drivers ask to repair, shows the driver-health form for
// configuration, reconnects (at most ten repetitions deep) and resets when a driver asks.
VOID BmRepairAllControllers(UINTN ReconnectRepairCount);

}  // extern "C"
