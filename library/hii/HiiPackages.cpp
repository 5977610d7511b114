// Registering and removing HII package lists.
#include "library/debug/DebugLib.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"

namespace {

// Each package argument is prefixed with a 32-bit length that counts itself.
constexpr UINTN PACKAGE_PREFIX_SIZE = sizeof(UINT32);
// 20 bytes of list header and 4 of end package; the caller's packages go between them.
constexpr UINTN LIST_OVERHEAD = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER);
static_assert(LIST_OVERHEAD == 24, "package list header and end package");

// Sum of the packages' sizes without their prefixes; FALSE for a corrupt prefix or a list
// too long for the 32-bit list length.
BOOLEAN PackagesSize(PRINT_VA_LIST Marker, UINTN *Total) {
  *Total = 0;
  for (const UINT8 *Package = PRINT_VA_ARG(Marker, const UINT8 *); Package != nullptr;
       Package = PRINT_VA_ARG(Marker, const UINT8 *)) {
    // Packages are plain byte arrays, so the length may lie at any address.
    UINT32 Length = UnalignedRead32(Package);
    ASSERT(Length >= PACKAGE_PREFIX_SIZE);
    // Execution can go on after a failed ASSERT, and a length of 2 minus the 4-byte prefix would
    // wrap to a huge size.
    if (Length < PACKAGE_PREFIX_SIZE) {
      return FALSE;
    }
    *Total += Length - PACKAGE_PREFIX_SIZE;
    // Checked for each package, so the sum is stopped at its first step past 0xFFFFFFE7, long
    // before a 64-bit UINTN could wrap.
    if (*Total > 0xFFFFFFFFULL - LIST_OVERHEAD) {
      return FALSE;
    }
  }
  return TRUE;
}

// Checks neither the lengths nor the room at Destination, so PackagesSize must have accepted the
// same arguments first.
VOID CopyPackages(PRINT_VA_LIST Marker, UINT8 *Destination) {
  for (const UINT8 *Package = PRINT_VA_ARG(Marker, const UINT8 *); Package != nullptr;
       Package = PRINT_VA_ARG(Marker, const UINT8 *)) {
    UINT32 Size = UnalignedRead32(Package) - PACKAGE_PREFIX_SIZE;
    MemCopy(Destination, Package + PACKAGE_PREFIX_SIZE, Size);
    Destination += Size;
  }
}

}  // namespace

extern "C" {

EFIAPI EFI_HII_HANDLE HiiPackagesAdd(const EFI_GUID *PackageListGuid, EFI_HANDLE DeviceHandle, ...) {
  ASSERT_NOT_NULL(PackageListGuid);
  ASSERT_NOT_NULL(gHiiDatabase);  // UefiLibConstructor() not called or it found nothing
  if (PackageListGuid == nullptr || gHiiDatabase == nullptr) {
    return nullptr;
  }
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, DeviceHandle);
  UINTN Total = 0;
  BOOLEAN Valid = PackagesSize(Marker, &Total);
  PRINT_VA_END(Marker);
  // A package that is a bare prefix adds nothing, so a list of such packages counts as empty and
  // is not registered.
  if (!Valid || Total == 0) {
    return nullptr;
  }

  UINTN ListSize = Total + LIST_OVERHEAD;
  EFI_HII_PACKAGE_LIST_HEADER *List = (EFI_HII_PACKAGE_LIST_HEADER *)PoolAllocateZeroed(ListSize);
  if (List == nullptr) {
    return nullptr;
  }
  GuidCopy(&List->PackageListGuid, PackageListGuid);
  List->PackageLength = (UINT32)ListSize;
  UINT8 *Packages = (UINT8 *)(List + 1);
  // The sizing walk used up the first marker, so the arguments are started afresh for the copy.
  PRINT_VA_START(Marker, DeviceHandle);
  CopyPackages(Marker, Packages);
  PRINT_VA_END(Marker);
  EFI_HII_PACKAGE_HEADER End = {};
  End.Length = sizeof(EFI_HII_PACKAGE_HEADER);
  End.Type = EFI_HII_PACKAGE_END;
  // Copied as bytes because the packages before it may leave this position unaligned.
  MemCopy(Packages + Total, &End, sizeof End);

  EFI_HII_HANDLE HiiHandle = nullptr;
  EFI_STATUS Status = gHiiDatabase->NewPackageList(gHiiDatabase, List, DeviceHandle, &HiiHandle);
  // The list is needed for the call alone and is freed whether or not the database accepted it.
  PoolFree(List);
  return EFI_ERROR(Status) ? nullptr : HiiHandle;
}

VOID HiiPackagesRemove(EFI_HII_HANDLE HiiHandle) {
  ASSERT_NOT_NULL(HiiHandle);
  ASSERT_NOT_NULL(gHiiDatabase);
  if (HiiHandle == nullptr || gHiiDatabase == nullptr) {
    return;
  }
  EFI_STATUS Status = gHiiDatabase->RemovePackageList(gHiiDatabase, HiiHandle);
  ASSERT_EFI_ERROR(Status);
}

}  // extern "C"
