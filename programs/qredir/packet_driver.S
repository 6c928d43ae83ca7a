// The packet driver's two ways in and out of QREDIR. qredir_packet_call: one call of the driver's
// interface with the registers in qredir_packet_registers, which get the driver's answer back. The
// receiver: what the driver calls, far and at interrupt time with any DS, for each frame of a type we took;
// AX=0 asks for a buffer of CX bytes (ES:DI, or 0:0 to refuse), AX=1 says the frame is in it (DS:SI). It
// only hands out a free slot (at qredir_slot_address, of qredir_slot_capacity bytes) and marks it:
// everything else waits for the resident part's request loop.
	.code16
	.set	SLOTS, 2		// kSlots in packet_link.h
	.set	SLOT_FREE, 0
	.set	SLOT_FILLING, 1
	.set	SLOT_READY, 2

	.section .text.qredir_packet, "ax"
	.globl	qredir_packet_call, qredir_packet_receiver

// The registers (PacketRegisters): AX 0, BX 2, CX 4, DX 6, SI 8, DI 10, ES 12, DS 14, carry 16. Called from
// the compiled code (a 32-bit near call, DS = SS = CS); the driver is entered as an interrupt enters it.
qredir_packet_call:
	pushl	%ebp
	pushl	%ebx
	pushl	%esi
	pushl	%edi
	pushw	%ds
	pushw	%es
	movw	qredir_packet_registers + 0, %ax
	movw	qredir_packet_registers + 2, %bx
	movw	qredir_packet_registers + 4, %cx
	movw	qredir_packet_registers + 6, %dx
	movw	qredir_packet_registers + 8, %si
	movw	qredir_packet_registers + 10, %di
	movw	qredir_packet_registers + 12, %es
	movw	qredir_packet_registers + 14, %ds
	pushfw
	lcallw	*%cs:qredir_packet_entry
	pushfw
	movw	%ax, %cs:qredir_packet_registers + 0
	movw	%bx, %cs:qredir_packet_registers + 2
	movw	%cx, %cs:qredir_packet_registers + 4
	movw	%dx, %cs:qredir_packet_registers + 6
	movw	%si, %cs:qredir_packet_registers + 8
	movw	%di, %cs:qredir_packet_registers + 10
	movw	%es, %cs:qredir_packet_registers + 12
	movw	%ds, %cs:qredir_packet_registers + 14
	popw	%ax
	andb	$1, %al
	movb	%al, %cs:qredir_packet_registers + 16
	popw	%es
	popw	%ds
	popl	%edi
	popl	%esi
	popl	%ebx
	popl	%ebp
	retl

qredir_packet_receiver:
	testw	%ax, %ax
	jnz	2f
	cmpw	%cs:qredir_slot_capacity, %cx
	ja	refuse
	xorw	%di, %di
1:	cmpb	$SLOT_FREE, %cs:qredir_slot_state(%di)
	je	take
	incw	%di
	cmpw	$SLOTS, %di
	jb	1b
refuse:
	xorw	%di, %di
	movw	%di, %es
	lretw
take:
	movb	$SLOT_FILLING, %cs:qredir_slot_state(%di)
	shlw	$1, %di
	movw	%cx, %cs:qredir_slot_length(%di)
	movw	%cs:qredir_slot_address(%di), %di
	pushw	%cs
	popw	%es
	lretw
	// The frame is in the slot at SI: it is ready. A buffer not ours is left alone.
2:	pushw	%di
	xorw	%di, %di
3:	shlw	$1, %di
	cmpw	%cs:qredir_slot_address(%di), %si
	je	4f
	shrw	$1, %di
	incw	%di
	cmpw	$SLOTS, %di
	jb	3b
	popw	%di
	lretw
4:	shrw	$1, %di
	cmpb	$SLOT_FILLING, %cs:qredir_slot_state(%di)
	jne	5f
	movb	$SLOT_READY, %cs:qredir_slot_state(%di)
5:	popw	%di
	lretw

	.section .note.GNU-stack,"",@progbits
