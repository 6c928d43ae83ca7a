/* QREDIR.COM: the resident part first, from 100h, then the loader, which DOS gets back once the program
   stays resident. The resident part is the interrupt entries and the services, then one of the two links:
   the program keeps memory up to __qr_gateway_end or __qr_ip_end, and its stack after that. The resident
   part is placed by library, whole: qredir_resident and dos16_memory, then qredir_gateway, or qredir_ip and
   qredir_packet; everything else is the loader's. check_resident.py reads the image's relocations: resident
   code or data that refers to anything outside its own part fails the build. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The loader's stack: its deepest use, from the compiler's frame sizes along the load's calls (DHCP's
   frame and a reply's parse under SetUpPacketLink), is about 1.1 KB; the rest is for the packet driver's
   (the resident part allows it 256 bytes) and the hardware interrupts' use. Every byte here is one more the
   program needs to start at all, as in an upper memory block (docs/measurements.md has the figure). */
STACK_SIZE = 4096;
SEGMENT_END = 0xFFFE;
/* The resident stack. Its deepest use, from the compiler's frame sizes (-fstack-usage) along the resident
   call graph, is about 635 bytes (the interrupt entry's call, the services, the
   IP link, the DNS reply's name comparison); the rest is for the hardware interrupts that run on it while
   the link waits. */
__qr_resident_stack = 896;
/* What a packet driver may use of its caller's stack besides (the link's calls to it run on this one). */
__qr_packet_stack = 256;
/* GATEWAY_LIMIT, SLIP_LIMIT, PACKET_LIMIT. */
INCLUDE size_limits.ld

SECTIONS
{
  . = 0x100;
  .resident : {
    KEEP(*(.text.qredir_entry))
    *qredir_resident.dir/*(.text .text.* .rodata .rodata.* .data .data.* .bss .bss.*)
    *dos16_memory.dir/*(.text .text.* .rodata .rodata.* .data .data.* .bss .bss.*)
    . = ALIGN(2);
  }
  /* The two links at one address: the IP link's file image lies there, so the loader can use its routines
     (the address parser, the 8254), the gateway link's after it; the loader copies the gateway link into
     place when it is chosen. */
  OVERLAY : NOCROSSREFS {
    .ip_link {
      *qredir_ip.dir/*(.text .text.* .rodata .rodata.* .data .data.* .bss .bss.*)
      . = ALIGN(2);
      __qr_slip_end_in_section = .;
      *qredir_packet.dir/*(.text .text.* .rodata .rodata.* .data .data.* .bss .bss.*)
      . = ALIGN(2);
    }
    .gateway_link {
      *qredir_gateway.dir/*(.text .text.* .rodata .rodata.* .data .data.* .bss .bss.*)
      . = ALIGN(2);
    }
  }
  __qr_links = ADDR(.ip_link);
  ASSERT(ADDR(.gateway_link) == __qr_links, "QREDIR's links do not start at one address")
  __qr_gateway_end = __qr_links + SIZEOF(.gateway_link);
  __qr_ip_end = __qr_links + SIZEOF(.ip_link);
  __qr_slip_end = __qr_slip_end_in_section;
  ASSERT(__qr_gateway_end + __qr_resident_stack <= GATEWAY_LIMIT,
         "QREDIR's resident part with the gateway link is past its limit")
  ASSERT(__qr_slip_end + __qr_resident_stack <= SLIP_LIMIT,
         "QREDIR's resident part with the IP link is past its limit")
  ASSERT(__qr_ip_end + __qr_resident_stack + __qr_packet_stack <= PACKET_LIMIT,
         "QREDIR's resident part with the IP link on a packet driver is past its limit")
  /* The loader after both links' file images. */
  . = __load_stop_gateway_link;
  .text : AT(__load_stop_gateway_link) { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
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
  ASSERT(__stack_floor <= SEGMENT_END, "image, .bss and the loader's stack do not fit in one 64 KiB segment")
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.ctors) *(.dtors) *(.fini_array*) }
}
