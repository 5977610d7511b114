// Files over a shell variable (">v" redirection): reads give the value after a byte-order mark,
// writes append to it.
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/files/FileMembers.h"
#include "shell/core/files/ShellFiles.h"

using namespace shellfiles;

namespace {

// Presents a shell variable as a file protocol. CreateVariableFile puts the member table and the
// name into one pool block and hands out its address, so a member gets the record back with a
// plain cast, which relies on the protocol's fields coming first. A read looks the variable up
// anew by that name and keeps no position, while the way of writing is fixed at creation.
SHELL_VARIABLE_FILE *VariableFileOf(EFI_FILE_PROTOCOL *This) { return (SHELL_VARIABLE_FILE *)This; }

// The whole value every time, after the mark; the size counts the mark, also when the value does
// not fit (EFI_BUFFER_TOO_SMALL: the size needed).
EFI_STATUS EFIAPI VariableFileRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *BufferSize &= ~(UINTN)1;
  UINT8 *Bytes = (UINT8 *)Buffer;
  UINTN DataSize = 0;
  VOID *Data = nullptr;
  if (*BufferSize >= sizeof(CHAR16)) {
    if (Buffer == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // Stored before the variable is looked up, so a caller whose buffer is too small for the value
    // still gets the mark.
    Bytes[0] = (UINT8)(SHELL_UNICODE_BOM & 0xFF);
    Bytes[1] = (UINT8)(SHELL_UNICODE_BOM >> 8);
    DataSize = *BufferSize - sizeof(CHAR16);
    Data = Bytes + sizeof(CHAR16);
  }
  // A 2-byte buffer leaves DataSize at 0 and passes no data pointer, which asks for the size
  // alone. A 5-byte buffer counts as 4: a 10-byte value then fails with DataSize 10, and the
  // caller is told 12.
  EFI_STATUS Status = gRT->GetVariable(VariableFileOf(This)->Name, &gShellVariableVendorGuid, nullptr, &DataSize,
                                       DataSize != 0 ? Data : nullptr);
  if (EFI_ERROR(Status) && Status != EFI_BUFFER_TOO_SMALL) {
    *BufferSize = 0;
    return Status;
  }
  *BufferSize = DataSize + sizeof(CHAR16);
  return Status;
}

}  // namespace

extern "C" SHELL_FILE_HANDLE CreateVariableFile(const CHAR16 *Name) {
  if (Name == nullptr) {
    return nullptr;
  }
  BOOLEAN Volatile = TRUE;
  if (EFI_ERROR(IsShellVariableVolatile(Name, &Volatile))) {
    return nullptr;
  }
  UINTN NameSize = StrSize(Name);
  // StrSize counts the closing 0, so the name "out" adds 8 bytes behind the fixed fields.
  SHELL_VARIABLE_FILE *File = (SHELL_VARIABLE_FILE *)PoolAllocateZeroed(offsetof(SHELL_VARIABLE_FILE, Name) + NameSize);
  if (File == nullptr) {
    return nullptr;
  }
  File->Revision = kShellFileRevision;
  File->Open = OpenNotFound;
  File->Close = VariableFileClose;
  File->Delete = VariableFileDelete;
  File->Read = VariableFileRead;
  // Decided once from the variable's state now; the handle keeps this writer until it is closed.
  File->Write = Volatile ? VariableFileWriteVolatile : VariableFileWriteNonVolatile;
  File->GetPosition = GetPositionUnsupported;
  File->SetPosition = SetPositionUnsupported;
  File->GetInfo = GetInfoUnsupported;
  File->SetInfo = SetInfoUnsupported;
  File->Flush = NoActionSuccess;
  MemCopy(File->Name, Name, NameSize);
  return (SHELL_FILE_HANDLE)File;
}
