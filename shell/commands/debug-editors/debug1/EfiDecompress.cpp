// efidecompress infile outfile: expands a file in the UEFI compression format through the
// platform's decompress protocol.
#include "Debug1Strings.h"
#include "Protocol/Decompress.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/debug-editors/debug1/CompressCommands.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"

namespace {

// Works in stages so that input which cannot be expanded leaves no output file behind.
// RunEfiDecompress resolves both paths and opens the input, then ExpandOpenedInput reads it, asks
// the protocol for the sizes and only afterwards opens the output. One COMPRESS_FILES carries
// names, data and handles through the stages, and RunEfiDecompress releases it whichever stage
// failed.
constexpr CHAR16 kEfiDecompress[] = u"efidecompress";

SHELL_STATUS Refused(EFI_STATUS Status) {
  CmdLibPrint(STR_EFIDECOMPRESS_FAIL, Status);
  return CompressFailureResult(Status);
}

SHELL_STATUS ExpandOpenedInput(COMPRESS_FILES *Files) {
  EFI_STATUS Status = ReadCompressInput(Files);
  EFI_DECOMPRESS_PROTOCOL *Decompress = nullptr;
  if (!EFI_ERROR(Status)) {
    Status = gBS->LocateProtocol(&gEfiDecompressProtocolGuid, nullptr, (VOID **)&Decompress);
    if (EFI_ERROR(Status)) {
      return Refused(Status);
    }
  }
  UINT32 Size = 0, ScratchSize = 0;
  if (!EFI_ERROR(Status)) {
    Status = Decompress->GetInfo(Decompress, Files->Data, Files->DataSize, &Size, &ScratchSize);
  }
  // A zero size with a successful status has no error to print, so it ends as SHELL_NOT_FOUND
  // without going through Refused.
  if (EFI_ERROR(Status) || Size == 0) {
    CmdLibPrint(STR_EFIDECOMPRESS_NOPE, Files->InputPath);
    return EFI_ERROR(Status) ? Refused(Status) : SHELL_NOT_FOUND;
  }

  Status = ShellLibOpenFileByName(Files->OutputName, &Files->Output,
                                  EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
  if (EFI_ERROR(Status)) {
    // Cleared so that the release in RunEfiDecompress does not meet a handle from a failed open.
    Files->Output = nullptr;
    CmdLibPrint(STR_FILE_OPEN_FAIL, Files->OutputName, Status);
    return Refused(Status);
  }
  UINT8 *Expanded = (UINT8 *)PoolAllocateZeroed(Size);
  // At least one byte is asked for, so a null pointer means a failed allocation even when the
  // protocol needs no scratch space.
  UINT8 *Scratch = (UINT8 *)PoolAllocateZeroed(ScratchSize != 0 ? ScratchSize : 1);
  Status = Expanded == nullptr || Scratch == nullptr
               ? EFI_OUT_OF_RESOURCES
               : Decompress->Decompress(Decompress, Files->Data, Files->DataSize, Expanded, Size, Scratch, ScratchSize);
  const SHELL_STATUS Result = EFI_ERROR(Status) ? Refused(Status) : WriteCompressOutput(Files, Expanded, Size);
  // Either buffer may be null here, when its allocation failed.
  FreeIfSet(Expanded);
  FreeIfSet(Scratch);
  return Result;
}

SHELL_STATUS RunEfiDecompress(const SHELL_COMMAND_CALL *Call) {
  COMPRESS_FILES Files;
  SHELL_STATUS Result = FindCompressFiles(Call, kEfiDecompress, &Files);
  if (Result == SHELL_SUCCESS) {
    if (EFI_ERROR(ShellLibOpenFileByName(Files.InputPath, &Files.Input, EFI_FILE_MODE_READ, 0))) {
      Files.Input = nullptr;
      CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kEfiDecompress, Files.InputName);
      Result = SHELL_NOT_FOUND;
    } else {
      Result = ExpandOpenedInput(&Files);
    }
  }
  // Runs after a failed FindCompressFiles too, so that call must leave Files in a state that can
  // be released.
  ReleaseCompressFiles(&Files);
  return Result;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellEfiDecompressCommand = {
    kEfiDecompress, nullptr, 2, 2, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDebug1Strings, RunEfiDecompress};
