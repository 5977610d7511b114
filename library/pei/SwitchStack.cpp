// Stack switch: loads the stack pointer and calls the entry with two arguments (UEFI x64
// convention in both builds: RCX = entry, RDX = context 1, R8 = context 2, R9 = new stack top).
#include "library/debug/DebugLib.h"
#include "library/pei/PeiLib.h"

__asm__(
    ".text\n"
    ".globl SwitchStackWorker\n"
    ".p2align 4\n"
    "SwitchStackWorker:\n"
    "  movq %r9, %rsp\n"
    "  subq $32, %rsp\n"  // four register-argument slots below the top
    "  movq %rcx, %rax\n"
    "  movq %rdx, %rcx\n"
    "  movq %r8, %rdx\n"
    "  callq *%rax\n"
    "1:\n"
    "  hlt\n"
    "  jmp 1b\n");

extern "C" [[noreturn]] VOID SwitchStack(SWITCH_STACK_ENTRY_POINT EntryPoint, VOID *Context1, VOID *Context2,
                                         VOID *NewStack) {
  ASSERT(EntryPoint != nullptr);
  ASSERT(NewStack != nullptr);
  ASSERT(((UINTN)NewStack & 0xF) == 0);
  SwitchStackWorker(EntryPoint, Context1, Context2, NewStack);
}
