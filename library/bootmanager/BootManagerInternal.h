// Shared inside the boot manager library: the parsed layout of a load-option variable, record
// comparison, and order-variable access.
#pragma once

#include "library/bootmanager/BootManagerLib.h"

inline constexpr UINT32 BM_VARIABLE_NV_BS_RT =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
inline constexpr UINT32 BM_VARIABLE_BS_RT = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
inline constexpr UINT32 BM_VARIABLE_NV_BS = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// Where the parts of a well-formed EFI_LOAD_OPTION lie inside its bytes.
struct LOAD_OPTION_LAYOUT {
  UINT32 Attributes;
  const CHAR16 *Description;
  UINTN DescriptionSize;  // with the terminator
  const EFI_DEVICE_PATH_PROTOCOL *FilePath;
  UINTN FilePathListLength;
  const UINT8 *OptionalData;  // NULL when there is none
  UINTN OptionalDataSize;
};

// TRUE when Bytes hold a well-formed load option: a terminated description, a non-empty path
// list whose nodes are each at least a header long and lie inside the list, ending with an
// end-of-path node.
BOOLEAN LoadOptionParseContents(const UINT8 *Bytes, UINTN Size, LOAD_OPTION_LAYOUT *Layout);

// TRUE when two paths are byte for byte the same, sizes included.
BOOLEAN DevicePathEqual(const EFI_DEVICE_PATH_PROTOCOL *First, const EFI_DEVICE_PATH_PROTOCOL *Second);
// The comparison of FindLoadOption (numbers, vendor GUID and boot results not compared).
BOOLEAN LoadOptionMatches(const BM_LOAD_OPTION *Key, const BM_LOAD_OPTION *Option);

// The order variable of Type ("DriverOrder", "SysPrepOrder", "BootOrder"); NULL for
// PlatformRecovery.
const CHAR16 *LoadOptionOrderName(LoadOptionType Type);
const CHAR16 *LoadOptionPrefix(LoadOptionType Type);
// Reads an order variable: a pool array (NULL when absent) and its entry count.
EFI_STATUS OrderVariableRead(const CHAR16 *Name, UINT16 **Order, UINTN *Count);
// TRUE when the variable exists (any size).
BOOLEAN GlobalVariableExists(const CHAR16 *Name);

// The pages to plan for one memory type at the next boot from the previous plan and this
// boot's use (boot mode 4: default settings, which may also shrink the plan).
UINT32 MemoryTypeNextPages(UINT32 Previous, UINT32 Current, UINT32 BootMode);
// Compares this boot's memory use with the plan the platform made from the last one and
// writes "MemoryTypeInformation" for the next boot when it changed or is missing.
VOID MemoryTypeInformationAdjust();
