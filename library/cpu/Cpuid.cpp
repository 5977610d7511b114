// CPUID without a subleaf, over the one instruction seam of each build.
#include "library/cpu/CpuLib.h"

extern "C" VOID AsmCpuid(UINT32 Leaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  AsmCpuidEx(Leaf, 0, Eax, Ebx, Ecx, Edx);
}
