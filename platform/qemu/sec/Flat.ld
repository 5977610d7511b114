/* The SEC block: the last 64 KiB of the 4 GiB address space. The C++ part comes first; the
   mode-switch code and GDT sit in the last 4 KiB, within reach of the reset vector's 16-bit jump. */
OUTPUT_FORMAT(elf64-x86-64)
ENTRY(ResetVector)

SECTIONS
{
  . = 0xFFFF0000;
  .text : { *(.text .text.*) }
  /* Constant data with addresses in it (-fpie puts it in .data.rel.ro): resolved at link time. */
  .rodata : { *(.rodata .rodata.*) *(.data.rel.ro .data.rel.ro.*) }
  .data : { *(.data .data.* .bss .bss.* COMMON) }
  ASSERT(SIZEOF(.data) == 0, "SEC runs from flash and keeps no writable data")
  ASSERT(. <= 0xFFFFF000, "the SEC block's C++ part is too large")
  . = 0xFFFFF000;
  .reset16 : { *(.reset16.text) *(.reset16.rodata) }
  ASSERT(. <= 0xFFFFFFF0, "the mode-switch code overlaps the reset vector")
  . = 0xFFFFFFF0;
  .resetvector : { KEEP(*(.resetvector)) }
  ASSERT(. == 0x100000000, "the reset vector ends the block")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
