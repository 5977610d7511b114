// The file side of eficompress and efidecompress.
#include "Debug1Strings.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/debug-editors/debug1/CompressCommands.h"
#include "shell/core/shelllib/ShellLib.h"

// Finds the input and output of a command, reads the input whole into memory, writes the result
// and frees what was acquired, with one COMPRESS_FILES carrying the state between the steps.
// FindCompressFiles clears that structure, so it has to run first; Input and Output must be open
// before the read and the write. ReleaseCompressFiles can end a run at any stage, since it tests
// what is set before it closes or frees it.
SHELL_STATUS FindCompressFiles(const SHELL_COMMAND_CALL *Call, const CHAR16 *Command, COMPRESS_FILES *Files) {
  *Files = {};
  Files->Command = Command;
  Files->InputName = ShellLibArgPositional(Call->Package, 1);
  Files->OutputName = ShellLibArgPositional(Call->Package, 2);
  Files->InputPath = ShellLibFindFileInPath(Files->InputName);
  // The path search finds files only, so a directory is recognised by its name as typed.
  const BOOLEAN InputIsDirectory =
      ShellLibIsDirectory(Files->InputPath != nullptr ? Files->InputPath : Files->InputName) == EFI_SUCCESS;
  // A directory as input is reported without returning yet, so that a directory given as output is
  // reported in the same run. An input that is not found ends the search at once.
  if (InputIsDirectory) {
    CmdLibPrint(STR_GEN_NO_DIR, Command, Files->InputPath != nullptr ? Files->InputPath : Files->InputName);
  } else if (Files->InputPath == nullptr) {
    CmdLibPrint(STR_GEN_FILE_NF, Command, Files->InputName);
    return SHELL_NOT_FOUND;
  }
  if (ShellLibIsDirectory(Files->OutputName) == EFI_SUCCESS) {
    CmdLibPrint(STR_GEN_NO_DIR, Command, Files->OutputName);
    return SHELL_INVALID_PARAMETER;
  }
  return InputIsDirectory ? SHELL_INVALID_PARAMETER : SHELL_SUCCESS;
}

EFI_STATUS ReadCompressInput(COMPRESS_FILES *Files) {
  UINT64 Size = 0;
  EFI_STATUS Status = ShellLibGetFileSize(Files->Input, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // DataSize has 32 bits, so a file of 4 GiB or more is refused before the cast below could cut
  // its size.
  if (Size > 0xFFFFFFFF) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // An empty file still gets one byte, so a null pointer here means only that the allocation
  // failed.
  Files->Data = (UINT8 *)PoolAllocateZeroed(Size != 0 ? (UINTN)Size : 1);
  if (Files->Data == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Read = (UINTN)Size;
  Status = ShellLibReadFile(Files->Input, &Read, Files->Data);
  if (!EFI_ERROR(Status) && Read != Size) {
    Status = EFI_DEVICE_ERROR;
  }
  Files->DataSize = (UINT32)Size;
  return Status;
}

SHELL_STATUS WriteCompressOutput(COMPRESS_FILES *Files, VOID *Buffer, UINTN Size) {
  UINTN Written = Size;
  EFI_STATUS Status = ShellLibWriteFile(Files->Output, &Written, Buffer);
  if (!EFI_ERROR(Status) && Written != Size) {
    Status = EFI_DEVICE_ERROR;
  }
  if (!EFI_ERROR(Status)) {
    EFI_FILE_INFO *Info = ShellLibGetFileInfo(Files->Output);
    if (Info == nullptr) {
      Status = EFI_DEVICE_ERROR;
    } else if (Info->FileSize != Size) {
      // Writing over a longer file leaves its old tail: 1200 new bytes over 5000 old ones would
      // stay 5000 long, so the size is set to 1200.
      Info->FileSize = Size;
      Status = ShellLibFileOps.SetFileInfo(Files->Output, Info);
    }
    FreeIfSet(Info);
  }
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_GEN_WRITE_FAIL, Files->Command, Files->OutputName);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

VOID ReleaseCompressFiles(COMPRESS_FILES *Files) {
  if (Files->Input != nullptr) {
    ShellLibCloseFile(&Files->Input);
  }
  if (Files->Output != nullptr) {
    ShellLibCloseFile(&Files->Output);
  }
  FreeIfSet(Files->Data);
  FreeIfSet(Files->InputPath);
  *Files = {};
}

SHELL_STATUS CompressFailureResult(EFI_STATUS Status) {
  return Status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_DEVICE_ERROR;
}
