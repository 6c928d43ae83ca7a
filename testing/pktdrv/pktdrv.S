// PKTDRV.COM: a packet driver for DOSBox, which has no network card. It answers the packet driver
// interface (version 1.09) for one Ethernet II interface with a made-up hardware address, and carries each
// frame over COM1 (115200 bps, 8N1), framed as SLIP frames are (END, ESC, RFC 1055), to a host peer that
// hands it to a network stack. It is the interface's test double, so it refuses what a real driver
// refuses: an access type that overlaps one already taken, a frame longer than 1514 bytes.
//
//   PKTDRV [vv] [/S]   install on software interrupt vv (hex, 60 to 80; 60 when not given); /S: class 6
//                      (SLIP) instead, the frames IPv4 packets with no link header and no address
//
// Errorlevel 1: a bad vector, or a packet driver already there. The frames from the line are taken by the
// UART's receive interrupt (IRQ 4), and each is given to the handle whose type matches, by the receiver
// upcall called twice: AX=0 asks for a buffer of CX bytes (ES:DI back, 0:0 to refuse), AX=1 says it is
// copied (DS:SI the buffer).

	.code16
	.set	COM1, 0x3F8
	.set	RBR, COM1
	.set	THR, COM1
	.set	IER, COM1 + 1
	.set	FCR, COM1 + 2
	.set	IIR, COM1 + 2
	.set	LCR, COM1 + 3
	.set	MCR, COM1 + 4
	.set	LSR, COM1 + 5
	.set	MSR, COM1 + 6
	.set	IRQ4_VECTOR, 0x0C
	.set	PIC_COMMAND, 0x20
	.set	PIC_MASK, 0x21
	.set	EOI, 0x20

	.set	END, 0xC0
	.set	ESC, 0xDB
	.set	ESC_END, 0xDC
	.set	ESC_ESC, 0xDD

	.set	MAX_FRAME, 1514
	.set	MIN_FRAME, 60
	.set	HEADER, 14
	.set	TYPE_OFFSET, 12		// where an access type is compared, in a frame

	.set	CLASS_ETHERNET, 1
	.set	CLASS_SLIP, 6
	.set	IP_HEADER, 20		// the shortest IPv4 packet
	.set	MAX_PACKET, 1500	// the longest IPv4 packet on a SLIP line (the MTU)
	.set	OUR_TYPE, 1
	.set	DRIVER_VERSION, 1
	.set	BASIC_FUNCTIONS, 1

	// Error numbers (DH, carry set).
	.set	BAD_HANDLE, 1
	.set	NO_CLASS, 2
	.set	NO_TYPE, 3
	.set	NO_NUMBER, 4
	.set	BAD_TYPE, 5
	.set	CANT_TERMINATE, 7
	.set	NO_SPACE, 9
	.set	TYPE_INUSE, 10
	.set	BAD_COMMAND, 11
	.set	CANT_SEND, 12

	// A handle's record.
	.set	HANDLES, 4
	.set	H_USED, 0
	.set	H_TYPELEN, 1
	.set	H_TYPE, 2		// at most 8 bytes
	.set	H_RECEIVER, 10		// far pointer: offset, segment
	.set	H_SIZE, 14
	.set	MAX_TYPELEN, 8

	.set	STACK_SIZE, 384

	.section .text.start, "ax"
	.globl	_start
_start:
	jmp	transient

	.p2align 1
old_irq4:	.word	0, 0
line_state:	.byte	0		// 0 data, 1 after ESC, 2 discarding to the next END
in_irq:		.byte	0
slip_mode:	.byte	0		// 1: class 6
		.byte	0
rx_length:	.word	0
saved_sp:	.word	0
saved_ss:	.word	0
our_address:	.byte	0x02, 0x00, 0x51, 0x50, 0x4B, 0x44	// locally administered: no card's
name:		.asciz	"QUELDRA test packet driver"
		.p2align 1
handles:	.space	HANDLES * H_SIZE

// The interface's entry: a jump of three bytes, then the signature that finds it.
	.p2align 1
entry:
	.byte	0xE9
	.word	dispatch - (. + 2)
	.ascii	"PKT DRVR"
	.byte	0

dispatch:
	pushw	%bp
	movw	%sp, %bp		// 2(%bp) IP, 4(%bp) CS, 6(%bp) FLAGS
	cld
	cmpb	$1, %ah
	je	driver_info
	cmpb	$2, %ah
	je	access_type
	cmpb	$3, %ah
	je	release_type
	cmpb	$4, %ah
	je	send_pkt
	cmpb	$5, %ah
	je	terminate
	cmpb	$6, %ah
	je	get_address
	cmpb	$7, %ah
	je	reset_interface
	movb	$BAD_COMMAND, %dh
fail:					// DH = the error
	orw	$1, 6(%bp)
	popw	%bp
	iretw
succeed:
	andw	$0xFFFE, 6(%bp)
	popw	%bp
	iretw

driver_info:
	movw	$DRIVER_VERSION, %bx
	movb	$CLASS_ETHERNET, %ch
	cmpb	$0, %cs:slip_mode
	je	1f
	movb	$CLASS_SLIP, %ch
1:	movb	$0, %cl			// interface number
	movw	$OUR_TYPE, %dx
	pushw	%cs
	popw	%ds
	movw	$name, %si
	movb	$BASIC_FUNCTIONS, %al
	jmp	succeed

// AL class, BX type, DL number, DS:SI the access type and CX its length, ES:DI the receiver. AX the handle.
access_type:
	movb	$NO_CLASS, %ah
	cmpb	$0, %cs:slip_mode
	jne	1f
	cmpb	$CLASS_ETHERNET, %al
	jne	access_error
	jmp	2f
1:	cmpb	$CLASS_SLIP, %al
	jne	access_error
	movb	$BAD_TYPE, %ah		// no link header, so no type to tell packets apart: only the empty one
	testw	%cx, %cx
	jnz	access_error
2:	movb	$NO_TYPE, %ah
	cmpw	$0xFFFF, %bx
	je	1f
	cmpw	$OUR_TYPE, %bx
	jne	access_error
1:	movb	$NO_NUMBER, %ah
	testb	%dl, %dl
	jnz	access_error
	movb	$BAD_TYPE, %ah
	cmpw	$MAX_TYPELEN, %cx
	ja	access_error
	pushw	%bx
	pushw	%cx
	pushw	%dx
	pushw	%si
	pushw	%di
	pushw	%es
	// Refused when it overlaps a type taken: the shorter of the two a prefix of the other (an empty type,
	// every frame, overlaps them all).
	movw	$handles, %bx
	movw	$HANDLES, %dx
2:	cmpb	$0, %cs:H_USED(%bx)
	je	4f
	pushw	%cx
	pushw	%si
	pushw	%di
	movzbw	%cs:H_TYPELEN(%bx), %di
	cmpw	%cx, %di
	jae	3f
	movw	%di, %cx		// the shorter length
3:	leaw	H_TYPE(%bx), %di
	pushw	%cs
	popw	%es
	cmpw	%cx, %cx		// equal, should CX be 0
	repe cmpsb			// DS:SI the new type, ES:DI the one taken
	popw	%di
	popw	%si
	popw	%cx
	movb	$TYPE_INUSE, %ah
	je	access_refused
4:	addw	$H_SIZE, %bx
	decw	%dx
	jnz	2b
	// A free record.
	movw	$handles, %bx
	movw	$HANDLES, %dx
5:	cmpb	$0, %cs:H_USED(%bx)
	je	6f
	addw	$H_SIZE, %bx
	decw	%dx
	jnz	5b
	movb	$NO_SPACE, %ah
	jmp	access_refused
6:	popw	%es			// the receiver
	popw	%di
	pushw	%di
	pushw	%es
	movw	%di, %cs:H_RECEIVER(%bx)
	movw	%es, %cs:H_RECEIVER + 2(%bx)
	movb	%cl, %cs:H_TYPELEN(%bx)
	leaw	H_TYPE(%bx), %di
	pushw	%cs
	popw	%es
	rep movsb
	movb	$1, %cs:H_USED(%bx)
	movw	$HANDLES + 1, %ax	// the handle: the record's number, 1 to HANDLES
	subw	%dx, %ax
	popw	%es
	popw	%di
	popw	%si
	popw	%dx
	popw	%cx
	popw	%bx
	jmp	succeed
access_refused:				// AH the error
	popw	%es
	popw	%di
	popw	%si
	popw	%dx
	popw	%cx
	popw	%bx
access_error:
	movb	%ah, %dh
	jmp	fail

// BX the handle -> SI its record, carry clear; carry set and DH = BAD_HANDLE when it is none.
find_handle:
	cmpw	$1, %bx
	jb	1f
	cmpw	$HANDLES, %bx
	ja	1f
	pushw	%ax
	movw	%bx, %ax
	decw	%ax
	movw	$H_SIZE, %si
	pushw	%dx
	mulw	%si
	popw	%dx
	movw	%ax, %si
	popw	%ax
	addw	$handles, %si
	cmpb	$0, %cs:H_USED(%si)
	je	1f
	clc
	ret
1:	movb	$BAD_HANDLE, %dh
	stc
	ret

release_type:
	pushw	%si
	call	find_handle
	jc	1f
	movb	$0, %cs:H_USED(%si)
	popw	%si
	jmp	succeed
1:	popw	%si
	jmp	fail

terminate:
	pushw	%si
	call	find_handle
	popw	%si
	jc	fail
	movb	$CANT_TERMINATE, %dh
	jmp	fail

reset_interface:
	pushw	%si
	call	find_handle
	popw	%si
	jc	fail
	jmp	succeed

// BX the handle, ES:DI a buffer of CX bytes -> CX the address's length (6).
get_address:
	pushw	%si
	call	find_handle
	jc	2f
	cmpb	$0, %cs:slip_mode	// a SLIP line has no hardware address: its length is 0
	je	3f
	xorw	%cx, %cx
	popw	%si
	jmp	succeed
3:	cmpw	$6, %cx
	jb	1f
	pushw	%ds
	pushw	%di
	pushw	%cs
	popw	%ds
	movw	$our_address, %si
	movw	$6, %cx
	rep movsb
	movw	$6, %cx
	popw	%di
	popw	%ds
	popw	%si
	jmp	succeed
1:	movb	$NO_SPACE, %dh
2:	popw	%si
	jmp	fail

// DS:SI the frame, CX its length. Sent before the call returns, with interrupts allowed meanwhile so that
// frames from the line are still taken; short Ethernet frames padded with zeros to 60 bytes, as a card
// pads them.
send_pkt:
	cmpb	$0, %cs:slip_mode
	jne	7f
	cmpw	$MAX_FRAME, %cx
	ja	1f
	cmpw	$HEADER, %cx
	jae	2f
	jmp	1f
7:	cmpw	$MAX_PACKET, %cx
	ja	1f
	cmpw	$IP_HEADER, %cx
	jae	2f
1:	movb	$CANT_SEND, %dh
	jmp	fail
2:	pushw	%ax
	pushw	%cx
	pushw	%dx
	pushw	%si
	sti
	movb	$END, %al
	call	put_byte
	movw	%cx, %dx		// the bytes left to pad
1:	lodsb
	cmpb	$END, %al
	je	2f
	cmpb	$ESC, %al
	je	3f
	call	put_byte
	jmp	4f
2:	movb	$ESC, %al
	call	put_byte
	movb	$ESC_END, %al
	call	put_byte
	jmp	4f
3:	call	put_byte
	movb	$ESC_ESC, %al
	call	put_byte
4:	loop	1b
	cmpb	$0, %cs:slip_mode
	jne	6f
	movw	$MIN_FRAME, %cx
	subw	%dx, %cx
	jbe	6f
5:	xorb	%al, %al
	call	put_byte
	loop	5b
6:	movb	$END, %al
	call	put_byte
	cli
	popw	%si
	popw	%dx
	popw	%cx
	popw	%ax
	jmp	succeed

// AL to the UART, once its transmitter holds nothing.
put_byte:
	pushw	%dx
	pushw	%ax
	movw	$LSR, %dx
1:	inb	%dx, %al
	testb	$0x20, %al
	jz	1b
	popw	%ax
	movw	$THR, %dx
	outb	%al, %dx
	popw	%dx
	ret

// IRQ 4: every byte the UART holds through the line decoder, on a stack of our own.
	.p2align 1
irq4:
	// A receiver that allows interrupts must not have its stack taken: the bytes wait in the UART for
	// the loop below, which reads until none is left.
	cmpb	$0, %cs:in_irq
	je	1f
	pushw	%ax
	movb	$EOI, %al
	outb	%al, $PIC_COMMAND
	popw	%ax
	iretw
1:	movb	$1, %cs:in_irq
	movw	%ss, %cs:saved_ss
	movw	%sp, %cs:saved_sp
	pushw	%cs
	popw	%ss
	movw	$stack_top, %sp
	pushw	%ax
	pushw	%bx
	pushw	%cx
	pushw	%dx
	pushw	%si
	pushw	%di
	pushw	%bp
	pushw	%ds
	pushw	%es
	cld
	pushw	%cs
	popw	%ds
1:	movw	$LSR, %dx
	inb	%dx, %al
	testb	$1, %al
	jz	2f
	movw	$RBR, %dx
	inb	%dx, %al
	call	line_byte
	jmp	1b
2:	movw	$IIR, %dx		// whatever else the UART signals, read and forgotten
	inb	%dx, %al
	movw	$MSR, %dx
	inb	%dx, %al
	movb	$EOI, %al
	outb	%al, $PIC_COMMAND
	// The PIC sees edges: the receive interrupt off and on again raises a new one for a byte that came
	// after the loop's last look.
	movw	$IER, %dx
	xorb	%al, %al
	outb	%al, %dx
	movb	$0x01, %al
	outb	%al, %dx
	popw	%es
	popw	%ds
	popw	%bp
	popw	%di
	popw	%si
	popw	%dx
	popw	%cx
	popw	%bx
	popw	%ax
	movw	%cs:saved_ss, %ss
	movw	%cs:saved_sp, %sp
	movb	$0, %cs:in_irq
	iretw

// One byte of the line (AL), DS = CS.
line_byte:
	movw	rx_length, %bx
	cmpb	$2, line_state
	je	discarding
	cmpb	$1, line_state
	je	escaped
	cmpb	$END, %al
	je	frame_end
	cmpb	$ESC, %al
	jne	store
	movb	$1, line_state
	ret
escaped:
	movb	$0, line_state
	cmpb	$ESC_END, %al
	je	1f
	cmpb	$ESC_ESC, %al
	je	2f
	movb	$2, line_state		// a bad escape: the frame is given up
	ret
1:	movb	$END, %al
	jmp	store
2:	movb	$ESC, %al
	jmp	store
discarding:
	cmpb	$END, %al
	jne	1f
	movb	$0, line_state
	movw	$0, rx_length
1:	ret
store:
	cmpw	$MAX_FRAME, %bx
	jae	too_long
	movb	%al, rx_buffer(%bx)
	incw	rx_length
	ret
too_long:
	movb	$2, line_state
	ret
frame_end:
	testw	%bx, %bx
	jz	1f
	call	deliver
	movw	$0, rx_length
1:	ret

// The frame in rx_buffer to the handle whose access type it carries, if one does. DS = CS, our stack.
deliver:
	movw	rx_length, %ax
	movw	$HEADER, %cx
	cmpb	$0, slip_mode
	je	0f
	movw	$IP_HEADER, %cx
0:	cmpw	%cx, %ax
	jb	9f
	movw	$handles, %bx
	movw	$HANDLES, %dx
1:	cmpb	$0, H_USED(%bx)
	je	3f
	movzbw	H_TYPELEN(%bx), %cx
	movw	%cx, %si
	addw	$TYPE_OFFSET, %si
	cmpw	%ax, %si		// the type must lie within the frame
	ja	3f
	movw	$rx_buffer + TYPE_OFFSET, %si
	leaw	H_TYPE(%bx), %di
	pushw	%ds
	popw	%es
	cmpw	%cx, %cx		// equal, should CX be 0 (an empty type takes every frame)
	repe cmpsb
	je	found
3:	addw	$H_SIZE, %bx
	decw	%dx
	jnz	1b
9:	ret
found:
	movw	%bx, %bp		// the record
	movw	$HANDLES + 1, %bx	// the handle
	subw	%dx, %bx
	pushw	%bx
	pushw	%bp
	movw	rx_length, %cx
	xorw	%ax, %ax
	lcallw	*%cs:H_RECEIVER(%bp)	// -> ES:DI a buffer, or 0:0
	popw	%bp
	popw	%bx
	pushw	%cs
	popw	%ds
	movw	%es, %ax
	orw	%di, %ax
	jz	9b			// refused
	movw	rx_length, %cx
	movw	$rx_buffer, %si
	pushw	%di
	cld
	rep movsb
	popw	%si
	pushw	%es
	popw	%ds			// DS:SI the receiver's copy
	movw	%cs:rx_length, %cx
	movw	$1, %ax
	lcallw	*%cs:H_RECEIVER(%bp)
	pushw	%cs
	popw	%ds
	ret

	.p2align 1
rx_buffer:	.space	MAX_FRAME
stack:		.space	STACK_SIZE
stack_top:

// Everything from here on is given back once the driver is resident.
transient:
	cld
	movw	$0x81, %si
next_token:
	lodsb
	cmpb	$' ', %al
	je	next_token
	cmpb	$'\t', %al
	je	next_token
	cmpb	$'\r', %al
	je	have_vector
	cmpb	$'/', %al
	jne	vector_token
	lodsb
	andb	$0xDF, %al
	cmpb	$'S', %al
	jne	bad_vector
	movb	$1, slip_mode
	lodsb
	cmpb	$' ', %al
	je	next_token
	cmpb	$'\r', %al
	je	have_vector
	jmp	bad_vector
vector_token:
	xorb	%bl, %bl
	movb	$3, %cl			// at most two digits, then the end
2:	call	hex_digit
	jc	bad_vector
	shlb	$4, %bl
	orb	%al, %bl
	lodsb
	cmpb	$' ', %al
	je	3f
	cmpb	$'\r', %al
	je	3f
	decb	%cl
	jnz	2b
	jmp	bad_vector
3:	cmpb	$2, %cl			// one or two digits read
	jb	bad_vector
	cmpb	$0x60, %bl
	jb	bad_vector
	cmpb	$0x80, %bl
	ja	bad_vector
	movb	%bl, vector
	cmpb	$'\r', %al
	je	have_vector
	jmp	next_token
have_vector:
	movb	vector, %bl
	// A packet driver there already?
	movb	$0x35, %ah
	movb	%bl, %al
	int	$0x21
	leaw	3(%bx), %di
	movw	$signature, %si
	movw	$8, %cx
	repe cmpsb
	jne	1f
	movw	$msg_taken, %dx
	jmp	refuse
1:	movw	$0x3500 + IRQ4_VECTOR, %ax
	int	$0x21
	movw	%bx, old_irq4
	movw	%es, old_irq4 + 2
	movb	$0x25, %ah
	movb	vector, %al
	movw	$entry, %dx
	int	$0x21
	movw	$0x2500 + IRQ4_VECTOR, %ax
	movw	$irq4, %dx
	int	$0x21

	// COM1: 115200 bps (divisor 1), 8N1, FIFOs on and cleared, receive interrupt, OUT2 to the PIC.
	cli
	movw	$LCR, %dx
	movb	$0x80, %al
	outb	%al, %dx
	movw	$COM1, %dx
	movb	$1, %al
	outb	%al, %dx
	movw	$COM1 + 1, %dx
	xorb	%al, %al
	outb	%al, %dx
	movw	$LCR, %dx
	movb	$0x03, %al
	outb	%al, %dx
	movw	$FCR, %dx
	movb	$0x07, %al
	outb	%al, %dx
	movw	$MCR, %dx
	movb	$0x0B, %al
	outb	%al, %dx
	movw	$IER, %dx
	movb	$0x01, %al
	outb	%al, %dx
	movw	$LSR, %dx
	inb	%dx, %al
	movw	$RBR, %dx
	inb	%dx, %al
	movw	$IIR, %dx
	inb	%dx, %al
	movw	$MSR, %dx
	inb	%dx, %al
	inb	$PIC_MASK, %al
	andb	$0xEF, %al		// IRQ 4
	outb	%al, $PIC_MASK
	sti

	movb	vector, %al
	call	hex_byte
	movw	%ax, msg_vector
	movw	$msg_installed, %dx
	movb	$0x09, %ah
	int	$0x21
	movw	$msg_ethernet, %dx
	cmpb	$0, slip_mode
	je	1f
	movw	$msg_slip, %dx
1:	int	$0x21
	// The environment is not needed resident.
	movw	0x2C, %es
	movb	$0x49, %ah
	int	$0x21
	movw	$transient + 15, %dx
	shrw	$4, %dx
	movw	$0x3100, %ax
	int	$0x21

bad_vector:
	movw	$msg_usage, %dx
refuse:
	movb	$0x09, %ah
	int	$0x21
	movw	$0x4C01, %ax
	int	$0x21

// AL an ASCII hex digit -> its value, carry clear; carry set otherwise.
hex_digit:
	subb	$'0', %al
	jb	2f
	cmpb	$9, %al
	jbe	1f
	andb	$0xDF, %al		// lower case letters too
	subb	$'A' - '0', %al
	jb	2f
	cmpb	$5, %al
	ja	2f
	addb	$10, %al
1:	clc
	ret
2:	stc
	ret

// AL -> AX its two hex digits, the first in AL.
hex_byte:
	movb	%al, %ah
	shrb	$4, %al
	andb	$0x0F, %ah
	addb	$'0', %al
	cmpb	$'9', %al
	jbe	1f
	addb	$'A' - '9' - 1, %al
1:	addb	$'0', %ah
	cmpb	$'9', %ah
	jbe	2f
	addb	$'A' - '9' - 1, %ah
2:	ret

vector:		.byte	0x60
signature:	.ascii	"PKT DRVR"
msg_installed:	.ascii	"PKTDRV: packet driver on INT "
msg_vector:	.ascii	"60h, $"
msg_ethernet:	.ascii	"class 1 (Ethernet II), address 02:00:51:50:4B:44, COM1 at 115200 bps\r\n$"
msg_slip:	.ascii	"class 6 (SLIP), COM1 at 115200 bps\r\n$"
msg_taken:	.ascii	"PKTDRV: a packet driver is on that vector already\r\n$"
msg_usage:	.ascii	"PKTDRV: usage: PKTDRV [vector] [/S], the vector in hex from 60 to 80, /S for SLIP\r\n$"

	.section .note.GNU-stack,"",@progbits
