// Processor primitives of the PEI library in the firmware build.
#include "library/pei/PeiLib.h"

extern "C" {

VOID ReadIdtr(IA32_DESCRIPTOR *Descriptor) { __asm__ __volatile__("sidt %0" : "=m"(*Descriptor)); }

VOID WriteIdtr(const IA32_DESCRIPTOR *Descriptor) { __asm__ __volatile__("lidt %0" : : "m"(*Descriptor)); }

}  // extern "C"
