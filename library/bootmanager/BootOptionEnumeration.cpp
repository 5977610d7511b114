// Boot options that follow the bootable devices: one per device, made unique, options created
// earlier for devices that are gone removed, new ones appended to BootOrder. Options the
// platform or the user made are never touched.
#include "Protocol/BlockIo.h"
#include "Protocol/LoadFile.h"
#include "Protocol/SimpleFileSystem.h"
#include "library/bootmanager/BootPathInternal.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"

namespace {

// Used with BBS_DEVICE_PATH by IsBbsOption. The refresh leaves options with such a path alone,
// whatever their optional data says.
constexpr UINT8 kBbsBbsSubType = 1;

// Growing array of options. Options holds Count initialised records, and may have one unused slot
// behind them after a failed append. RefreshBootOptions owns the array and releases it through
// FreeLoadOptions.
struct OPTION_LIST {
  BM_LOAD_OPTION *Options = nullptr;
  UINTN Count = 0;
};

// Appends one active boot option for the device, with no number yet. A device without a path or
// description adds nothing, and a failed allocation leaves the list as it was.
VOID AddDevice(OPTION_LIST *List, EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathOfHandle(Handle);
  CHAR16 *Description = BuildBootDescription(Handle);
  if (Path == nullptr || Description == nullptr) {
    FreeIfSet(Description);
    return;
  }
  // The first call has no old buffer and an old size of 0. Options is replaced only on success, so
  // a failure keeps the earlier records reachable.
  auto *Grown = (BM_LOAD_OPTION *)PoolReallocate(List->Count * sizeof(BM_LOAD_OPTION),
                                                 (List->Count + 1) * sizeof(BM_LOAD_OPTION), List->Options);
  if (Grown != nullptr) {
    List->Options = Grown;
    EFI_STATUS Status = InitializeLoadOption(&Grown[List->Count], LOAD_OPTION_NUMBER_UNASSIGNED, LoadOptionTypeBoot,
                                             LOAD_OPTION_ACTIVE, Description, Path, nullptr, 0);
    ASSERT_EFI_ERROR(Status);
    // Count grows only for a record that was filled in; after a failure the next device reuses the
    // same slot.
    if (!EFI_ERROR(Status)) {
      List->Count++;
    }
  }
  PoolFree(Description);
}

// The order of the three passes becomes the order of the list, and so decides both which duplicate
// keeps the plain description and the order in which new options are stored.
VOID EnumerateDevices(OPTION_LIST *List) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, &Handles))) {
    // Whole removable devices first, then fixed ones.
    for (UINTN Removable = 0; Removable < 2; Removable++) {
      for (UINTN Index = 0; Index < Count; Index++) {
        EFI_BLOCK_IO_PROTOCOL *BlockIo = nullptr;
        gBS->HandleProtocol(Handles[Index], &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo);
        // Partitions are skipped, so a disk gives one option however it is divided. Pass 0 takes
        // media with RemovableMedia set, pass 1 the rest.
        if (BlockIo != nullptr && !BlockIo->Media->LogicalPartition &&
            (BlockIo->Media->RemovableMedia != 0) == (Removable == 0)) {
          AddDevice(List, Handles[Index]);
        }
      }
    }
    gBS->FreePool(Handles);
  }
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count; Index++) {
      VOID *BlockIo = nullptr;
      // A file system that also has block I/O belongs to the first pass, so only volumes without
      // it are added here.
      if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiBlockIoProtocolGuid, &BlockIo))) {
        AddDevice(List, Handles[Index]);
      }
    }
    gBS->FreePool(Handles);
  }
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiLoadFileProtocolGuid, nullptr, &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count; Index++) {
      // The boot manager menu can be a load-file device too, and must not be listed as a boot
      // device.
      if (!IsBootManagerMenuPath(DevicePathOfHandle(Handles[Index]))) {
        AddDevice(List, Handles[Index]);
      }
    }
    gBS->FreePool(Handles);
  }
}

// Gives 1 for 0 to 9, 2 for 10 to 99 and so on; it sizes the suffix in MakeDescriptionsUnique.
UINTN DecimalDigits(UINTN Value) {
  UINTN Digits = 1;
  while (Value >= 10) {
    Value /= 10;
    Digits++;
  }
  return Digits;
}

// Later options with the description of an earlier one get " 2", " 3", ... after it.
VOID MakeDescriptionsUnique(OPTION_LIST *List) {
  // One extra byte keeps the request above zero for an empty list. Without this memory the
  // descriptions stay as they are.
  auto *Handled = (BOOLEAN *)PoolAllocateZeroed(List->Count + 1);
  if (Handled == nullptr) {
    return;
  }
  for (UINTN First = 0; First < List->Count; First++) {
    if (Handled[First]) {
      continue;
    }
    const CHAR16 *Base = List->Options[First].Description;
    UINTN Counter = 2;
    for (UINTN Later = First + 1; Later < List->Count; Later++) {
      // Options named A, B, A, A become A, B, "A 2", "A 3". The handled flag keeps a renamed
      // option from starting a group of its own.
      if (Handled[Later] || StrCompare(List->Options[Later].Description, Base) != 0) {
        continue;
      }
      // StrSize counts the terminator, the extra CHAR16 is the blank. Counter never passes
      // List->Count, so its digits are enough: "Disk" among 12 options takes 10 + 2 + 4 = 16
      // bytes, exactly "Disk 12" with its terminator.
      UINTN Size = StrSize(Base) + sizeof(CHAR16) + DecimalDigits(List->Count) * sizeof(CHAR16);
      auto *Unique = (CHAR16 *)PoolAllocate(Size);
      if (Unique != nullptr) {
        UnicodeBufferPrint(Unique, Size, u"%s %d", Base, Counter);
        PoolFree(List->Options[Later].Description);
        List->Options[Later].Description = Unique;
      }
      Counter++;
      Handled[Later] = TRUE;
    }
  }
  PoolFree(Handled);
}

// The marker must be the whole optional data. The size is tested first, so the compare reads a
// GUID only where one fits.
BOOLEAN IsAutoCreated(const BM_LOAD_OPTION *Option) {
  return Option->OptionalDataSize == sizeof(EFI_GUID) &&
         CompareGuid((const EFI_GUID *)Option->OptionalData, &gAutoCreatedBootOptionGuid);
}

BOOLEAN IsBbsOption(const BM_LOAD_OPTION *Option) { return IsNode(Option->FilePath, BBS_DEVICE_PATH, kBbsBbsSubType); }

}  // namespace

extern "C" {

// Builds the wanted list completely before touching the store, then deletes, then adds. Deleting
// first lets a new option take a number that a stale one held.
VOID RefreshBootOptions() {
  OPTION_LIST Found;
  EnumerateDevices(&Found);
  MakeDescriptionsUnique(&Found);
  for (UINTN Index = 0; Index < Found.Count; Index++) {
    Found.Options[Index].OptionalData = (UINT8 *)PoolAllocateCopy(sizeof(EFI_GUID), &gAutoCreatedBootOptionGuid);
    // The size follows the pointer, so an option whose marker could not be allocated does not
    // claim data it lacks.
    Found.Options[Index].OptionalDataSize = Found.Options[Index].OptionalData == nullptr ? 0 : sizeof(EFI_GUID);
  }

  UINTN ExistingCount = 0;
  BM_LOAD_OPTION *Existing = LoadOptionsFromOrder(&ExistingCount);
  for (UINTN Index = 0; Index < ExistingCount; Index++) {
    const BM_LOAD_OPTION *Option = &Existing[Index];
    if (IsBbsOption(Option) || !IsAutoCreated(Option) || FindLoadOption(Option, Found.Options, Found.Count) >= 0) {
      continue;
    }
    // A store that refuses the delete leaves a stale option: reported, and the refresh goes on.
    EFI_STATUS Status = DeleteLoadOptionVariable((UINTN)Option->OptionNumber, LoadOptionTypeBoot);
    if (EFI_ERROR(Status)) {
      DEBUG((DEBUG_ERROR, "[Bds] Boot%04x cannot be deleted (%r)\n", (UINTN)Option->OptionNumber, Status));
    }
  }
  for (UINTN Index = 0; Index < Found.Count; Index++) {
    // Existing was read before the deletions, but a deleted option matched nothing in Found, so it
    // cannot hide a new device here.
    if (FindLoadOption(&Found.Options[Index], Existing, ExistingCount) < 0) {
      AddLoadOptionVariable(&Found.Options[Index]);
    }
  }
  if (Existing != nullptr) {
    FreeLoadOptions(Existing, ExistingCount);
  }
  if (Found.Options != nullptr) {
    FreeLoadOptions(Found.Options, Found.Count);
  }
}

}  // extern "C"
