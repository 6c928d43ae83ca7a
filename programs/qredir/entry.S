// QREDIR's interrupt entries. INT 21h: the redirector's two services (AX=5F44h, AX=5F3Fh) are served in
// C++ on the resident stack, every other call goes on to the handler before. INT 2Fh: the multiplex number
// picked at load answers AL=00h with AL=FFh and ES:DI the signature; other numbers go on.
	.code16
	.section .text.qredir_entry, "ax"
	// The program starts here, at 100h: the start-up lies in the transient part, after the resident one.
	jmp	_start

	.p2align 1
	.globl	qredir_old_int21, qredir_old_int2f, qredir_multiplex, qredir_pit_changed, qredir_stack_top
	.globl	qredir_signature, qredir_int21, qredir_int2f
qredir_old_int21:	.word	0, 0
qredir_old_int2f:	.word	0, 0
qredir_stack_top:	.word	0
caller_sp:		.word	0	// caller_sp then caller_ss: the order lss takes
caller_ss:		.word	0
qredir_multiplex:	.byte	0
qredir_pit_changed:	.byte	0
busy:			.byte	0
qredir_signature:	.asciz	"QUELDRA QREDIR 2"

qredir_int2f:
	cmpb	%cs:qredir_multiplex, %ah
	jne	1f
	cmpb	$0, %al
	jne	2f
	movb	$0xFF, %al
	pushw	%cs
	popw	%es
	movw	$qredir_signature, %di
2:	iretw
1:	ljmpw	*%cs:qredir_old_int2f

qredir_int21:
	cmpw	%cs:qredir_services, %ax
	je	1f
	cmpw	%cs:qredir_services + 2, %ax
	je	1f
chain:
	ljmpw	*%cs:qredir_old_int21
1:	cmpb	$0, %cs:busy		// a call from inside a call (an interrupt's) finds no redirector
	jne	chain
	movb	$1, %cs:busy
	sti				// the BIOS goes on counting ticks while we wait
	cld
	pushw	%ds
	pushw	%es
	pushw	%fs
	pushw	%gs
	pushal
	// The frame on the caller's stack: EDI 0, ESI 4, EBP 8, ESP 12, EBX 16, EDX 20, ECX 24, EAX 28,
	// GS 32, FS 34, ES 36, DS 38, then IP 40, CS 42, FLAGS 44.
	movw	%sp, %bp
	pushw	%cs
	popw	%ds
	movw	28(%bp), %ax
	movw	%ax, qredir_caller + 0
	movw	16(%bp), %ax
	movw	%ax, qredir_caller + 2
	movw	24(%bp), %ax
	movw	%ax, qredir_caller + 4
	movw	20(%bp), %ax
	movw	%ax, qredir_caller + 6
	movw	4(%bp), %ax
	movw	%ax, qredir_caller + 8
	movw	0(%bp), %ax
	movw	%ax, qredir_caller + 10
	movw	36(%bp), %ax
	movw	%ax, qredir_caller + 12
	movw	38(%bp), %ax
	movw	%ax, qredir_caller + 14
	movw	%ss, caller_ss
	movw	%sp, caller_sp
	// The compiled code needs SS = DS = ES = CS and ESP's high half clear.
	pushw	%cs
	popw	%ss
	movzwl	qredir_stack_top, %esp
	pushw	%cs
	popw	%es
	calll	QredirServe
	lssw	%cs:caller_sp, %sp
	movw	%sp, %bp
	movw	%cs:qredir_caller + 0, %ax
	movw	%ax, 28(%bp)
	movw	%cs:qredir_caller + 6, %ax
	movw	%ax, 20(%bp)
	andb	$0xFE, 44(%bp)
	movb	%cs:qredir_caller + 16, %al
	orb	%al, 44(%bp)
	popal
	popw	%gs
	popw	%fs
	popw	%es
	popw	%ds
	movb	$0, %cs:busy
	iretw

	.section .note.GNU-stack,"",@progbits
