// A minimal PEIM for the packaging check of the firmware build: it has code, initialised
// data and a pointer that needs a base relocation, so packing it in place exercises the
// layout rewrite and the relocation for the flash address. It links a generated string
// package as firmware images do.
#include "TestStrings.h"
#include "Uefi/UefiBaseType.h"

typedef VOID *EFI_PEI_FILE_HANDLE;
struct EFI_PEI_SERVICES;

namespace {
constinit UINT32 mEntryCount = 0;
}  // namespace

// Written at run time, so the compiler keeps the pointer and the linker records its fix-up.
constinit UINT32 *gFvTestPeimCounter = &mEntryCount;

extern "C" EFI_STATUS EFIAPI PeimEntry(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices) {
  *gFvTestPeimCounter += TestStrings[0] != 0 ? 1 : 2;
  return FileHandle != nullptr && PeiServices != nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}
