// Case-insensitive comparators over device-path text and strings, through Unicode collation.
#include "Protocol/UnicodeCollation.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/sort/SortLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"

namespace {

// Shared by both comparators. Null means either not looked up yet or that the last lookup failed.
constinit EFI_UNICODE_COLLATION_PROTOCOL *mUnicodeCollation = nullptr;

EFI_UNICODE_COLLATION_PROTOCOL *Collation() {
  if (mUnicodeCollation == nullptr) {
    VOID *Interface = nullptr;
    EFI_STATUS Status = gBS->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, nullptr, &Interface);
    ASSERT_EFI_ERROR(Status);
    // A failed lookup leaves the pointer null, so the next comparison tries again and reports
    // again.
    mUnicodeCollation = EFI_ERROR(Status) ? nullptr : (EFI_UNICODE_COLLATION_PROTOCOL *)Interface;
  }
  return mUnicodeCollation;
}

// Present pointers are compared by Compare; absent ones sort first.
template <typename COMPARE>
INTN CompareWithNulls(const VOID *Left, const VOID *Right, COMPARE Compare) {
  // Two nulls must compare equal and a null must lose from either side, or the sort would see a
  // contradictory order.
  if (Left == nullptr) {
    return Right == nullptr ? 0 : -1;
  }
  if (Right == nullptr) {
    return 1;
  }
  return Compare();
}

// StriColl; without the collation protocol (already reported) a plain comparison keeps the
// order usable.
INTN CompareNoCase(const CHAR16 *Left, const CHAR16 *Right) {
  EFI_UNICODE_COLLATION_PROTOCOL *Protocol = Collation();
  if (Protocol == nullptr) {
    return StrCompare(Left, Right);
  }
  // The casts only drop const, which the protocol's prototype does not carry.
  return Protocol->StriColl(Protocol, (CHAR16 *)Left, (CHAR16 *)Right);
}

}  // namespace

extern "C" {

// A pointer kept from earlier boot services would otherwise be used after gBS changes.
VOID SortLibForgetProtocols() { mUnicodeCollation = nullptr; }

EFIAPI INTN CompareDevicePathText(const VOID *Left, const VOID *Right) {
  // Left is the address of an array element that itself holds a pointer, hence the extra
  // dereference.
  const EFI_DEVICE_PATH_PROTOCOL *LeftPath = *(EFI_DEVICE_PATH_PROTOCOL *const *)Left;
  const EFI_DEVICE_PATH_PROTOCOL *RightPath = *(EFI_DEVICE_PATH_PROTOCOL *const *)Right;
  return CompareWithNulls(LeftPath, RightPath, [&]() -> INTN {
    Collation();  // located (or reported missing) before any text is made
    CHAR16 *LeftText = DevicePathToTextAlloc(LeftPath, FALSE, FALSE);
    CHAR16 *RightText = DevicePathToTextAlloc(RightPath, FALSE, FALSE);
    // A path may have no text, so the null ordering applies a second time: no text against "BOOT"
    // gives -1, and two paths without text give 0.
    INTN Result = CompareWithNulls(LeftText, RightText, [&]() { return CompareNoCase(LeftText, RightText); });
    // The texts belong to this comparison and can be freed only once Result is computed from them.
    if (LeftText != nullptr) {
      PoolFree(LeftText);
    }
    if (RightText != nullptr) {
      PoolFree(RightText);
    }
    return Result;
  });
}

EFIAPI INTN CompareStrNoCase(const VOID *Left, const VOID *Right) {
  const CHAR16 *LeftString = *(CHAR16 *const *)Left;
  const CHAR16 *RightString = *(CHAR16 *const *)Right;
  return CompareWithNulls(LeftString, RightString, [&]() { return CompareNoCase(LeftString, RightString); });
}

}  // extern "C"
