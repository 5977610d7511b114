// The exception stubs and their common entry (firmware build). Each stub is 15 bytes: push the
// vector, push RAX, load the common entry's address, jump. The common entry gives vectors without
// an error code a 0 in its place, builds the x64 system context, calls the dispatcher, and then
// either returns with IRETQ or continues in the handler the dispatcher names.
#include "library/pei-cpu/PeiCpuInternal.h"

extern "C" {
// Saves the processor state as an EXCEPTION_CONTEXT_X64 on the stack, hands it to
// ExceptionCommonDispatch and unwinds it. The pushes run from the structure's last field to its
// first, so push order and field order must change together. The processor aligns RSP to 16 before
// its own frame, and 42 eight-byte slots lie between RBP and the FXSAVE area, which gives that
// area the 16-byte alignment FXSAVE demands. On the way back the general registers and the FXSAVE
// area are reloaded from the context, while its control, debug and segment values, RIP and RSP are
// skipped.
extern UINT8 ExceptionStubsStart[];
// A separate stub whose vector byte is 0: SetupExceptionVectors copies it for a hook-after vector
// and writes the number into byte 1. It loads the common entry's address as an absolute value, so
// a copy works at any address.
extern UINT8 ExceptionHookAfterTemplate[];
}

// clang-format off
__asm__(R"(
  .text
  .p2align 4
  .globl ExceptionStubsStart
ExceptionStubsStart:
  .irp vector, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
  .byte 0x6A, \vector
  pushq %rax
  movabsq $ExceptionCommonEntry, %rax
  jmpq *%rax
  .endr
  .globl ExceptionHookAfterTemplate
ExceptionHookAfterTemplate:
  .byte 0x6A, 0
  pushq %rax
  movabsq $ExceptionCommonEntry, %rax
  jmpq *%rax

  .p2align 4
ExceptionCommonEntry:
  cli
  // [rsp] = RAX, [rsp+8] = vector, [rsp+16] = error code or RIP.
  xchgq %rcx, (%rsp)
  movq %rcx, %rax
  movq 8(%rsp), %rcx
  pushq %rax
  movl $0x27D00, %eax
  btl %ecx, %eax
  popq %rax
  jc 1f
  // No error code: move the saved RCX and the vector down and put a 0 in its place.
  subq $8, %rsp
  pushq %rax
  movq 16(%rsp), %rax
  movq %rax, 8(%rsp)
  movq 24(%rsp), %rax
  movq %rax, 16(%rsp)
  movq $0, 24(%rsp)
  popq %rax
1:
  popq %rcx
  // [rsp] = vector, [rsp+8] = error code, [rsp+16] = RIP, CS, RFLAGS, RSP, SS.
  pushq %rbp
  movq %rsp, %rbp
  pushq %r15
  pushq %r14
  pushq %r13
  pushq %r12
  pushq %r11
  pushq %r10
  pushq %r9
  pushq %r8
  pushq %rax
  pushq %rcx
  pushq %rdx
  pushq %rbx
  pushq 48(%rbp)        // interrupted RSP
  pushq (%rbp)          // interrupted RBP
  pushq %rsi
  pushq %rdi
  movzwq 56(%rbp), %rax // SS
  pushq %rax
  movzwq 32(%rbp), %rax // CS
  pushq %rax
  movq %ds, %rax
  pushq %rax
  movq %es, %rax
  pushq %rax
  movq %fs, %rax
  pushq %rax
  movq %gs, %rax
  pushq %rax
  pushq 24(%rbp)        // RIP
  subq $16, %rsp        // IDTR: base, limit
  sidt (%rsp)
  movq 2(%rsp), %rax
  movzwq (%rsp), %rdx
  movq %rax, (%rsp)
  movq %rdx, 8(%rsp)
  subq $16, %rsp        // GDTR: base, limit
  sgdt (%rsp)
  movq 2(%rsp), %rax
  movzwq (%rsp), %rdx
  movq %rax, (%rsp)
  movq %rdx, 8(%rsp)
  xorq %rax, %rax
  str %ax
  pushq %rax            // TR
  sldt %ax
  pushq %rax            // LDTR
  pushq 40(%rbp)        // RFLAGS
  movq %cr8, %rax
  pushq %rax
  movq %cr4, %rax
  orq $0x208, %rax
  movq %rax, %cr4
  pushq %rax
  movq %cr3, %rax
  pushq %rax
  movq %cr2, %rax
  pushq %rax
  pushq $0              // CR1
  movq %cr0, %rax
  pushq %rax
  movq %dr7, %rax
  pushq %rax
  movq %dr6, %rax
  pushq %rax
  movq %dr3, %rax
  pushq %rax
  movq %dr2, %rax
  pushq %rax
  movq %dr1, %rax
  pushq %rax
  movq %dr0, %rax
  pushq %rax
  subq $512, %rsp
  fxsave (%rsp)
  pushq 16(%rbp)        // error code
  cld
  movq 8(%rbp), %rcx    // vector
  movq %rsp, %rdx       // context
  subq $40, %rsp
  callq ExceptionCommonDispatch
  addq $40, %rsp
  // A continuation handler goes where the vector (error-code vectors) or the error code was.
  testq %rax, %rax
  jz 2f
  movq 8(%rbp), %rcx
  movl $0x27D00, %edx
  btl %ecx, %edx
  jc 3f
  movq %rax, 16(%rbp)
  movq $0x100, 8(%rbp)
  jmp 2f
3:
  movq %rax, 8(%rbp)
2:
  addq $8, %rsp         // error code
  fxrstor (%rsp)
  addq $512, %rsp
  addq $(6 * 8 + 6 * 8 + 8 + 16 + 32 + 8 + 6 * 8), %rsp  // DRs, CRs, RFLAGS, LDTR/TR, GDTR/IDTR, RIP, segments
  popq %rdi
  popq %rsi
  addq $16, %rsp        // RBP, RSP
  popq %rbx
  popq %rdx
  popq %rcx
  popq %rax
  popq %r8
  popq %r9
  popq %r10
  popq %r11
  popq %r12
  popq %r13
  popq %r14
  popq %r15
  movq %rbp, %rsp
  popq %rbp
  cmpq $0x100, (%rsp)
  jb 4f
  je 5f
  retq                  // into the earlier handler, error code on the stack
5:
  addq $8, %rsp
  retq                  // into the earlier handler
4:
  addq $16, %rsp
  iretq
)");
// clang-format on

extern "C" VOID GetExceptionStubTemplate(EXCEPTION_STUB_TEMPLATE *Map) {
  Map->StubStart = reinterpret_cast<UINTN>(ExceptionStubsStart);
  // The push of the vector takes 2 bytes, the push of RAX 1, the address load 10 and the jump 2.
  // The stubs follow each other without padding, so vector 3 starts at 45; a size that differs
  // from the code would send gates into the middle of an instruction.
  Map->StubSize = 15;
  Map->HookAfterStart = reinterpret_cast<UINTN>(ExceptionHookAfterTemplate);
  // This stub has the same four instructions. SetupExceptionVectors asserts a size of at most 16
  // before it copies the stub.
  Map->HookAfterSize = 15;
}
