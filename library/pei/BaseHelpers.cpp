// Small base functions of PEI modules: dead loop, byte sum, shift, the services' CopyMem and
// SetMem, and the machine type of an image.
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

extern "C" {

[[noreturn]] VOID DeadLoop() { CpuDeadLoop(); }

UINT8 CalculateByteSum(const VOID *Buffer, UINTN Length) {
  ASSERT(Buffer != NULL);
  ASSERT(Length == 0 || (UINTN)Buffer <= ~(UINTN)0 - (Length - 1));
  UINT8 Sum = 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    Sum = (UINT8)(Sum + ((const UINT8 *)Buffer)[Index]);
  }
  return Sum;
}

UINT64 ShiftLeft64(UINT64 Value, UINTN Count) { return Value << (Count & 63); }

VOID EFIAPI CopyMemNonEmpty(VOID *Destination, VOID *Source, UINTN Length) {
  if (Length != 0) {
    MemCopy(Destination, Source, Length);
  }
}

VOID EFIAPI SetMemService(VOID *Buffer, UINTN Size, UINT8 Value) { MemFill(Buffer, Size, Value); }

UINT16 PeCoffLoaderGetMachineType(const VOID *Image, UINTN Size) {
  ASSERT(Image != NULL);
  if (Image == NULL || Size < 2) {
    return 0;
  }
  const auto *Bytes = (const UINT8 *)Image;
  if (UnalignedRead16(Bytes) == EFI_TE_IMAGE_HEADER_SIGNATURE) {
    return Size >= 4 ? UnalignedRead16(Bytes + 2) : 0;
  }
  UINTN Offset = 0;
  if (UnalignedRead16(Bytes) == EFI_IMAGE_DOS_SIGNATURE) {
    if (Size < 64) {
      return 0;
    }
    Offset = UnalignedRead32(Bytes + 60);
  }
  if (Offset > Size || Size - Offset < 6) {
    return 0;
  }
  if (UnalignedRead32(Bytes + Offset) != EFI_IMAGE_NT_SIGNATURE) {
    return 0;
  }
  return UnalignedRead16(Bytes + Offset + 4);
}

}  // extern "C"
