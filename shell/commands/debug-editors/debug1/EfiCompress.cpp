// eficompress infile outfile: compresses a whole file in the UEFI compression format.
#include "Debug1Strings.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/debug-editors/compress/UefiCompress.h"
#include "shell/commands/debug-editors/debug1/CompressCommands.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"

namespace {

// Compresses one file into another, entirely in memory. RunEfiCompress finds the paths, OpenBoth
// opens them and CompressOpenedFiles reads, compresses and writes, all working on the same
// COMPRESS_FILES. The output is written only after compression has succeeded, and the files and
// the input buffer are released in one place at the end.
constexpr CHAR16 kEfiCompress[] = u"eficompress";

// Both opens are tried, so both failures are reported.
BOOLEAN OpenBoth(COMPRESS_FILES *Files) {
  BOOLEAN Opened = TRUE;
  if (EFI_ERROR(ShellLibOpenFileByName(Files->InputPath, &Files->Input, EFI_FILE_MODE_READ, 0))) {
    // Cleared so that ReleaseCompressFiles does not try to close a file that was never opened.
    Files->Input = nullptr;
    CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kEfiCompress, Files->InputName);
    Opened = FALSE;
  }
  if (EFI_ERROR(ShellLibOpenFileByName(Files->OutputName, &Files->Output,
                                       EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0))) {
    Files->Output = nullptr;
    CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kEfiCompress, Files->OutputName);
    Opened = FALSE;
  }
  return Opened;
}

SHELL_STATUS CompressOpenedFiles(COMPRESS_FILES *Files) {
  EFI_STATUS Status = ReadCompressInput(Files);
  UINT8 *Packed = nullptr;
  UINT32 PackedSize = 0;
  if (!EFI_ERROR(Status)) {
    // The first call has no buffer and a size of 0, so EFI_BUFFER_TOO_SMALL is the expected answer
    // and brings the size needed. The second call then packs into a buffer of that size.
    Status = CompressBuffer(Files->Data, Files->DataSize, nullptr, &PackedSize);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      Packed = (UINT8 *)PoolAllocateZeroed(PackedSize);
      Status =
          Packed == nullptr ? EFI_OUT_OF_RESOURCES : CompressBuffer(Files->Data, Files->DataSize, Packed, &PackedSize);
    }
  }
  SHELL_STATUS Result;
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_EFICOMPRESS_FAIL, Status);
    Result = CompressFailureResult(Status);
  } else {
    Result = WriteCompressOutput(Files, Packed, PackedSize);
  }
  FreeIfSet(Packed);
  return Result;
}

SHELL_STATUS RunEfiCompress(const SHELL_COMMAND_CALL *Call) {
  COMPRESS_FILES Files;
  // Files needs no initial value, because this call clears it before anything else. That is also
  // why the release below works when the search fails.
  SHELL_STATUS Result = FindCompressFiles(Call, kEfiCompress, &Files);
  if (Result == SHELL_SUCCESS) {
    Result = OpenBoth(&Files) ? CompressOpenedFiles(&Files) : SHELL_NOT_FOUND;
  }
  ReleaseCompressFiles(&Files);
  return Result;
}

}  // namespace

// Exactly two arguments are accepted, so both file names are present when the handler runs.
constinit const SHELL_COMMAND_DESCRIPTION gShellEfiCompressCommand = {
    kEfiCompress, nullptr, 2, 2, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDebug1Strings, RunEfiCompress};
