// Memory operations, pool allocation and value helpers.
//
// Byte operations are checking wrappers around small routines built on the processor's string
// instructions; MemCopy is correct for overlapping ranges. A failed precondition (a NULL
// buffer where it is checked, a range that wraps past the end of the address space) is reported
// and nothing is touched. Pool memory is boot-services data; whoever receives a block frees it with
// PoolFree. Where the pool comes from is one seam (PoolBackendAllocate/PoolBackendFree): DXE
// images and applications link library/pool-uefi, PEI images the PEI pool, host tests a
// tracking allocator.
//
//   CHAR16 *Copy = (CHAR16 *)PoolAllocateCopy (StrSize (Name), Name);
//   if (Copy == NULL) return EFI_OUT_OF_RESOURCES;
//   ...
//   PoolFree (Copy);
#pragma once

#include "Uefi/UefiBaseType.h"

extern "C" {
VOID *MemCopy(VOID *Destination, const VOID *Source, UINTN Length);
VOID *MemFill(VOID *Buffer, UINTN Length, UINT8 Value);
VOID *MemFill16(VOID *Buffer, UINTN Length, UINT16 Value);
INTN MemCompare(const VOID *Destination, const VOID *Source, UINTN Length);
VOID *MemZero(VOID *Buffer, UINTN Length);

VOID *PoolAllocateOfType(UINTN Size);
VOID *PoolAllocate(UINTN Size);
VOID *PoolAllocateZeroed(UINTN Size);
VOID *PoolAllocateCopy(UINTN AllocationSize, const VOID *Buffer);
// A new pool copy of the NUL-terminated Text; NULL for NULL or when memory runs out.
CHAR16 *PoolCopyString(const CHAR16 *Text);
VOID *PoolReallocate(UINTN OldSize, UINTN NewSize, VOID *OldBuffer);
VOID PoolFree(VOID *Buffer);
// PoolFree for a buffer that may be NULL (the pool itself refuses NULL).
VOID FreeIfSet(const VOID *Buffer);

// The pool seam, provided by exactly one backend library per image or program.
EFI_STATUS PoolBackendAllocate(UINTN Size, VOID **Buffer);
EFI_STATUS PoolBackendFree(VOID *Buffer);

UINT32 ByteSwap32(UINT32 Value);
UINT16 UnalignedRead16(const VOID *Buffer);
UINT32 UnalignedRead32(const VOID *Buffer);
UINT64 UnalignedRead64(const VOID *Buffer);
UINT16 UnalignedWrite16(VOID *Buffer, UINT16 Value);
UINT64 UnalignedWrite64(VOID *Buffer, UINT64 Value);
BOOLEAN CompareGuid(const EFI_GUID *Guid1, const EFI_GUID *Guid2);
EFI_GUID *GuidCopy(EFI_GUID *Destination, const EFI_GUID *Source);
}

// Owns one pool buffer for a scope: frees it on every way out unless Release() hands it on.
//
//   PoolOwner<CHAR16> Name ((CHAR16 *)PoolAllocate (Size));
//   if (Name.Get () == NULL) return EFI_OUT_OF_RESOURCES;
//   if (EFI_ERROR (Status)) return Status;     // freed here
//   *Result = Name.Release ();                  // the caller owns it now
template <typename T>
class PoolOwner {
 public:
  explicit PoolOwner(T *Buffer = nullptr) : mBuffer(Buffer) {}
  PoolOwner(const PoolOwner &) = delete;
  PoolOwner &operator=(const PoolOwner &) = delete;
  ~PoolOwner() { FreeIfSet(mBuffer); }
  T *Get() const { return mBuffer; }
  T *Release() {
    T *Buffer = mBuffer;
    mBuffer = nullptr;
    return Buffer;
  }
  // Frees what it owns and takes Buffer instead.
  void Reset(T *Buffer = nullptr) {
    FreeIfSet(mBuffer);
    mBuffer = Buffer;
  }

 private:
  T *mBuffer;
};
