// decompress IN OUT: expands the file IN on FS0 through EFI_DECOMPRESS_PROTOCOL and writes the
// result to OUT; a stream the protocol refuses is reported with its status and nothing is written.
#include "Protocol/Decompress.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "tests/images/platform-probe/PlatformProbe.h"

// Runs a compressed file through the firmware's decompressor in a chain where each step starts
// only if the one before succeeded. GetInfo supplies the sizes of the output and scratch buffers,
// Decompress fills the output, and the result is written to the second file. Once the input has
// been read, success and failure alike pass through the report line and the frees.
extern "C" EFI_STATUS ProbeDecompress(const PROBE_ARGUMENTS *Arguments) {
  if (Arguments->Count != 2) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_DECOMPRESS_PROTOCOL *Decompress = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiDecompressProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Decompress));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Source = nullptr;
  UINTN SourceSize = 0;
  Status = ProbeReadFile(Arguments->Word[0], &Source, &SourceSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 Size = 0, ScratchSize = 0;
  VOID *Destination = nullptr, *Scratch = nullptr;
  // The protocol takes a 32-bit source size, so a larger file is refused here before the cast
  // could cut it short.
  Status = SourceSize > 0xFFFFFFFF
               ? EFI_INVALID_PARAMETER
               : Decompress->GetInfo(Decompress, Source, static_cast<UINT32>(SourceSize), &Size, &ScratchSize);
  if (!EFI_ERROR(Status)) {
    // A size of 0 still asks for one byte, so a null pointer can be read as a failed allocation.
    Destination = PoolAllocate(Size == 0 ? 1 : Size);
    Scratch = PoolAllocate(ScratchSize == 0 ? 1 : ScratchSize);
    Status = Destination == nullptr || Scratch == nullptr
                 ? EFI_OUT_OF_RESOURCES
                 : Decompress->Decompress(Decompress, Source, static_cast<UINT32>(SourceSize), Destination, Size,
                                          Scratch, ScratchSize);
  }
  if (!EFI_ERROR(Status)) {
    Status = ProbeWriteFile(Arguments->Word[1], Destination, Size);
  }
  ProbeSay(u"decompress: %s (%u bytes) to %s (%u bytes): %r\n", Arguments->Word[0], static_cast<UINT32>(SourceSize),
           Arguments->Word[1], Size, Status);
  PoolFree(Source);
  PoolFree(Destination);
  PoolFree(Scratch);
  return Status;
}
