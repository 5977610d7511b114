// What eficompress and efidecompress share: finding and checking their two names, reading the
// whole input, and writing the whole output. Private to this folder.
#pragma once

#include "Shell/ShellStatus.h"
#include "Uefi/Uefi.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/registry/CommandRegistry.h"

struct COMPRESS_FILES {
  const CHAR16 *Command;     // as the messages name it
  const CHAR16 *InputName;   // as typed
  const CHAR16 *OutputName;  // as typed
  CHAR16 *InputPath;         // found through the path (pool)
  SHELL_FILE_HANDLE Input;
  SHELL_FILE_HANDLE Output;
  UINT8 *Data;  // the whole input (pool, at least one byte so an empty file has a buffer)
  UINT32 DataSize;
};

// The names of the call: the input found through the path and neither name a directory.
// SHELL_SUCCESS, or the result after the message was printed.
SHELL_STATUS FindCompressFiles(const SHELL_COMMAND_CALL *Call, const CHAR16 *Command, COMPRESS_FILES *Files);
// Reads the whole opened input into Files->Data. A status: larger than 32 bits gives
// EFI_BAD_BUFFER_SIZE.
EFI_STATUS ReadCompressInput(COMPRESS_FILES *Files);
// Writes Size bytes as the whole of the opened output: an older, longer file loses its tail.
// SHELL_SUCCESS or, after the write-error message, SHELL_DEVICE_ERROR.
SHELL_STATUS WriteCompressOutput(COMPRESS_FILES *Files, VOID *Buffer, UINTN Size);
VOID ReleaseCompressFiles(COMPRESS_FILES *Files);
// SHELL_OUT_OF_RESOURCES for EFI_OUT_OF_RESOURCES, else SHELL_DEVICE_ERROR.
SHELL_STATUS CompressFailureResult(EFI_STATUS Status);
