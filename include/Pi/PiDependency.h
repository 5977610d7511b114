// Dependency-expression op-codes of PEI and DXE module files (PI encoding) and the name of
// the a-priori file of a volume.
#pragma once

#include "Uefi/UefiBaseType.h"

#define EFI_DEP_BEFORE 0x00
#define EFI_DEP_AFTER 0x01
#define EFI_DEP_PUSH 0x02
#define EFI_DEP_AND 0x03
#define EFI_DEP_OR 0x04
#define EFI_DEP_NOT 0x05
#define EFI_DEP_TRUE 0x06
#define EFI_DEP_FALSE 0x07
#define EFI_DEP_END 0x08
#define EFI_DEP_SOR 0x09

// Entries of the PEI dispatcher's evaluation stack; deeper expressions evaluate to FALSE.
#define PEI_DEPEX_STACK_ENTRIES 64

// The file that lists, in order, the modules of a volume to dispatch first.
inline constexpr EFI_GUID gPeiAprioriFileGuid = {
    0x1B45CC0A, 0x156A, 0x428A, {0xAF, 0x62, 0x49, 0x86, 0x4D, 0xA0, 0xE6, 0xE6}};
