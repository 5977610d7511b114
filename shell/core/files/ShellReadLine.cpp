// Reading a text file line by line, UTF-16 (with a byte-order mark) or ASCII.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" {

// Reads up to the next line feed, which is consumed but not stored. *Size is in bytes. *Ascii is
// set only when reading starts at position 0; later calls must pass the same value back in. The
// last line may arrive together with EFI_END_OF_FILE, so look at Buffer before dropping it.
EFI_STATUS ShellFileHandleReadLine(SHELL_FILE_HANDLE File, CHAR16 *Buffer, UINTN *Size, BOOLEAN Truncate,
                                   BOOLEAN *Ascii) {
  if (File == nullptr || Size == nullptr || Ascii == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (ShellLibFileOps.ReadFile == nullptr || ShellLibFileOps.GetFilePosition == nullptr ||
      ShellLibFileOps.SetFilePosition == nullptr) {
    return EFI_NOT_READY;
  }
  if (Buffer != nullptr) {
    if (*Size >= sizeof(CHAR16)) {
      Buffer[0] = 0;
    }
  } else {
    ASSERT_TEXT(*Size == 0, "*Size == 0");
    *Size = 0;
  }
  UINT64 Start = 0;
  EFI_STATUS Status = ShellLibFileOps.GetFilePosition(File, &Start);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Start == 0) {
    CHAR16 Mark = 0;
    UINTN MarkSize = sizeof(Mark);
    Status = ShellLibFileOps.ReadFile(File, &MarkSize, &Mark);
    if (!EFI_ERROR(Status) && MarkSize == sizeof(Mark) && Mark == SHELL_UNICODE_BOM) {
      *Ascii = FALSE;
    } else {
      *Ascii = TRUE;
      // Without a mark, the bytes just read belong to the first line and must be read again.
      ShellLibFileOps.SetFilePosition(File, 0);
    }
  }
  UINTN CharacterSize = *Ascii ? 1 : sizeof(CHAR16);
  UINTN Stored = 0;
  UINTN LineLength = 0;
  Status = EFI_SUCCESS;
  for (;;) {
    CHAR16 Character = 0;
    UINTN Read = CharacterSize;
    EFI_STATUS ReadStatus = ShellLibFileOps.ReadFile(File, &Read, &Character);
    if (EFI_ERROR(ReadStatus)) {
      Status = ReadStatus;
      break;
    }
    if (Read == 0) {
      Status = EFI_END_OF_FILE;
      break;
    }
    if (Character == u'\n') {
      break;
    }
    LineLength++;
    // Leaves room for the terminator: with *Size 6, two characters and the 0 fit, and a third is
    // only counted.
    if (Buffer != nullptr && (Stored + 2) * sizeof(CHAR16) <= *Size) {
      Buffer[Stored++] = Character;
      Buffer[Stored] = 0;
    }
  }
  // Counts the whole line, a carriage return included: "ab\r\n" needs (3 + 1) * 2 = 8 bytes.
  UINTN Needed = (LineLength + 1) * sizeof(CHAR16);
  if (Needed > *Size) {
    *Size = Needed;
    if (!Truncate) {
      // Going back to Start lets the caller retry with a larger buffer. With Truncate the position
      // stays past the line, so the next call continues with the following one.
      ShellLibFileOps.SetFilePosition(File, Start);
    } else {
      DEBUG((DEBUG_ERROR, "The line was truncated in ShellFileHandleReadLine"));
    }
    return EFI_BUFFER_TOO_SMALL;
  }
  while (Stored > 0 && Buffer[Stored - 1] == u'\r') {
    Buffer[--Stored] = 0;
  }
  return Status;
}

CHAR16 *ShellLibReadLineAlloc(SHELL_FILE_HANDLE File, BOOLEAN *Ascii) {
  UINTN Size = 0;
  // A null buffer of size 0 is always too small, even for an empty line, so this pass yields the
  // size and restores the position for the second.
  if (ShellFileHandleReadLine(File, nullptr, &Size, FALSE, Ascii) != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  CHAR16 *Line = (CHAR16 *)PoolAllocateZeroed(Size);
  if (Line == nullptr) {
    return nullptr;
  }
  EFI_STATUS Status = ShellFileHandleReadLine(File, Line, &Size, FALSE, Ascii);
  // Text before the end of the file still counts as a line. A blank line elsewhere returns an
  // empty string, so null means the end or a failure.
  if ((EFI_ERROR(Status) && Status != EFI_END_OF_FILE) || (Status == EFI_END_OF_FILE && Line[0] == 0)) {
    PoolFree(Line);
    return nullptr;
  }
  return Line;
}

}  // extern "C"
