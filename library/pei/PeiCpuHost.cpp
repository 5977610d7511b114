// Processor primitives of the PEI library in the host build: the IDT register is a variable that
// tests point at a buffer of their own.
#include "library/pei/PeiLib.h"

namespace {
IA32_DESCRIPTOR mSimulatedIdtr = {0, 0};
}

extern "C" {

VOID ReadIdtr(IA32_DESCRIPTOR *Descriptor) { *Descriptor = mSimulatedIdtr; }

VOID WriteIdtr(const IA32_DESCRIPTOR *Descriptor) { mSimulatedIdtr = *Descriptor; }

}  // extern "C"
