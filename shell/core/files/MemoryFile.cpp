// Memory files: pipes between commands and help text, UTF-16 (with a leading byte-order mark) or
// ASCII.
#include "library/memory/MemoryLib.h"
#include "shell/core/files/FileMembers.h"
#include "shell/core/files/ShellFiles.h"

using namespace shellfiles;

namespace {

// Keeps a file's content in one pool buffer that grows on demand and serves it through
// EFI_FILE_PROTOCOL members. Each member that needs the file's state steps back from the embedded
// Interface to its SHELL_MEMORY_FILE; CreateMemoryFile builds that record and Close or Delete
// frees it. MemoryWrite chooses raw UTF-16 storage or narrowed ASCII by the Unicode flag, while
// MemoryRead hands out the stored bytes unchanged in both cases. Reads and writes share Position,
// so a reader must first set it back after writing.
SHELL_MEMORY_FILE *MemoryFileOf(EFI_FILE_PROTOCOL *This) { return BASE_CR(This, SHELL_MEMORY_FILE, Interface); }

// Grows the buffer to NewSize bytes, keeping the content; FALSE (file unchanged) when memory runs out.
BOOLEAN GrowBuffer(SHELL_MEMORY_FILE *File, UINT64 NewSize) {
  // For an ASCII file's first write the old size is 0 and the old buffer null, so this also makes
  // the first buffer.
  VOID *Grown = PoolReallocate((UINTN)File->BufferSize, (UINTN)NewSize, File->Buffer);
  if (Grown == nullptr) {
    return FALSE;
  }
  File->Buffer = Grown;
  File->BufferSize = NewSize;
  return TRUE;
}

EFI_STATUS EFIAPI MemoryClose(EFI_FILE_PROTOCOL *This) {
  SHELL_MEMORY_FILE *File = MemoryFileOf(This);
  // An ASCII file that was never written has no buffer.
  if (File->Buffer != nullptr) {
    PoolFree(File->Buffer);
  }
  PoolFree(File);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MemoryRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  SHELL_MEMORY_FILE *File = MemoryFileOf(This);
  if (BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A fresh Unicode file sits past its (empty) content: nothing to read there.
  UINT64 Available = File->Position < File->FileSize ? File->FileSize - File->Position : 0;
  if (*BufferSize > Available) {
    *BufferSize = (UINTN)Available;
  }
  // Tested before Buffer, so a read at the end succeeds with size 0 even without a buffer.
  if (*BufferSize == 0) {
    return EFI_SUCCESS;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MemCopy(Buffer, (UINT8 *)File->Buffer + File->Position, *BufferSize);
  File->Position += *BufferSize;
  return EFI_SUCCESS;
}

EFI_STATUS WriteUnicode(SHELL_MEMORY_FILE *File, UINTN Size, const VOID *Buffer) {
  // The spare 1024 bytes let small writes that follow fit without another copy: 4 bytes into a
  // fresh file grow the buffer from 2 to 1030.
  if (File->Position + Size > File->BufferSize && !GrowBuffer(File, File->BufferSize + Size + 1024)) {
    return EFI_OUT_OF_RESOURCES;
  }
  MemCopy((UINT8 *)File->Buffer + File->Position, Buffer, Size);
  File->Position += Size;
  // The content ends where the write ends: in an 8-byte file, 2 bytes written at position 2 leave
  // a size of 4.
  File->FileSize = File->Position;
  return EFI_SUCCESS;
}

// Stores the text (up to its first 0 unit, at most Size / 2 characters) as ASCII followed by a
// terminator that the next write overwrites; FileSize counts the characters only.
EFI_STATUS WriteAscii(SHELL_MEMORY_FILE *File, UINTN Size, const VOID *Buffer) {
  UINTN MaxCharacters = Size / sizeof(CHAR16);
  CHAR8 *Text = (CHAR8 *)PoolAllocateZeroed(MaxCharacters + 1);
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Length = NarrowText(Text, Buffer, MaxCharacters);
  // One byte more than the text is needed for the terminator: 2 characters at position 0 need 3
  // bytes and make a 1027-byte buffer.
  if (File->Position + Length + 1 > File->BufferSize && !GrowBuffer(File, File->BufferSize + Length + 1025)) {
    PoolFree(Text);
    return EFI_OUT_OF_RESOURCES;
  }
  MemCopy((UINT8 *)File->Buffer + File->Position, Text, Length + 1);
  PoolFree(Text);
  File->Position += Length;
  File->FileSize = File->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MemoryWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  SHELL_MEMORY_FILE *File = MemoryFileOf(This);
  if (BufferSize == nullptr || (Buffer == nullptr && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  return File->Unicode ? WriteUnicode(File, *BufferSize, Buffer) : WriteAscii(File, *BufferSize, Buffer);
}

EFI_STATUS EFIAPI MemoryGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  if (Position == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Position = MemoryFileOf(This)->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MemorySetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  SHELL_MEMORY_FILE *File = MemoryFileOf(This);
  // The end itself is allowed so that a caller can append; further positions are refused, so a
  // write cannot leave a gap.
  if (Position > File->FileSize) {
    return EFI_INVALID_PARAMETER;
  }
  File->Position = Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MemoryGetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN *BufferSize,
                                VOID *Buffer) {
  if (InformationType == nullptr || !CompareGuid(InformationType, &gEfiFileInfoGuid)) {
    return EFI_UNSUPPORTED;
  }
  if (BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Comes before the Buffer test, so a caller can ask for the size with 0 and a null buffer.
  if (*BufferSize < sizeof(EFI_FILE_INFO)) {
    *BufferSize = sizeof(EFI_FILE_INFO);
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_FILE_INFO *Info = (EFI_FILE_INFO *)Buffer;
  MemZero(Info, sizeof(EFI_FILE_INFO));
  Info->Size = sizeof(EFI_FILE_INFO);
  Info->FileSize = MemoryFileOf(This)->FileSize;
  Info->PhysicalSize = Info->FileSize;
  return EFI_SUCCESS;
}

static_assert(sizeof(EFI_FILE_INFO) == 88, "file information of a memory file");

}  // namespace

extern "C" SHELL_FILE_HANDLE CreateMemoryFile(BOOLEAN Unicode) {
  SHELL_MEMORY_FILE *File = (SHELL_MEMORY_FILE *)PoolAllocateZeroed(sizeof(SHELL_MEMORY_FILE));
  if (File == nullptr) {
    return nullptr;
  }
  // The values follow the protocol's member order; Close and Delete share MemoryClose, so both
  // free the file.
  File->Interface =
      EFI_FILE_PROTOCOL{kShellFileRevision, OpenNotFound,      MemoryClose,       MemoryClose,   MemoryRead,
                        MemoryWrite,        MemoryGetPosition, MemorySetPosition, MemoryGetInfo, SetInfoUnsupported,
                        NoActionSuccess,    nullptr,           nullptr,           nullptr,       nullptr};
  File->Unicode = Unicode;
  if (Unicode) {
    CHAR16 *Mark = (CHAR16 *)PoolAllocate(sizeof(CHAR16));
    if (Mark == nullptr) {
      PoolFree(File);
      return nullptr;
    }
    *Mark = SHELL_UNICODE_BOM;
    File->Buffer = Mark;
    File->BufferSize = sizeof(CHAR16);
    File->Position = sizeof(CHAR16);
  }
  return &File->Interface;
}
