// QRPROBE.COM: raises the redirector services with requests that a redirector must refuse before it sends
// anything, and one good workstation-information request, and writes one line per request to standard
// output: its number, the carry flag and AX in decimal ("3 1 487"). After the good request the line also
// holds DX and the computer name the block points to. Each request is raised with the direction flag and
// the interrupt flag set and a mark in the high half of every 32-bit register, as any program may; a line
// ends in " lost DF", " lost IF" or " lost high halves" when the redirector did not give them back.
	.code16
	.set	CASE_SIZE, 18
	.set	GOOD_CASE, 4
	.set	HIGH_MARK, 0xA55A
	.set	DIRECTION_FLAG, 0x400
	.set	INTERRUPT_FLAG, 0x200
	.set	OWN, 0xFFFF	// in DS or ES of a case, or a segment word of a block: this program's segment

	.section .text.start, "ax"
	.globl	_start
_start:
	// Every segment word marked OWN becomes this program's segment.
	movw	$cases, %si
1:	cmpw	$OWN, (%si)
	jne	2f
	movw	%cs, (%si)
2:	addw	$2, %si
	cmpw	$cases_end, %si
	jb	1b
	movw	$params_good, %si
1:	cmpw	$OWN, (%si)
	jne	2f
	movw	%cs, (%si)
2:	addw	$2, %si
	cmpw	$params_end, %si
	jb	1b

	movw	$cases, %si
next:
	cmpw	$0, (%si)
	je	done
	pushw	%si
	movw	%si, %bx		// the case: number, AX, BX, CX, DX, SI, DI, DS, ES
	movw	2(%bx), %ax
	movw	6(%bx), %cx
	movw	8(%bx), %dx
	movw	10(%bx), %si
	movw	12(%bx), %di
	movw	16(%bx), %es
	pushw	14(%bx)
	movw	4(%bx), %bx
	popw	%ds
	call	mark_high_halves
	sti
	std
	clc
	int	$0x21
	pushfw
	call	count_high_halves	// into BP
	popfw
	pushfw
	cld
	pushw	%cs
	popw	%ds
	movw	%dx, result_dx
	movw	%bp, result_high
	popw	%dx
	popw	%si
	movw	%ax, result_ax
	movw	%dx, result_flags
	movw	%dx, %ax
	andw	$1, %ax
	movw	%ax, result_cf
	movw	(%si), %ax
	call	print_number
	call	print_blank
	movw	result_cf, %ax
	call	print_number
	call	print_blank
	movw	result_ax, %ax
	call	print_number
	cmpw	$GOOD_CASE, (%si)
	jne	line_end
	call	print_blank
	movw	result_dx, %ax
	call	print_number
	call	print_blank
	lesw	block + 10, %di
	call	print_far_string
line_end:
	testw	$DIRECTION_FLAG, result_flags
	jnz	1f
	movw	$lost_df, %dx
	movw	$lost_df_end - lost_df, %cx
	call	write
1:	testw	$INTERRUPT_FLAG, result_flags
	jnz	1f
	movw	$lost_if, %dx
	movw	$lost_if_end - lost_if, %cx
	call	write
1:	cmpw	$7, result_high
	je	1f
	movw	$lost_high, %dx
	movw	$lost_high_end - lost_high, %cx
	call	write
1:	movw	$crlf, %dx
	movw	$2, %cx
	call	write
	addw	$CASE_SIZE, %si
	jmp	next
done:
	movw	$0x4C00, %ax
	int	$0x21

// Puts HIGH_MARK into the high half of EAX, EBX, ECX, EDX, ESI, EDI and EBP, leaving the low halves.
	.macro	MARK r
	rorl	$16, %e\r
	movw	$HIGH_MARK, %\r
	rorl	$16, %e\r
	.endm
mark_high_halves:
	MARK	ax
	MARK	bx
	MARK	cx
	MARK	dx
	MARK	si
	MARK	di
	MARK	bp
	ret

// BP = how many of those seven high halves still hold HIGH_MARK; the low halves and the flags are kept.
	.macro	COUNT r
	rorl	$16, %e\r
	cmpw	$HIGH_MARK, %\r
	jne	1f
	incw	%cs:high_kept
1:	rorl	$16, %e\r
	.endm
count_high_halves:
	movw	$0, %cs:high_kept
	pushfw
	COUNT	ax
	COUNT	bx
	COUNT	cx
	COUNT	dx
	COUNT	si
	COUNT	di
	COUNT	bp
	popfw
	movw	%cs:high_kept, %bp
	ret

// AX in decimal.
print_number:
	pushw	%si
	movw	$digits + 5, %di
	movw	$10, %bx
1:	xorw	%dx, %dx
	divw	%bx
	addb	$'0', %dl
	decw	%di
	movb	%dl, (%di)
	testw	%ax, %ax
	jnz	1b
	movw	%di, %dx
	movw	$digits + 5, %cx
	subw	%di, %cx
	call	write
	popw	%si
	ret

print_blank:
	movw	$blank, %dx
	movw	$1, %cx
	jmp	write

// The NUL-terminated string at ES:DI, at most 32 characters.
print_far_string:
	pushw	%si
	movw	$name_copy, %si
	xorw	%cx, %cx
1:	movb	%es:(%di), %al
	testb	%al, %al
	jz	2f
	movb	%al, (%si)
	incw	%si
	incw	%di
	incw	%cx
	cmpw	$32, %cx
	jb	1b
2:	movw	$name_copy, %dx
	call	write
	popw	%si
	ret

// CX bytes at DS:DX to standard output.
write:
	movw	$1, %bx
	movb	$0x40, %ah
	int	$0x21
	ret

	.p2align 1
// number, AX, BX, CX, DX, SI, DI, DS, ES
cases:
	// Workstation information.
	.word	1, 0x5F44, 1, 364, 0, 0, block, OWN, OWN		// level 1
	.word	2, 0x5F44, 0, 363, 0, 0, block, OWN, OWN		// a buffer one byte short
	.word	3, 0x5F44, 0, 364, 0, 0, 0, OWN, 0			// into segment 0
	.word	4, 0x5F44, 0, 364, 0, 0, block, OWN, OWN		// good
	.word	5, 0x5F44, 0, 364, 0, 0, 0xFF00, OWN, OWN		// would run past the segment's end
	// Remote API.
	.word	10, 0x5F3F, params_good + 6, 90, 0, rl, ddbb, OWN, OWN		// API 90
	.word	11, 0x5F3F, params_good + 6, 91, rl, rl, ddbb, OWN, OWN		// an auxiliary descriptor
	.word	12, 0x5F3F, params_good + 6, 91, 0, rl_lower, ddbb, OWN, OWN	// "rl"
	.word	13, 0x5F3F, params_good + 6, 91, 0, rl, ddbb_short, OWN, OWN	// data descriptor one letter short
	.word	14, 0x5F3F, params_good + 6, 91, 0, endless, ddbb, OWN, OWN	// a descriptor without its end
	.word	15, 0x5F3F, 4, 91, 0, rl, ddbb, OWN, OWN			// the block would start below 0
	.word	16, 0x5F3F, params_one_slash + 6, 91, 0, rl, ddbb, OWN, OWN	// "\X"
	.word	17, 0x5F3F, params_no_name + 6, 91, 0, rl, ddbb, OWN, OWN	// "\\\SHARE": no computer name
	.word	18, 0x5F3F, params_separators + 6, 91, 0, rl, ddbb, OWN, OWN	// "\\" alone
	.word	19, 0x5F3F, params_short + 6, 91, 0, rl, ddbb, OWN, OWN	// L = 20
	.word	20, 0x5F3F, params_null_reply + 6, 91, 0, rl, ddbb, OWN, OWN	// r = 0:0
	.word	21, 0x5F3F, params_wrapping_reply + 6, 91, 0, rl, ddbb, OWN, OWN // r = FFF0h in our segment
	.word	22, 0x5F3F, params_null_name + 6, 91, 0, rl, ddbb, OWN, OWN	// the name pointer 0:0
	// AX=5F51h, once QREDIR's private installation check: it now goes on to DOS.
	.word	30, 0x5F51, 0x5152, 0, 0, 0, 0, OWN, OWN
	.word	0
cases_end:

rl:		.asciz	"rL"
rl_lower:	.asciz	"rl"
ddbb:		.asciz	"DDBBBBWWBBWB"
ddbb_short:	.asciz	"DDBBBBWWBBW"
endless:	.fill	300, 1, 'r'
		.byte	0
good_name:	.asciz	"\\\\TIMESRV"
one_slash:	.asciz	"\\X"
no_name:	.asciz	"\\\\\\SHARE"
separators:	.asciz	"\\\\"
// The parameter blocks: L, r (offset, segment), the name (offset, segment).
	.p2align 1
params_good:		.word	21, reply, OWN, good_name, OWN
params_one_slash:	.word	21, reply, OWN, one_slash, OWN
params_no_name:		.word	21, reply, OWN, no_name, OWN
params_separators:	.word	21, reply, OWN, separators, OWN
params_short:		.word	20, reply, OWN, good_name, OWN
params_null_reply:	.word	21, 0, 0, good_name, OWN
params_wrapping_reply:	.word	21, 0xFFF0, OWN, good_name, OWN
params_null_name:	.word	21, reply, OWN, 0, 0
params_end:

result_ax:	.word	0
result_cf:	.word	0
result_dx:	.word	0
result_flags:	.word	0
result_high:	.word	0
high_kept:	.word	0
lost_df:	.ascii	" lost DF"
lost_df_end:
lost_if:	.ascii	" lost IF"
lost_if_end:
lost_high:	.ascii	" lost high halves"
lost_high_end:
blank:		.ascii	" "
crlf:		.byte	13, 10
digits:		.fill	5, 1, 0
name_copy:	.fill	32, 1, 0
reply:		.fill	21, 1, 0
block:		.fill	364, 1, 0

	.section .note.GNU-stack,"",@progbits
