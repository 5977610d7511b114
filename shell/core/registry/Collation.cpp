// Selection of the Unicode collation that every name comparison of the shell uses.
#include "Uefi/GlobalVariable.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/sort/SortLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/registry/RegistryInternal.h"

extern "C" {

constinit EFI_UNICODE_COLLATION_PROTOCOL *mCollation = nullptr;

EFI_STATUS CmdLibSelectCollation() {
  CHAR8 *Stored = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = VariableReadAlloc(u"PlatformLang", &gEfiGlobalVariableGuid, (VOID **)&Stored, &Size);
  if (EFI_ERROR(Status) || Stored == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // The variable need not carry its terminator; compare a terminated copy.
  CHAR8 *PlatformLang = (CHAR8 *)PoolAllocateZeroed(Size + 1);
  if (PlatformLang != nullptr) {
    MemCopy(PlatformLang, Stored, Size);
  }
  PoolFree(Stored);
  if (PlatformLang == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (mCollation != nullptr) {
    PoolFree(PlatformLang);
    return EFI_SUCCESS;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiUnicodeCollation2ProtocolGuid, nullptr, &Count, &Handles);
  if (!EFI_ERROR(Status)) {
    for (UINTN Index = 0; Index < Count && mCollation == nullptr; Index++) {
      EFI_UNICODE_COLLATION_PROTOCOL *Candidate = nullptr;
      if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiUnicodeCollation2ProtocolGuid, (VOID **)&Candidate)) ||
          Candidate == nullptr || Candidate->SupportedLanguages == nullptr) {
        continue;
      }
      CHAR8 *Best = PickBestLanguage(Candidate->SupportedLanguages, (UINTN)FALSE, PlatformLang, (const CHAR8 *)nullptr);
      if (Best != nullptr) {
        mCollation = Candidate;
        PoolFree(Best);
      }
    }
    gBS->FreePool(Handles);  // allocated by the boot services
  }
  PoolFree(PlatformLang);
  return mCollation != nullptr ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_UNICODE_COLLATION_PROTOCOL *CmdLibCollation() { return mCollation; }

EFI_UNICODE_COLLATION_PROTOCOL **CmdLibCollationSlot() { return &mCollation; }

// Without a selected collation the names still compare ignoring case (basic Latin letters), so a
// shell on a platform without "PlatformLang" keeps finding its commands.
INTN CmdLibCompareNames(const CHAR16 *Left, const CHAR16 *Right) {
  if (mCollation != nullptr && Left != nullptr && Right != nullptr) {
    return mCollation->StriColl(mCollation, (CHAR16 *)Left, (CHAR16 *)Right);
  }
  return CompareStrNoCase(&Left, &Right);
}

namespace {

CHAR16 FoldCase(CHAR16 Char) { return Char >= u'a' && Char <= u'z' ? (CHAR16)(Char - u'a' + u'A') : Char; }

// '*' and '?' over basic Latin case folding, used while no collation is selected.
BOOLEAN PlainMatch(const CHAR16 *Name, const CHAR16 *Pattern) {
  const CHAR16 *StarPattern = nullptr;
  const CHAR16 *StarName = nullptr;
  while (*Name != 0) {
    if (*Pattern == u'*') {
      StarPattern = ++Pattern;
      StarName = Name;
    } else if (*Pattern != 0 && (*Pattern == u'?' || FoldCase(*Pattern) == FoldCase(*Name))) {
      Pattern++;
      Name++;
    } else if (StarPattern != nullptr) {
      Pattern = StarPattern;
      Name = ++StarName;
    } else {
      return FALSE;
    }
  }
  while (*Pattern == u'*') {
    Pattern++;
  }
  return *Pattern == 0;
}

}  // namespace

BOOLEAN CmdLibMatchName(const CHAR16 *Name, const CHAR16 *Pattern) {
  if (Name == nullptr || Pattern == nullptr) {
    return FALSE;
  }
  if (mCollation != nullptr) {
    return mCollation->MetaiMatch(mCollation, (CHAR16 *)Name, (CHAR16 *)Pattern);
  }
  return PlainMatch(Name, Pattern);
}

}  // extern "C"
