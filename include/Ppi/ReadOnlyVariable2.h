// EFI_PEI_READ_ONLY_VARIABLE2_PPI (PI layout): variable reads in PEI. The QEMU platform has no
// provider; readers fall back to their defaults without it.
#pragma once

#include "Pi/PiPeiCis.h"

inline constexpr EFI_GUID gEfiPeiReadOnlyVariable2PpiGuid = {
    0x2AB86EF5, 0xECB5, 0x4134, {0xB5, 0x56, 0x38, 0x54, 0xCA, 0x1F, 0xE1, 0xB4}};

struct EFI_PEI_READ_ONLY_VARIABLE2_PPI;

// EFI_BUFFER_TOO_SMALL with *DataSize set when Data is too small (or NULL).
typedef EFI_STATUS(EFIAPI *EFI_PEI_GET_VARIABLE2)(const EFI_PEI_READ_ONLY_VARIABLE2_PPI *This,
                                                  const CHAR16 *VariableName, const EFI_GUID *VariableGuid,
                                                  UINT32 *Attributes, UINTN *DataSize, VOID *Data);
typedef EFI_STATUS(EFIAPI *EFI_PEI_GET_NEXT_VARIABLE_NAME2)(const EFI_PEI_READ_ONLY_VARIABLE2_PPI *This,
                                                            UINTN *VariableNameSize, CHAR16 *VariableName,
                                                            EFI_GUID *VariableGuid);

struct EFI_PEI_READ_ONLY_VARIABLE2_PPI {
  EFI_PEI_GET_VARIABLE2 GetVariable;
  EFI_PEI_GET_NEXT_VARIABLE_NAME2 NextVariableName;
};
static_assert(sizeof(EFI_PEI_READ_ONLY_VARIABLE2_PPI) == 16, "read-only variable PPI");
