// Small memory, device-path, variable, page, HOB and HII helpers.
#include "Pi/PiHob.h"
#include "Uefi/GlobalVariable.h"
#include "library/debug/DebugLib.h"
#include "library/dxe/DxeLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

namespace {
// Gathers thin wrappers around boot services and protocols with a few byte-level memory routines.
// Most keep no state and either pass on the result of the call beneath them or assert that it
// succeeded. The exception is this pointer, which HobListGet fills on first use and
// DxeLibForgetProtocols clears.
VOID *mHobList = nullptr;
}

extern "C" {

VOID DxeLibForgetStatusCode();
VOID DxeLibForgetPcd();

BOOLEAN MemIsZero(const VOID *Buffer, UINTN Length) {
  ASSERT_NOT_NULL(Buffer);
  // Asserts that the range does not wrap past the top of the address space. Comparing Length - 1
  // lets a buffer end on the very last byte, and a zero Length is tested first because the
  // subtraction would wrap.
  ASSERT(Length == 0 || Length - 1 <= ~(UINTN)0 - (UINTN)Buffer);
  const auto *Bytes = (const UINT8 *)Buffer;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Bytes[Index] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

VOID *MemFillRaw(VOID *Buffer, UINTN Length, UINT8 Value) {
  // Volatile obliges the compiler to perform every store, so the fill is neither dropped as unused
  // nor turned into a memset call.
  auto *Bytes = (volatile UINT8 *)Buffer;
  for (UINTN Index = 0; Index < Length; Index++) {
    Bytes[Index] = Value;
  }
  return Buffer;
}

UINT32 UnalignedWrite32(VOID *Buffer, UINT32 Value) {
  ASSERT_NOT_NULL(Buffer);
  // Copying bytes avoids a 32-bit store to an address that may not be aligned.
  MemCopy(Buffer, &Value, sizeof(Value));
  return Value;
}

EFI_HII_HANDLE *HiiListAllHandles() {
  auto *Database = (EFI_HII_DATABASE_PROTOCOL *)LocateProtocolOrNull(&gEfiHiiDatabaseProtocolGuid);
  if (Database == nullptr) {
    return nullptr;
  }
  UINTN Size = 0;
  EFI_HII_HANDLE Probe = nullptr;
  // The call with Size 0 is expected to fail and leave the needed byte count in Size. Any other
  // status, success included, yields NULL.
  if (Database->ListPackageLists(Database, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, &Probe) != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  // Room for the handles and the NULL that ends the array.
  auto *Handles = (EFI_HII_HANDLE *)PoolAllocateZeroed(Size + sizeof(EFI_HII_HANDLE));
  if (Handles == nullptr) {
    return nullptr;
  }
  if (EFI_ERROR(Database->ListPackageLists(Database, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, Handles))) {
    PoolFree(Handles);
    return nullptr;
  }
  return Handles;
}

EFI_DEVICE_PATH_PROTOCOL *DevicePathAppendInstance(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                                   const EFI_DEVICE_PATH_PROTOCOL *Instance) {
  return DevicePathUtilities()->AppendDevicePathInstance(Path, Instance);
}

EFI_DEVICE_PATH_PROTOCOL *DevicePathAppendNode(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                               const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return DevicePathUtilities()->AppendDeviceNode(Path, Node);
}

// Moves *Path along the device path, so a caller that must free the path keeps its own copy of the
// start.
EFI_DEVICE_PATH_PROTOCOL *DevicePathNextInstance(EFI_DEVICE_PATH_PROTOCOL **Path, UINTN *Size) {
  return DevicePathUtilities()->GetNextDevicePathInstance(Path, Size);
}

VOID DevicePathNodeSetLength(VOID *Node, UINTN Length) {
  ASSERT_NOT_NULL(Node);
  // Length covers the whole node including its 4-byte header and has to fit the 16-bit field.
  ASSERT(Length >= sizeof(EFI_DEVICE_PATH_PROTOCOL) && Length < 0x10000);
  UnalignedWrite16(((EFI_DEVICE_PATH_PROTOCOL *)Node)->Length, (UINT16)Length);
}

EFI_STATUS GlobalVariableReadAlloc(const CHAR16 *Name, VOID **Value, UINTN *Size) {
  return VariableReadAlloc(Name, &gEfiGlobalVariableGuid, Value, Size);
}

VOID PagesFree(VOID *Buffer, UINTN Pages) {
  ASSERT(Pages != 0);
  EFI_STATUS Status = gBS->FreePages((EFI_PHYSICAL_ADDRESS)(UINTN)Buffer, Pages);
  ASSERT_EFI_ERROR(Status);
}

VOID *HobListGet() {
  if (mHobList == nullptr) {
    EFI_STATUS Status = FindConfigurationTable(&gEfiHobListGuid, &mHobList);
    ASSERT_EFI_ERROR(Status);
  }
  return mHobList;
}

// Drops the pointer without freeing the list; otherwise HobListGet would go on returning the one
// from before the restart.
VOID DxeLibForgetProtocols() {
  DxeLibForgetStatusCode();
  DxeLibForgetPcd();
  mHobList = nullptr;
}

}  // extern "C"
