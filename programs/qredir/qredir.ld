/* QREDIR.COM: the resident part first, from 100h, then the loader, which DOS gets back once the program
   stays resident. The resident part is the interrupt entries and the services, then one of the two links:
   the program keeps memory up to __qr_gateway_end or __qr_ip_end, and its stack after that. Whatever the resident code calls must lie in it: the objects of
   the qredir_resident, qredir_gateway and qredir_ip libraries, and the routines named here (check_resident.py
   checks every call and jump of the resident code). */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The loader's stack: its deepest use, from the compiler's frame sizes along the load's calls (DHCP's
   frame and a reply's parse under SetUpPacketLink), is about 1.1 KB (1108 bytes by -fcallgraph-info=su,
   2027-01-01); the rest, some 900 bytes, is for the packet driver's use (256 allowed it on the resident
   stack) and the hardware interrupts'. Every byte here is one more the program needs to start at all, as
   in an upper memory block. */
STACK_SIZE = 2048;
SEGMENT_END = 0xFFFE;
/* The resident stack. Its deepest use, from the compiler's frame sizes (-fstack-usage) along the resident
   call graph, is about 610 bytes (the interrupt entry's call, the services, the IP link, the DNS reply's
   name comparison); the rest is for the hardware interrupts that run on it while the link waits. */
__qr_resident_stack = 896;
/* The most memory the program keeps with the IP link, its PSP and stack included (the goal is 6 KiB; 15632
   bytes are reached, 222 of them the packet path's indirection in the client both paths share, about 950
   the SNTP exchange object the stand-in transport drives too). */
RESIDENT_LIMIT = 15632;
/* What a packet driver may use of its caller's stack besides (the link's calls to it run on this one). */
__qr_packet_stack = 256;
/* With the IP link on a packet driver (the goal is 8 KiB). */
PACKET_LIMIT = 21504;
/* With the gateway link. */
GATEWAY_LIMIT = 5632;

SECTIONS
{
  . = 0x100;
  .resident : {
    KEEP(*(.text.qredir_entry))
    *qredir_resident.dir/*(.text .text.* .rodata .rodata.* .data .data.* .bss .bss.*)
    *(.text.memcpy .text.memset .text.memmove)
    *(.text._ZN7machine8PeekByteENS_6FarPtrE .text._ZN7machine8PokeByteENS_6FarPtrEh)
    *(.text._ZN7machine8PeekWordENS_6FarPtrE .text._ZN7machine8PokeWordENS_6FarPtrEt)
    . = ALIGN(2);
  }
  /* The two links at one address: the IP link's file image lies there, so the loader can use its routines
     (the address parser, the 8254), the gateway link's after it; the loader copies the gateway link into
     place when it is chosen. */
  OVERLAY : NOCROSSREFS {
    .ip_link {
      *qredir_ip.dir/*(.text .text.* .rodata .rodata.* .data .data.* .bss .bss.*)
      /* The zone rule's reading; its parser stays with the loader. */
      *zone.cpp.obj(.text._ZN8protocol12ZoneOffsetAt*)
      *zone.cpp.obj(.text._ZN8protocol11ToLocalTime* .text._ZN8protocol12_GLOBAL__N_115LocalChangeTime*)
      *zone.cpp.obj(.rodata .rodata.* .data .data.*)
      /* The byte-order helpers are inline: the loader's objects (DHCP) emit copies too, and the one the
         linker keeps must lie here, whichever object it comes from. */
      *(.text._ZN8protocol7GetBe* .text._ZN8protocol7PutBe*)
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
  ASSERT(__qr_slip_end + __qr_resident_stack <= RESIDENT_LIMIT,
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
