// Small base functions of PEI modules: dead loop, byte sum, shift, the services' CopyMem and
// SetMem, and the machine type of an image.
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/formats/FormatsLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

extern "C" {

[[noreturn]] VOID DeadLoop() { CpuDeadLoop(); }

UINT8 CalculateByteSum(const VOID *Buffer, UINTN Length) {
  ASSERT(Buffer != nullptr);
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
  ASSERT(Image != nullptr);
  if (Image == nullptr || Size < 2) {
    return 0;
  }
  // Only as many bytes as the machine field needs: a TE header or a PE signature cut short
  // behind it still names its machine.
  const auto *Bytes = (const UINT8 *)Image;
  IMAGE_LOCATION Location;
  if (PeLocateHeaders(Bytes, Size, &Location) != EFI_SUCCESS) {
    return 0;
  }
  UINT64 Field = Location.IsTe ? offsetof(EFI_TE_IMAGE_HEADER, Machine)
                               : (UINT64)Location.PeOffset + sizeof(UINT32) + offsetof(EFI_IMAGE_FILE_HEADER, Machine);
  UINT16 Machine = 0;
  return ReadRecordAt(Bytes, Size, Field, &Machine) == EFI_SUCCESS ? Machine : 0;
}

}  // extern "C"
