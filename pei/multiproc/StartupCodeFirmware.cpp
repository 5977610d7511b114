// The application processors' start-up code (firmware build). It is copied to the wake-up buffer
// below 1 MiB, entered by SIPI in real mode, and reads the exchange record that follows it: 16-bit
// set-up, protected mode, long mode with the BSP's page tables, then a stack of its own and
// ApWakeupMain. During the first count an AP numbers itself; an AP numbered past the processor
// limit has no stack slot and parks at once.
#include "MpInternal.h"

extern "C" {
extern UINT8 ApStartupStart[];
extern UINT8 ApStartupEnd[];
extern UINT8 ApStartup32[];
extern UINT8 ApStartup64[];
}

// clang-format off
__asm__(R"(
  .set EX, ApStartupEnd - ApStartupStart
  .set EX_LOCK, 0x00
  .set EX_STACK_START, 0x08
  .set EX_STACK_SIZE, 0x10
  .set EX_MAIN, 0x18
  .set EX_GDTR, 0x20
  .set EX_IDTR, 0x2A
  .set EX_BUFFER, 0x34
  .set EX_COUNTER, 0x44
  .set EX_DATA_SELECTOR, 0x54
  .set EX_NX, 0x5C
  .set EX_CR3, 0x64
  .set EX_INIT_FLAG, 0x6C
  .set EX_CPU_INFO, 0x74
  .set EX_RUNNING, 0x7C
  .set EX_MP_DATA, 0x84
  .set EX_FPU_INIT, 0x8C
  .set EX_FAR32, 0x94
  .set EX_FAR64, 0x9A
  .set MP_CPU_COUNT, 8
  .set MP_MAX, 16

  .text
  .p2align 4
  .code16
  .globl ApStartupStart
ApStartupStart:
  cli
  movl %eax, %ebp
  movw %cs, %ax
  movw %ax, %ds
  movw %ax, %es
  movw %ax, %ss
  xorw %ax, %ax
  movw %ax, %fs
  movw %ax, %gs
  movl (EX + EX_BUFFER), %ebx
  movl (EX + EX_DATA_SELECTOR), %edx
  lgdtl (EX + EX_GDTR)
  lidtl (EX + EX_IDTR)
  movl %cr0, %eax
  orl $3, %eax
  movl %eax, %cr0
  ljmpl *(EX + EX_FAR32)

  .code32
  .globl ApStartup32
ApStartup32:
  movw %dx, %ds
  movw %dx, %es
  movw %dx, %fs
  movw %dx, %gs
  movw %dx, %ss
  cmpl $1, (EX + EX_NX)(%ebx)
  jne 1f
  movl $0xC0000080, %ecx
  rdmsr
  orl $0x800, %eax
  wrmsr
1:
  movl %cr4, %eax
  orl $0x20, %eax
  movl %eax, %cr4
  movl (EX + EX_CR3)(%ebx), %eax
  movl %eax, %cr3
  movl $0xC0000080, %ecx
  rdmsr
  orl $0x100, %eax
  wrmsr
  movl %cr0, %eax
  orl $0x80000000, %eax
  movl %eax, %cr0
  ljmpl *(EX + EX_FAR64)(%ebx)

  .code64
  .globl ApStartup64
ApStartup64:
  movl %ebx, %ebx
  movl %ebp, %ebp
  leaq EX(%rbx), %rsi
  cmpq $1, EX_INIT_FLAG(%rsi)
  jne 5f
  lock incl EX_RUNNING(%rsi)
2:
  movb $0xFF, %al
  xchgb %al, EX_LOCK(%rsi)
  cmpb $0xFF, %al
  jne 3f
  pause
  jmp 2b
3:
  incq EX_COUNTER(%rsi)
  movq EX_COUNTER(%rsi), %r12
  movb $0, EX_LOCK(%rsi)
  movq EX_MP_DATA(%rsi), %rdx
  movl MP_MAX(%rdx), %edx
  cmpq %rdx, %r12
  jae 8f
  leaq 1(%r12), %rax
  imulq EX_STACK_SIZE(%rsi), %rax
  addq EX_STACK_START(%rsi), %rax
  movq %rax, %rsp
  jmp 7f
5:
  // Find this AP's entry by its initial APIC ID.
  xorl %eax, %eax
  cpuid
  cmpl $0x0B, %eax
  jb 6f
  movl $0x0B, %eax
  xorl %ecx, %ecx
  cpuid
  testw %bx, %bx
  jz 6f
  movl %edx, %edi
  jmp 9f
6:
  movl $1, %eax
  cpuid
  shrl $24, %ebx
  movl %ebx, %edi
9:
  movq EX_CPU_INFO(%rsi), %rdx
  movq EX_MP_DATA(%rsi), %rcx
  movl MP_CPU_COUNT(%rcx), %ecx
  xorq %r12, %r12
10:
  cmpq %rcx, %r12
  jae 8f
  cmpl (%rdx), %edi
  je 11f
  addq $20, %rdx
  incq %r12
  jmp 10b
11:
  movq 12(%rdx), %rsp
7:
  pushq %rbp
  pushq $0
  subq $32, %rsp
  callq *EX_FPU_INIT(%rsi)
  movq %rsi, %rcx
  movq %r12, %rdx
  callq *EX_MAIN(%rsi)
  jmp 12f
8:
  // Numbered past the limit (or not found): counted out, nothing written, parked.
  lock decl EX_RUNNING(%rsi)
12:
  cli
  hlt
  jmp 12b
  .globl ApStartupEnd
ApStartupEnd:
  .code64
)");
// clang-format on

extern "C" {

VOID GetStartupCodeMap(MP_STARTUP_CODE_MAP *Map) {
  Map->Start = reinterpret_cast<UINTN>(ApStartupStart);
  Map->Size = static_cast<UINTN>(ApStartupEnd - ApStartupStart);
  Map->Entry32Offset = static_cast<UINTN>(ApStartup32 - ApStartupStart);
  Map->Entry64Offset = static_cast<UINTN>(ApStartup64 - ApStartupStart);
  Map->RelocateApLoopStart = 0;
  Map->RelocateApLoopSize = 0;
}

VOID EFIAPI InitializeFloatingPointUnits() {
  UINT16 ControlWord = 0x037F;
  UINT32 Mxcsr = 0x1F80;
  __asm__ __volatile__("fninit\n\tfldcw %0" : : "m"(ControlWord));
  UINTN Cr4;
  __asm__ __volatile__("mov %%cr4, %0" : "=r"(Cr4));
  __asm__ __volatile__("mov %0, %%cr4" : : "r"(Cr4 | (1u << 9)));
  __asm__ __volatile__("ldmxcsr %0" : : "m"(Mxcsr));
}

}  // extern "C"
