// Private to library/cpu: what the firmware and host halves share.
#pragma once

#include "Uefi/UefiBaseType.h"

// Hands the four CPUID result registers to the outputs the caller asked for.
inline VOID CpuidStoreResult(UINT32 A, UINT32 B, UINT32 C, UINT32 D, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx,
                             UINT32 *Edx) {
  if (Eax) *Eax = A;
  if (Ebx) *Ebx = B;
  if (Ecx) *Ecx = C;
  if (Edx) *Edx = D;
}
