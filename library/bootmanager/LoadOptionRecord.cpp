// BM_LOAD_OPTION records: building one with its own copies, comparing, finding and freeing.
#include "library/bootmanager/BootManagerInternal.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"

// Builds, compares and frees load-option records that own pool copies of their description, path
// and optional data. Matching skips the option number and vendor GUID, so a record not yet
// numbered can find its stored twin. Initialization falls back on FreeLoadOption when a copy
// fails, and callers release a finished record the same way.
BOOLEAN DevicePathEqual(const EFI_DEVICE_PATH_PROTOCOL *First, const EFI_DEVICE_PATH_PROTOCOL *Second) {
  UINTN Size = DevicePathSize(First);
  return Size == DevicePathSize(Second) && MemCompare(First, Second, Size) == 0;
}

BOOLEAN LoadOptionMatches(const BM_LOAD_OPTION *Key, const BM_LOAD_OPTION *Option) {
  // Equal sizes are settled here, so the last comparison can use Key's size for both buffers.
  if (Key->OptionType != Option->OptionType || Key->Attributes != Option->Attributes ||
      Key->OptionalDataSize != Option->OptionalDataSize) {
    return FALSE;
  }
  const CHAR16 *KeyText = Key->Description == nullptr ? u"" : Key->Description;
  const CHAR16 *OptionText = Option->Description == nullptr ? u"" : Option->Description;
  if (StrCompare(KeyText, OptionText) != 0) {
    return FALSE;
  }
  // A path that merely begins with the key's is a different option.
  if (!DevicePathEqual(Key->FilePath, Option->FilePath)) {
    return FALSE;
  }
  // Size 0 short-circuits, because the data pointers may then be null.
  return Key->OptionalDataSize == 0 || MemCompare(Key->OptionalData, Option->OptionalData, Key->OptionalDataSize) == 0;
}

extern "C" {

// Optional data and its size must be given together or not at all. A refused argument leaves
// Option untouched; otherwise its old contents are overwritten without being freed, so it must not
// own buffers on entry.
EFI_STATUS InitializeLoadOption(BM_LOAD_OPTION *Option, UINT64 OptionNumber, LoadOptionType OptionType,
                                UINT32 Attributes, const CHAR16 *Description, const EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                const UINT8 *OptionalData, UINT32 OptionalDataSize) {
  if (Option == nullptr || Description == nullptr || FilePath == nullptr ||
      (OptionalData == nullptr) != (OptionalDataSize == 0) || OptionType >= LoadOptionTypeMax) {
    return EFI_INVALID_PARAMETER;
  }
  MemZero(Option, sizeof(*Option));
  Option->OptionNumber = OptionNumber;
  Option->OptionType = OptionType;
  Option->Attributes = Attributes;
  Option->Description = (CHAR16 *)PoolAllocateCopy(StrSize(Description), Description);
  Option->FilePath = DevicePathDuplicate(FilePath);
  if (OptionalData != nullptr) {
    Option->OptionalData = (UINT8 *)PoolAllocateCopy(OptionalDataSize, OptionalData);
    Option->OptionalDataSize = OptionalDataSize;
  }
  if (Option->Description == nullptr || Option->FilePath == nullptr ||
      (OptionalData != nullptr && Option->OptionalData == nullptr)) {
    FreeLoadOption(Option);
    // Freeing resets just the three pointers; this also clears the number, type, attributes and
    // size already stored.
    MemZero(Option, sizeof(*Option));
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

// Returns the index of the first match. Index 0 is a valid hit, so test for -1.
INTN FindLoadOption(const BM_LOAD_OPTION *Key, const BM_LOAD_OPTION *Array, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (LoadOptionMatches(Key, &Array[Index])) {
      return (INTN)Index;
    }
  }
  return -1;
}

// Releases the buffers but not the record itself, which may live on the stack or inside an array.
EFI_STATUS FreeLoadOption(BM_LOAD_OPTION *Option) {
  if (Option == nullptr) {
    return EFI_NOT_FOUND;
  }
  FreeIfSet(Option->Description);
  FreeIfSet(Option->FilePath);
  FreeIfSet(Option->OptionalData);
  Option->Description = nullptr;
  Option->FilePath = nullptr;
  Option->OptionalData = nullptr;
  return EFI_SUCCESS;
}

// Array itself must come from the pool, since it is freed after its records.
EFI_STATUS FreeLoadOptions(BM_LOAD_OPTION *Array, UINTN Count) {
  if (Array == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    FreeLoadOption(&Array[Index]);
  }
  PoolFree(Array);
  return EFI_SUCCESS;
}

}  // extern "C"
