// File names of the editors (the default name of a new document, the check of a typed name) and
// the replacement of a file by a complete new one.
#include <stddef.h>

#include "Protocol/SimpleFileSystem.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/debug-editors/editors/bars/EditorBars.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {
// The text after the last "\" or ":".
const CHAR16 *LastComponent(const CHAR16 *Name) {
  // A name without a separator is its own last component, and one that ends in a separator has an
  // empty one.
  const CHAR16 *Leaf = Name;
  for (const CHAR16 *Walk = Name; *Walk != 0; Walk++) {
    if (*Walk == u'\\' || *Walk == u':') {
      Leaf = Walk + 1;
    }
  }
  return Leaf;
}

// Name with its last component replaced by Leaf (a new pool string), or NULL.
CHAR16 *SiblingName(const CHAR16 *Name, const CHAR16 *Leaf) {
  // The count includes the separator: 9 for "fs0:\dir\a.txt", so the new leaf is written straight
  // after the last backslash.
  const UINTN Directory = (UINTN)(LastComponent(Name) - Name);
  const UINTN LeafLength = StrLen(Leaf);
  CHAR16 *Result = (CHAR16 *)PoolAllocate((Directory + LeafLength + 1) * sizeof(CHAR16));
  if (Result != nullptr) {
    MemCopy(Result, Name, Directory * sizeof(CHAR16));
    MemCopy(Result + Directory, Leaf, (LeafLength + 1) * sizeof(CHAR16));
  }
  return Result;
}

// Renames an open file by setting its information with another name. The fixed fields are copied
// from the current record, so that size, times and attributes stay as they are.
EFI_STATUS Rename(SHELL_FILE_HANDLE File, const CHAR16 *Leaf) {
  EFI_FILE_INFO *Info = ShellLibGetFileInfo(File);
  if (Info == nullptr) {
    return EFI_ACCESS_DENIED;
  }
  const UINTN LeafSize = StrSize(Leaf);
  EFI_FILE_INFO *Renamed = (EFI_FILE_INFO *)PoolAllocateZeroed(offsetof(EFI_FILE_INFO, FileName) + LeafSize);
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  if (Renamed != nullptr) {
    MemCopy(Renamed, Info, offsetof(EFI_FILE_INFO, FileName));
    MemCopy(Renamed->FileName, Leaf, LeafSize);
    // The copied Size belongs to the old name's length and must be set anew for this record.
    Renamed->Size = offsetof(EFI_FILE_INFO, FileName) + LeafSize;
    Status = ShellLibFileOps.SetFileInfo(File, Renamed);
  }
  PoolFree(Info);
  FreeIfSet(Renamed);
  return Status;
}
}  // namespace

// Returns the first free name, NewFile0, NewFile1 and so on, as a pool string the caller frees.
// NULL means that memory ran out or that the number wrapped to 0.
CHAR16 *EditorDefaultFileName(const CHAR16 *Extension) {
  UINTN Number = 0;
  do {
    CHAR16 *Name = PoolAppendPrint(nullptr, u"NewFile%d.%s", Number, Extension);
    if (Name == nullptr) {
      return nullptr;
    }
    // Only EFI_NOT_FOUND proves a name free; any other result, errors included, moves on to the
    // next number.
    if (ShellLibFileExists(Name) == EFI_NOT_FOUND) {
      return Name;
    }
    PoolFree(Name);
    Number++;
  } while (Number != 0);
  return nullptr;
}

// Backslash and colon pass the character check because they separate components, and the length
// check has already refused a name that ends in one.
BOOLEAN EditorIsValidFileName(const CHAR16 *Name) {
  const UINTN LeafLength = StrLen(LastComponent(Name));
  if (LeafLength < 1 || LeafLength > 255) {
    return FALSE;
  }
  for (const CHAR16 *Walk = Name; *Walk != 0; Walk++) {
    switch (*Walk) {
      case u'"':
      case u'*':
      case u'/':
      case u'<':
      case u'>':
      case u'?':
      case u'|':
        return FALSE;
      default:
        if (*Walk < 0x20) {
          return FALSE;
        }
    }
  }
  return TRUE;
}

EFI_STATUS EditorReplaceFile(const CHAR16 *Name, UINT64 Attributes, EDITOR_FILE_WRITER Write, VOID *Context) {
  // A temporary name beside the file that does not exist yet.
  CHAR16 *Temporary = nullptr;
  // Tries ~edit00.tmp to ~edit99.tmp in the directory of Name. The same directory matters because
  // Rename changes only the leaf.
  for (UINTN Attempt = 0; Attempt < 100 && Temporary == nullptr; Attempt++) {
    CHAR16 Leaf[32];
    UnicodeBufferPrint(Leaf, sizeof(Leaf), u"~edit%02d.tmp", Attempt);
    Temporary = SiblingName(Name, Leaf);
    if (Temporary == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (ShellLibFileExists(Temporary) != EFI_NOT_FOUND) {
      PoolFree(Temporary);
      Temporary = nullptr;
    }
  }
  if (Temporary == nullptr) {
    return EFI_ACCESS_DENIED;
  }
  SHELL_FILE_HANDLE File = nullptr;
  EFI_STATUS Status =
      ShellLibOpenFileByName(Temporary, &File, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE,
                             Attributes & ~(UINT64)EFI_FILE_READ_ONLY);
  if (EFI_ERROR(Status)) {
    PoolFree(Temporary);
    return Status;
  }
  // The old file is not touched until Write has succeeded, so a failure here costs only the
  // temporary file.
  Status = Write(File, Context);
  BOOLEAN OldDeleted = FALSE;
  if (!EFI_ERROR(Status)) {
    SHELL_FILE_HANDLE Old = nullptr;
    // If the old file cannot be opened, the deletion is skipped and the rename alone decides the
    // outcome.
    if (!EFI_ERROR(ShellLibOpenFileByName(Name, &Old, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
      // Compared with EFI_SUCCESS because a failed EFI delete is reported as a warning, which
      // EFI_ERROR does not catch.
      if (ShellLibDeleteFile(&Old) != EFI_SUCCESS) {
        Status = EFI_ACCESS_DENIED;
      } else {
        OldDeleted = TRUE;
      }
    }
  }
  if (!EFI_ERROR(Status)) {
    // Comes after the deletion, since the name has to be free before the temporary file can take
    // it.
    Status = Rename(File, LastComponent(Name));
  }
  if (EFI_ERROR(Status) && OldDeleted) {
    // The old file is gone: the complete new content stays under the temporary name.
    ShellLibCloseFile(&File);
  } else if (EFI_ERROR(Status)) {
    // An EFI delete also closes the handle, so no close follows.
    ShellLibDeleteFile(&File);
  } else {
    ShellLibCloseFile(&File);
  }
  PoolFree(Temporary);
  return Status;
}
