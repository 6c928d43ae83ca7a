/* A DOS device driver: loaded at offset 0 of its segment, its header first; no .bss, the image is all. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(header)

SECTIONS
{
  . = 0;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
  ASSERT(SIZEOF(.bss) == 0, "a device driver's image holds all its data")
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}
