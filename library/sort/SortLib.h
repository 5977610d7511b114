// In-place quick sort with device-path and string comparators.
//
// The comparators locate the Unicode collation 2 protocol on first use and keep it.
//
//   QuickSortArray (Paths, Count, sizeof (Paths[0]), CompareDevicePathText);
#pragma once

#include "Uefi/Uefi.h"

extern "C" {

// Below 0, 0 or above 0 as the element at Left sorts before, with or after the one at Right.
typedef INTN(EFIAPI *SORT_COMPARATOR)(const VOID *Left, const VOID *Right);

// Sorts Count elements of ElementSize bytes in place; not stable (equal elements may change
// places). QuickSortRecurse does the work with a caller-provided scratch element.
VOID QuickSortArray(VOID *BufferToSort, UINTN Count, UINTN ElementSize, SORT_COMPARATOR CompareFunction);
VOID QuickSortRecurse(VOID *BufferToSort, UINTN Count, UINTN ElementSize, SORT_COMPARATOR CompareFunction,
                      VOID *Buffer);

// Comparator over two addresses of EFI_DEVICE_PATH_PROTOCOL pointers, by their text forms
// ignoring case. NULL paths, and paths without a text form, sort first.
EFIAPI INTN CompareDevicePathText(const VOID *Left, const VOID *Right);
// Comparator over two addresses of CHAR16 string pointers, ignoring case; also usable
// directly (CompareStrNoCase (&A, &B)). NULL strings sort first.
EFIAPI INTN CompareStrNoCase(const VOID *Left, const VOID *Right);

// Forgets the collation protocol located on first use; used by host tests.
VOID SortLibForgetProtocols();

}  // extern "C"
