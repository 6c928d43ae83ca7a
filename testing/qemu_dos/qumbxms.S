// QUMBXMS.SYS: the smallest upper-memory provider DOS=UMB can use, for loading high under QEMU, where the
// boot floppy has no memory manager. A device driver (DEVICE=QUMBXMS.SYS) that answers the XMS installation
// check on INT 2Fh and serves one call of the XMS interface, "request upper memory block": it hands out
// CD00h-DFFFh once, in the option-ROM area that QEMU's ISA PC maps as RAM, above the VGA BIOS (C000h-C99Fh)
// and the few kilobytes the BIOS keeps after it (to CC3Fh). With D000h-DFFFh alone, where FreeCOM puts its
// own resident part too, FreeCOM's LH refused QREDIR.COM for want of memory. Every
// other XMS call is refused as not implemented (no HMA, no extended memory). At its start it checks that
// the block is RAM; when it is not, it stays out of memory and says so.
	.code16
	.set	UMB_SEGMENT, 0xCD00
	.set	UMB_PARAGRAPHS, 0xE000 - UMB_SEGMENT
	.set	REQUEST_UMB, 0x10
	.set	XMS_NOT_IMPLEMENTED, 0x80
	.set	XMS_SMALLER_UMB, 0xB0
	.set	XMS_NO_UMB, 0xB1
	.set	DONE, 0x0100
	.set	UNKNOWN_COMMAND, 0x8103

	.section .text.start, "ax"
	.globl	header
header:
	.word	0xFFFF, 0xFFFF
	.word	0x8000		// a character device
	.word	strategy
	.word	interrupt
	.ascii	"QUMBXMS$"

request:	.word	0, 0
old2f:		.word	0, 0
given:		.byte	0

strategy:
	movw	%bx, %cs:request
	movw	%es, %cs:request + 2
	lretw

int2f:
	cmpw	$0x4300, %ax
	jne	1f
	movb	$0x80, %al	// an XMS driver is installed
	iretw
1:	cmpw	$0x4310, %ax
	jne	2f
	pushw	%cs
	popw	%es
	movw	$xms, %bx
	iretw
2:	ljmpw	*%cs:old2f

// The XMS entry, called far; its first five bytes are the short jump the interface asks for.
xms:
	jmp	1f
	nop
	nop
	nop
1:	testb	%ah, %ah
	jz	version
	cmpb	$REQUEST_UMB, %ah
	je	umb
	xorw	%ax, %ax
	movb	$XMS_NOT_IMPLEMENTED, %bl
	lretw
version:
	movw	$0x0300, %ax
	xorw	%bx, %bx
	xorw	%dx, %dx	// no HMA
	lretw
umb:
	cmpb	$0, %cs:given
	jne	none
	cmpw	$UMB_PARAGRAPHS, %dx	// more than there is: refused, with the size there is
	ja	smaller
	movb	$1, %cs:given
	movw	$UMB_SEGMENT, %bx
	movw	$UMB_PARAGRAPHS, %dx
	movw	$1, %ax
	lretw
smaller:
	movw	$UMB_PARAGRAPHS, %dx
	xorw	%ax, %ax
	movb	$XMS_SMALLER_UMB, %bl
	lretw
none:
	xorw	%ax, %ax
	xorw	%dx, %dx
	movb	$XMS_NO_UMB, %bl
	lretw
resident_end:

interrupt:
	pushw	%ax
	pushw	%bx
	pushw	%dx
	pushw	%ds
	pushw	%es
	pushw	%cs
	popw	%ds
	lesw	request, %bx
	movw	$UNKNOWN_COMMAND, %es:3(%bx)
	cmpb	$0, %es:2(%bx)
	jne	9f
	movw	$DONE, %es:3(%bx)
	movw	$0, %es:0x0E(%bx)	// kept: nothing, until the block proves to be RAM
	movw	%cs, %es:0x10(%bx)
	pushw	%es
	movw	$UMB_SEGMENT, %ax
	movw	%ax, %es
	movw	$0x5AA5, %es:0
	movw	$0xA55A, %es:(UMB_PARAGRAPHS * 16 - 2)
	cmpw	$0x5AA5, %es:0
	jne	8f
	cmpw	$0xA55A, %es:(UMB_PARAGRAPHS * 16 - 2)
	jne	8f
	xorw	%ax, %ax
	movw	%ax, %es
	cli
	movw	%es:0x2F * 4, %ax
	movw	%ax, old2f
	movw	%es:0x2F * 4 + 2, %ax
	movw	%ax, old2f + 2
	movw	$int2f, %es:0x2F * 4
	movw	%cs, %es:0x2F * 4 + 2
	sti
	popw	%es
	movw	$resident_end, %es:0x0E(%bx)
	movw	$installed, %dx
	jmp	7f
8:	popw	%es
	movw	$not_ram, %dx
7:	movb	$0x09, %ah
	int	$0x21
9:	popw	%es
	popw	%ds
	popw	%dx
	popw	%bx
	popw	%ax
	lretw

installed:	.ascii	"QUMBXMS: upper memory block CD00h-DFFFh offered through XMS\r\n$"
not_ram:	.ascii	"QUMBXMS: CD00h-DFFFh is not RAM; no upper memory\r\n$"
