// Binding the library to the running shell: the shell protocol (opened on the image, else any
// instance), the shell-parameters protocol of the image, and the table of file operations.
#include "Protocol/Shell.h"
#include "library/debug/DebugLib.h"
#include "library/file/FileLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/string/StringLib.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// The plain file-protocol operations, for images that run without a shell.
EFIAPI EFI_FILE_INFO *PlainGetInfo(SHELL_FILE_HANDLE File) { return FileOpGetInfo(File); }
EFIAPI EFI_STATUS PlainSetInfo(SHELL_FILE_HANDLE File, const EFI_FILE_INFO *Info) {
  // The cast drops const because the table's signature takes a const Info while FileOpSetInfo is
  // handed a plain pointer.
  return FileOpSetInfo(File, (EFI_FILE_INFO *)Info);
}
EFIAPI EFI_STATUS PlainRead(SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer) {
  return FileOpRead(File, Size, Buffer);
}
EFIAPI EFI_STATUS PlainWrite(SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer) {
  return FileOpWrite(File, Size, Buffer);
}
EFIAPI EFI_STATUS PlainClose(SHELL_FILE_HANDLE File) { return FileOpClose(File); }
EFIAPI EFI_STATUS PlainDelete(SHELL_FILE_HANDLE File) { return FileOpDelete(File); }
EFIAPI EFI_STATUS PlainGetPosition(SHELL_FILE_HANDLE File, UINT64 *Position) {
  return FileOpGetPosition(File, Position);
}
EFIAPI EFI_STATUS PlainSetPosition(SHELL_FILE_HANDLE File, UINT64 Position) {
  return FileOpSetPosition(File, Position);
}
EFIAPI EFI_STATUS PlainFlush(SHELL_FILE_HANDLE File) { return FileOpFlush(File); }
EFIAPI EFI_STATUS PlainGetSize(SHELL_FILE_HANDLE File, UINT64 *Size) { return FileOpGetSize(File, Size); }

// The initialiser is positional, so the order must follow the members of SHELL_LIB_FILE_OPS.
// PlainRead and PlainWrite share a signature, as do PlainClose, PlainDelete and PlainFlush, so
// swapping two of those would still compile.
constexpr SHELL_LIB_FILE_OPS mPlainFileOps = {PlainGetInfo, PlainSetInfo, PlainRead,        PlainWrite,
                                              PlainClose,   PlainDelete,  PlainGetPosition, PlainSetPosition,
                                              PlainFlush,   PlainGetSize};

// Fills the table from whatever BoundShellProtocol holds at the time of the call. The pointers are
// copied, so a member changed in the protocol afterwards is seen only after the next bind.
VOID BindFileOps() {
  if (BoundShellProtocol == nullptr) {
    ShellLibFileOps = mPlainFileOps;
    return;
  }
  ShellLibFileOps.GetFileInfo = BoundShellProtocol->GetFileInfo;
  ShellLibFileOps.SetFileInfo = BoundShellProtocol->SetFileInfo;
  ShellLibFileOps.ReadFile = BoundShellProtocol->ReadFile;
  ShellLibFileOps.WriteFile = BoundShellProtocol->WriteFile;
  ShellLibFileOps.CloseFile = BoundShellProtocol->CloseFile;
  ShellLibFileOps.DeleteFile = BoundShellProtocol->DeleteFile;
  ShellLibFileOps.GetFilePosition = BoundShellProtocol->GetFilePosition;
  ShellLibFileOps.SetFilePosition = BoundShellProtocol->SetFilePosition;
  ShellLibFileOps.FlushFile = BoundShellProtocol->FlushFile;
  ShellLibFileOps.GetFileSize = BoundShellProtocol->GetFileSize;
}

// The image is both the handle searched and the agent that opens, with no controller.
// ShellLibReleaseProtocols passes the same handles to CloseProtocol, which finds the open by them.
// A null handle or a failed open gives nullptr.
VOID *OpenOnImage(EFI_HANDLE ImageHandle, const EFI_GUID *Guid) {
  VOID *Interface = nullptr;
  if (ImageHandle == nullptr || EFI_ERROR(gBS->OpenProtocol(ImageHandle, Guid, &Interface, ImageHandle, nullptr,
                                                            EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return nullptr;
  }
  return Interface;
}

}  // namespace

extern "C" {

constinit EFI_SHELL_PROTOCOL *BoundShellProtocol = nullptr;
constinit EFI_SHELL_PARAMETERS_PROTOCOL *BoundShellParameters = nullptr;
// Holds null pointers until ShellLibBindProtocols has run once, so a bind must come before the
// first file operation.
constinit SHELL_LIB_FILE_OPS ShellLibFileOps = {};

// Looks up only what is still null, so a pointer that is already set survives a second call. The
// result depends on the shell protocol alone: missing shell parameters still give EFI_SUCCESS.
EFI_STATUS ShellLibBindProtocols(EFI_HANDLE ImageHandle) {
  if (BoundShellProtocol == nullptr) {
    BoundShellProtocol = (EFI_SHELL_PROTOCOL *)OpenOnImage(ImageHandle, &gEfiShellProtocolGuid);
    if (BoundShellProtocol == nullptr &&
        EFI_ERROR(gBS->LocateProtocol(&gEfiShellProtocolGuid, nullptr, (VOID **)&BoundShellProtocol))) {
      // Sets the pointer back explicitly, so the null tests elsewhere don't rest on what a failed
      // LocateProtocol left in it.
      BoundShellProtocol = nullptr;
    }
  }
  if (BoundShellParameters == nullptr) {
    // There is no search of other handles here: the parameters, standard output among them, belong
    // to one image, and another image's would be the wrong ones.
    BoundShellParameters = (EFI_SHELL_PARAMETERS_PROTOCOL *)OpenOnImage(ImageHandle, &gEfiShellParametersProtocolGuid);
  }
  // The table is filled in every case, so file operations never call through a NULL pointer.
  BindFileOps();
  return BoundShellProtocol == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS ShellLibReleaseProtocols(EFI_HANDLE ImageHandle) {
  // The pointer is cleared only when the close succeeds. A protocol found by LocateProtocol has no
  // open recorded for this image, so its close fails and the pointer stays. The two protocols are
  // handled independently, and neither failure reaches the caller.
  if (BoundShellProtocol != nullptr && ImageHandle != nullptr &&
      !EFI_ERROR(gBS->CloseProtocol(ImageHandle, &gEfiShellProtocolGuid, ImageHandle, nullptr))) {
    BoundShellProtocol = nullptr;
  }
  if (BoundShellParameters != nullptr && ImageHandle != nullptr &&
      !EFI_ERROR(gBS->CloseProtocol(ImageHandle, &gEfiShellParametersProtocolGuid, ImageHandle, nullptr))) {
    BoundShellParameters = nullptr;
  }
  return EFI_SUCCESS;
}

// Release has to come first, because the bind skips pointers that are not null and would otherwise
// keep the earlier shell's.
EFI_STATUS ShellLibReinit() {
  EFI_STATUS Status = ShellLibReleaseProtocols(gImageHandle);
  ASSERT_EFI_ERROR(Status);
  return ShellLibBindProtocols(gImageHandle);
}

const CHAR16 *ShellLibGetEnv(const CHAR16 *Name) {
  return BoundShellProtocol != nullptr ? BoundShellProtocol->GetEnv(Name) : nullptr;
}

const CHAR16 *ShellLibGetCurDir(const CHAR16 *MapName) {
  return BoundShellProtocol != nullptr ? BoundShellProtocol->GetCurDir(MapName) : nullptr;
}

BOOLEAN ShellLibBreakRequested() {
  if (BoundShellProtocol == nullptr || BoundShellProtocol->ExecutionBreak == nullptr) {
    return FALSE;
  }
  // CheckEvent clears a signalled event as it reports it, so a TRUE answer uses up the break: a
  // caller must act on it or pass it on.
  return gBS->CheckEvent(BoundShellProtocol->ExecutionBreak) == EFI_SUCCESS;
}

EFI_STATUS ShellLibWriteToStdOut(const CHAR16 *String) {
  // Tested before the bindings, so writing nothing succeeds even without a shell.
  if (String == nullptr || *String == 0) {
    return EFI_SUCCESS;
  }
  if (BoundShellProtocol == nullptr || BoundShellParameters == nullptr) {
    ASSERT_TEXT(FALSE, "standard output without a bound shell");
    return EFI_UNSUPPORTED;
  }
  // WriteFile takes bytes, and the terminator is left out: "ab" gives 2 * 2 = 4.
  UINTN Size = StrLen(String) * sizeof(CHAR16);
  return BoundShellProtocol->WriteFile(BoundShellParameters->StdOut, &Size, (VOID *)String);
}

}  // extern "C"
