// PKTPROBE's receiver, as the packet driver calls it (far, at interrupt time, any DS): AX=0 asks for a
// buffer of CX bytes for handle BX, given in ES:DI (0:0 refuses: the frame is too long, or one still waits
// to be read); AX=1 says the frame is in it.
	.code16
	.section .text.receiver, "ax"
	.globl	PacketReceiver
PacketReceiver:
	testw	%ax, %ax
	jnz	2f
	incw	%cs:g_first_calls
	cmpb	$0, %cs:g_frame_ready
	jne	1f
	cmpw	$1514, %cx
	ja	1f
	movw	%cx, %cs:g_frame_length
	movw	%bx, %cs:g_frame_handle
	pushw	%cs
	popw	%es
	movw	$g_frame, %di
	lretw
1:	incw	%cs:g_refused
	xorw	%di, %di
	movw	%di, %es
	lretw
2:	incw	%cs:g_second_calls
	movb	$1, %cs:g_frame_ready
	lretw

	.section .note.GNU-stack,"",@progbits
