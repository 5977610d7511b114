// Reset vector and mode switch of the QEMU flash image.
//
// The processor starts at 0xFFFFFFF0 in 16-bit real mode with CS based at 0xFFFF0000. The code
// below loads a GDT from flash, enters 32-bit protected mode, builds identity page tables at
// 0x800000 (PML4, PDPT and four page directories of 2 MiB pages: 0-4 GiB), enables SSE and long
// mode, fills the temporary stack with the pattern the PEI foundation measures and calls
// SecStartup (C++, System V convention) with the built-in self-test result.
//
// Everything here runs from flash, which is read-only: the GDT has its accessed bits pre-set and
// nothing is written below 0x800000 + page tables, temporary RAM and the stack.

#define PAGE_TABLES 0x800000
#define STACK_BASE 0x810000
#define STACK_TOP 0x818000
#define STACK_FILL 0x5AA55AA5

#define CODE32_SELECTOR 0x08
#define DATA_SELECTOR 0x10
#define CODE64_SELECTOR 0x18

#define CR0_PE 0x00000001
#define CR0_MP 0x00000002
#define CR0_EM 0x00000004
#define CR0_NW 0x20000000
#define CR0_CD 0x40000000
#define CR0_PG 0x80000000
#define CR4_PAE 0x00000020
#define CR4_OSFXSR 0x00000200
#define CR4_OSXMMEXCPT 0x00000400
#define MSR_EFER 0xC0000080
#define EFER_LME 0x00000100

  .section .reset16.text, "ax"
  .code16
  .globl ResetEntry16
ResetEntry16:
  cli
  cld
  movl %eax, %ebp                       // built-in self-test result, kept for SEC

  // Fast A20 gate: the DXE volume at 0x900000 has address bit 20 set.
  inb $0x92, %al
  orb $0x02, %al
  andb $0xFE, %al
  outb %al, $0x92

  // CS is based at 0xFFFF0000, so the descriptor is addressed by its low 16 bits.
  lgdtl %cs:(GdtDescriptor - 0xFFFF0000)
  movl %cr0, %eax
  andl $~(CR0_CD | CR0_NW | CR0_EM), %eax
  orl $(CR0_PE | CR0_MP), %eax
  movl %eax, %cr0
  ljmpl $CODE32_SELECTOR, $ProtectedEntry32

  .code32
ProtectedEntry32:
  movw $DATA_SELECTOR, %ax
  movw %ax, %ds
  movw %ax, %es
  movw %ax, %ss
  movw %ax, %fs
  movw %ax, %gs

  // Six zeroed pages, then PML4[0] -> PDPT, PDPT[0..3] -> page directories.
  movl $PAGE_TABLES, %edi
  xorl %eax, %eax
  movl $(6 * 4096 / 4), %ecx
  rep stosl
  movl $(PAGE_TABLES + 0x1000 + 0x3), PAGE_TABLES
  movl $(PAGE_TABLES + 0x2000 + 0x3), PAGE_TABLES + 0x1000
  movl $(PAGE_TABLES + 0x3000 + 0x3), PAGE_TABLES + 0x1008
  movl $(PAGE_TABLES + 0x4000 + 0x3), PAGE_TABLES + 0x1010
  movl $(PAGE_TABLES + 0x5000 + 0x3), PAGE_TABLES + 0x1018

  // 2048 entries of 2 MiB pages: present, writable, page size.
  movl $(PAGE_TABLES + 0x2000), %edi
  movl $0x83, %eax
  movl $2048, %ecx
1:
  movl %eax, (%edi)
  addl $0x200000, %eax
  addl $8, %edi
  loop 1b

  movl %cr4, %eax
  orl $(CR4_PAE | CR4_OSFXSR | CR4_OSXMMEXCPT), %eax
  movl %eax, %cr4
  movl $PAGE_TABLES, %eax
  movl %eax, %cr3
  movl $MSR_EFER, %ecx
  rdmsr
  orl $EFER_LME, %eax
  wrmsr
  movl %cr0, %eax
  orl $CR0_PG, %eax
  movl %eax, %cr0
  ljmpl $CODE64_SELECTOR, $LongEntry64

  .code64
LongEntry64:
  // The temporary stack is filled with the pattern before its first use.
  movl $STACK_BASE, %edi
  movl $STACK_FILL, %eax
  movl $((STACK_TOP - STACK_BASE) / 4), %ecx
  rep stosl

  movq $STACK_TOP, %rsp
  fninit
  movl %ebp, %edi
  xorl %ebp, %ebp
  callq SecStartup
2:
  cli
  hlt
  jmp 2b

  // Flat 4 GiB segments; accessed bits set, because the processor cannot write them in flash.
  .section .reset16.rodata, "a"
  .p2align 3
Gdt:
  .quad 0
  .quad 0x00CF9B000000FFFF              // 0x08: 32-bit code
  .quad 0x00CF93000000FFFF              // 0x10: data
  .quad 0x00AF9B000000FFFF              // 0x18: 64-bit code
GdtEnd:
  .p2align 3
GdtDescriptor:
  .word GdtEnd - Gdt - 1
  .long Gdt

  // At 0xFFFFFFF0: the first instruction the processor runs.
  .section .resetvector, "ax"
  .code16
  .globl ResetVector
ResetVector:
  jmp ResetEntry16
  .p2align 4, 0xF4
