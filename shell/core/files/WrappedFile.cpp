// Wrapped real files: an opened ASCII file seen as UTF-16 text.
#include "library/memory/MemoryLib.h"
#include "shell/core/files/FileMembers.h"
#include "shell/core/files/ShellFiles.h"

using namespace shellfiles;

namespace {

// Puts a second file protocol in front of an opened one and converts between its ASCII bytes and
// the caller's UTF-16 text. CreateRealFileWrapper embeds the protocol in a record, and the members
// find that record, and through it the inner file, from the address of the embedded part. Reads
// and writes convert through a temporary narrow buffer unless Unicode is set; the other members
// forward to the inner file. MarkGiven links reading and seeking: a read sets it with the
// byte-order mark, a successful seek to 0 clears it. Close and Delete end both the inner file and
// the record.
SHELL_WRAPPED_FILE *WrapperOf(EFI_FILE_PROTOCOL *This) { return BASE_CR(This, SHELL_WRAPPED_FILE, Interface); }
EFI_FILE_PROTOCOL *InnerOf(EFI_FILE_PROTOCOL *This) { return WrapperOf(This)->InnerFile; }

EFI_STATUS EFIAPI WrappedOpen(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName, UINT64 OpenMode,
                              UINT64 Attributes) {
  // The new handle comes straight from the inner file and is not wrapped, so reads through it give
  // the raw bytes.
  return InnerOf(This)->Open(InnerOf(This), NewHandle, FileName, OpenMode, Attributes);
}

EFI_STATUS EFIAPI WrappedClose(EFI_FILE_PROTOCOL *This) {
  // The inner file goes first, since its pointer lives in the record freed next. The record is
  // freed whatever the status, so the handle is dead even after an error.
  EFI_STATUS Status = InnerOf(This)->Close(InnerOf(This));
  PoolFree(WrapperOf(This));
  return Status;
}

EFI_STATUS EFIAPI WrappedDelete(EFI_FILE_PROTOCOL *This) {
  EFI_STATUS Status = InnerOf(This)->Delete(InnerOf(This));
  PoolFree(WrapperOf(This));
  return Status;
}

// ASCII content as UTF-16. A read at position 0 starts with the byte-order mark, which the
// returned size counts, so the size always tells how many bytes of Buffer hold text.
EFI_STATUS EFIAPI WrappedRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  EFI_FILE_PROTOCOL *Inner = InnerOf(This);
  if (WrapperOf(This)->Unicode) {
    return Inner->Read(Inner, BufferSize, Buffer);
  }
  if (BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *BufferSize &= ~(UINTN)1;
  // A request of 0 or 1 bytes has no room for a character; it succeeds without touching the inner
  // file or using up the mark.
  if (*BufferSize == 0) {
    return EFI_SUCCESS;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Position;
  EFI_STATUS Status = Inner->GetPosition(Inner, &Position);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT8 *Output = (UINT8 *)Buffer;
  UINTN MarkBytes = 0;
  // The position alone is not enough: after a 2-byte read, or in an empty file, it is still 0.
  // Without MarkGiven such a caller would get the mark again and again and not reach the end.
  if (Position == 0 && !WrapperOf(This)->MarkGiven) {
    Output[0] = (UINT8)(SHELL_UNICODE_BOM & 0xFF);
    Output[1] = (UINT8)(SHELL_UNICODE_BOM >> 8);
    MarkBytes = sizeof(CHAR16);
    WrapperOf(This)->MarkGiven = TRUE;
  }
  // A first read with 10 bytes leaves (10 - 2) / 2 = 4 characters, so up to 4 bytes are read from
  // the file. Count can be 0, when just the mark fits.
  UINTN Count = (*BufferSize - MarkBytes) / sizeof(CHAR16);
  CHAR8 *Narrow = (CHAR8 *)PoolAllocateZeroed(Count + 1);
  if (Narrow == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Read = Count;
  Status = Inner->Read(Inner, &Read, Narrow);
  // Keeps the widening inside both Narrow and Buffer, whatever count the inner file reports.
  if (Read > Count) {
    Read = Count;
  }
  if (!EFI_ERROR(Status)) {
    WidenBytes(Output + MarkBytes, Narrow, Read);
    *BufferSize = MarkBytes + Read * sizeof(CHAR16);
  }
  PoolFree(Narrow);
  return Status;
}

// UTF-16 text (at most BufferSize / 2 characters, up to a 0 unit) written as ASCII; the size
// returned is that of the UTF-16 text the inner file took.
EFI_STATUS EFIAPI WrappedWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  EFI_FILE_PROTOCOL *Inner = InnerOf(This);
  if (WrapperOf(This)->Unicode) {
    return Inner->Write(Inner, BufferSize, Buffer);
  }
  if (BufferSize == nullptr || (Buffer == nullptr && *BufferSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  // An odd last byte is dropped: 7 bytes make 3 characters.
  UINTN MaxCharacters = *BufferSize / sizeof(CHAR16);
  CHAR8 *Narrow = (CHAR8 *)PoolAllocateZeroed(MaxCharacters + 1);
  if (Narrow == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Length = NarrowText(Narrow, Buffer, MaxCharacters);
  UINTN Written = Length;
  EFI_STATUS Status = Inner->Write(Inner, &Written, Narrow);
  PoolFree(Narrow);
  // Also reached after a failed write, so the caller learns how much was taken: 3 of 5 characters
  // give 6 bytes.
  if (Written > Length) {
    Written = Length;
  }
  *BufferSize = Written * sizeof(CHAR16);
  return Status;
}

EFI_STATUS EFIAPI WrappedGetPosition(EFI_FILE_PROTOCOL *This, UINT64 *Position) {
  // Counts bytes of the ASCII file without the mark: after a first read that returned 8 bytes
  // (mark and "abc") the position is 3.
  return InnerOf(This)->GetPosition(InnerOf(This), Position);
}

EFI_STATUS EFIAPI WrappedSetPosition(EFI_FILE_PROTOCOL *This, UINT64 Position) {
  EFI_STATUS Status = InnerOf(This)->SetPosition(InnerOf(This), Position);
  // Going back to the start makes the next read give the mark again; a failed seek leaves the
  // state as it was.
  if (!EFI_ERROR(Status) && Position == 0) {
    WrapperOf(This)->MarkGiven = FALSE;
  }
  return Status;
}

EFI_STATUS EFIAPI WrappedGetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN *BufferSize,
                                 VOID *Buffer) {
  // Sizes in the information are those of the ASCII file, so the text read from it takes about
  // twice as much room.
  return InnerOf(This)->GetInfo(InnerOf(This), InformationType, BufferSize, Buffer);
}

EFI_STATUS EFIAPI WrappedSetInfo(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN BufferSize,
                                 VOID *Buffer) {
  return InnerOf(This)->SetInfo(InnerOf(This), InformationType, BufferSize, Buffer);
}

EFI_STATUS EFIAPI WrappedFlush(EFI_FILE_PROTOCOL *This) { return InnerOf(This)->Flush(InnerOf(This)); }

}  // namespace

extern "C" SHELL_FILE_HANDLE CreateRealFileWrapper(EFI_FILE_PROTOCOL *OpenedFile) {
  if (OpenedFile == nullptr) {
    return nullptr;
  }
  // When this fails the caller still owns OpenedFile; once the wrapper exists, closing the wrapper
  // closes it.
  SHELL_WRAPPED_FILE *Wrapper = (SHELL_WRAPPED_FILE *)PoolAllocateZeroed(sizeof(SHELL_WRAPPED_FILE));
  if (Wrapper == nullptr) {
    return nullptr;
  }
  // The values follow the protocol's member order. The last four are the asynchronous members of
  // the protocol's second revision, which are not offered.
  Wrapper->Interface = EFI_FILE_PROTOCOL{kShellFileRevision,
                                         WrappedOpen,
                                         WrappedClose,
                                         WrappedDelete,
                                         WrappedRead,
                                         WrappedWrite,
                                         WrappedGetPosition,
                                         WrappedSetPosition,
                                         WrappedGetInfo,
                                         WrappedSetInfo,
                                         WrappedFlush,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};
  // MarkGiven has no line here: it starts as FALSE through the zeroed allocation.
  Wrapper->Unicode = FALSE;
  Wrapper->InnerFile = OpenedFile;
  return &Wrapper->Interface;
}
