/* A .COM program: one 64 KiB segment holding the PSP (0-FFh), the image from 100h, .bss, and the stack,
   which DOS starts at the top of the segment. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_SIZE = 4096;
SEGMENT_END = 0xFFFE; /* DOS's initial SP with a whole segment */

SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  /* No static constructors: the start-up runs none, so a program that has one is refused here. */
  .init_array : { KEEP(*(.init_array .init_array.*)) }
  ASSERT(SIZEOF(.init_array) == 0, "static constructors are not run on this platform")
  .data : { *(.data .data.*) }
  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }
  __bss_size = __bss_end - __bss_start;
  __stack_floor = __bss_end + STACK_SIZE;
  ASSERT(__stack_floor <= SEGMENT_END, "image, .bss and a 4 KiB stack do not fit in one 64 KiB segment")
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.ctors) *(.dtors) *(.fini_array*) }
}
