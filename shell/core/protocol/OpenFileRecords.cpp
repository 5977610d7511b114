// The command library's open-file records: the shell path (map names of the volume) of every
// file opened through the shell protocol, for file searches that print shell paths; for the
// directories the file search opened itself also their path on the volume, so a listing needs no
// walk up through ".." and a search can start from an open directory instead of the root.
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/protocol/ShellProtocol.h"

namespace {

// Records are found by handle through a table of chains, and kept in the order they were made
// for the searches by volume path (newest first). Both are walked with plain links: a listing of
// a large directory holds a record for every entry it opened, and the list library's check of
// the whole list at every step would make each lookup as long as the list.
struct SHELL_FILE_RECORD {
  SHELL_FILE_RECORD *Newer;
  SHELL_FILE_RECORD *Older;
  SHELL_FILE_RECORD *NextInChain;
  SHELL_FILE_HANDLE Handle;
  CHAR16 *Path;        // own copy, or NULL
  CHAR16 *VolumePath;  // own copy, or NULL: a directory's path on its volume (\a\b, \ for the root)
  UINTN VolumePathLength;
};

constexpr UINTN kChains = 1024;
constinit SHELL_FILE_RECORD *mChains[kChains] = {};
constinit SHELL_FILE_RECORD *mNewest = nullptr;
constinit SHELL_FILE_RECORD *mOldest = nullptr;

SHELL_FILE_RECORD *&ChainOf(SHELL_FILE_HANDLE Handle) {
  UINTN Key = (UINTN)Handle;
  return mChains[((Key >> 4) ^ (Key >> 14)) % kChains];
}

SHELL_FILE_RECORD *FindRecord(SHELL_FILE_HANDLE Handle) {
  for (SHELL_FILE_RECORD *Record = ChainOf(Handle); Record != nullptr; Record = Record->NextInChain) {
    if (Record->Handle == Handle) {
      return Record;
    }
  }
  return nullptr;
}

VOID FreeRecord(SHELL_FILE_RECORD *Record) {
  for (SHELL_FILE_RECORD **Link = &ChainOf(Record->Handle); *Link != nullptr; Link = &(*Link)->NextInChain) {
    if (*Link == Record) {
      *Link = Record->NextInChain;
      break;
    }
  }
  (Record->Newer != nullptr ? Record->Newer->Older : mNewest) = Record->Older;
  (Record->Older != nullptr ? Record->Older->Newer : mOldest) = Record->Newer;
  if (Record->Path != nullptr) {
    PoolFree(Record->Path);
  }
  if (Record->VolumePath != nullptr) {
    PoolFree(Record->VolumePath);
  }
  PoolFree(Record);
}

// The record of Handle, made when there is none; NULL when memory runs out.
SHELL_FILE_RECORD *RecordFor(SHELL_FILE_HANDLE Handle) {
  SHELL_FILE_RECORD *Record = FindRecord(Handle);
  if (Record == nullptr) {
    Record = (SHELL_FILE_RECORD *)PoolAllocateZeroed(sizeof(SHELL_FILE_RECORD));
    if (Record == nullptr) {
      return nullptr;
    }
    Record->Handle = Handle;
    SHELL_FILE_RECORD *&Chain = ChainOf(Handle);
    Record->NextInChain = Chain;
    Chain = Record;
    Record->Older = mNewest;
    (mNewest != nullptr ? mNewest->Newer : mOldest) = Record;
    mNewest = Record;
  }
  return Record;
}

// A pool copy of Text, or NULL for NULL; *Failed is set when memory runs out.
CHAR16 *CopyOrNull(const CHAR16 *Text, BOOLEAN *Failed) {
  if (Text == nullptr) {
    return nullptr;
  }
  auto *Copy = (CHAR16 *)PoolAllocateCopy(StrSize(Text), Text);
  *Failed |= Copy == nullptr;
  return Copy;
}

CHAR16 UpperAscii(CHAR16 Char) { return Char >= u'a' && Char <= u'z' ? (CHAR16)(Char - u'a' + u'A') : Char; }

// TRUE when the ';'-separated Names hold Name (letters compared ignoring case, as map names are).
BOOLEAN NamesHold(const CHAR16 *Names, const CHAR16 *Name) {
  for (const CHAR16 *Start = Names; Start != nullptr && *Start != 0;) {
    UINTN Index = 0;
    while (Name[Index] != 0 && Start[Index] != 0 && Start[Index] != u';' &&
           UpperAscii(Start[Index]) == UpperAscii(Name[Index])) {
      Index++;
    }
    if (Name[Index] == 0 && (Start[Index] == 0 || Start[Index] == u';')) {
      return TRUE;
    }
    while (*Start != 0 && *Start != u';') Start++;
    if (*Start == u';') Start++;
  }
  return FALSE;
}

}  // namespace

extern "C" {

EFI_STATUS CmdLibRememberFileHandle(SHELL_FILE_HANDLE Handle, const CHAR16 *Path) {
  if (Handle == nullptr || Path == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return CmdLibRememberSearchHandle(Handle, Path, nullptr);
}

EFIAPI EFI_STATUS CmdLibRememberSearchHandle(SHELL_FILE_HANDLE Handle, const CHAR16 *MapNames,
                                             const CHAR16 *VolumePath) {
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Failed = FALSE;
  CHAR16 *Path = CopyOrNull(MapNames, &Failed);
  CHAR16 *Volume = CopyOrNull(VolumePath, &Failed);
  SHELL_FILE_RECORD *Record = Failed ? nullptr : RecordFor(Handle);
  if (Record == nullptr) {
    if (Path != nullptr) PoolFree(Path);
    if (Volume != nullptr) PoolFree(Volume);
    return EFI_OUT_OF_RESOURCES;
  }
  if (Record->Path != nullptr) {
    PoolFree(Record->Path);
  }
  if (Record->VolumePath != nullptr) {
    PoolFree(Record->VolumePath);
  }
  Record->Path = Path;
  Record->VolumePath = Volume;
  Record->VolumePathLength = Volume != nullptr ? StrLen(Volume) : 0;
  return EFI_SUCCESS;
}

VOID CmdLibForgetFileHandle(SHELL_FILE_HANDLE Handle) {
  SHELL_FILE_RECORD *Record = FindRecord(Handle);
  if (Record != nullptr) {
    FreeRecord(Record);
  }
}

EFIAPI const CHAR16 *CmdLibPathOfFileHandle(SHELL_FILE_HANDLE Handle) {
  SHELL_FILE_RECORD *Record = Handle != nullptr ? FindRecord(Handle) : nullptr;
  return Record != nullptr ? Record->Path : nullptr;
}

EFIAPI const CHAR16 *CmdLibVolumePathOfFileHandle(SHELL_FILE_HANDLE Handle) {
  SHELL_FILE_RECORD *Record = Handle != nullptr ? FindRecord(Handle) : nullptr;
  return Record != nullptr ? Record->VolumePath : nullptr;
}

EFIAPI SHELL_FILE_HANDLE CmdLibFindOpenDirectory(const CHAR16 *MapName, const CHAR16 *VolumePath) {
  if (MapName == nullptr || VolumePath == nullptr) {
    return nullptr;
  }
  // The newest first: what a walk down a tree asks for was opened last.
  UINTN Length = StrLen(VolumePath);
  for (SHELL_FILE_RECORD *Record = mNewest; Record != nullptr; Record = Record->Older) {
    if (Record->VolumePath != nullptr && Record->VolumePathLength == Length &&
        StrCompare(Record->VolumePath, VolumePath) == 0 && NamesHold(Record->Path, MapName)) {
      return Record->Handle;
    }
  }
  return nullptr;
}

VOID CmdLibForgetAllFileHandles() {
  while (mNewest != nullptr) {
    FreeRecord(mNewest);
  }
}

}  // extern "C"
