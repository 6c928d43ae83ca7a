// QTESTRED.COM: a resident test redirector for DOSBox. It answers the two redirector services from a
// script, hands out a case-map routine of its own (code page 437), and logs the INT 21h calls and case-map
// calls made while it is armed. One program, four commands:
//
//   QTESTRED          install (once; a second copy refuses with errorlevel 1)
//   QTESTRED S FILE   load the 48-byte script FILE, clear the log, arm
//   QTESTRED D        disarm and write the log to standard output (binary)
//   QTESTRED T        write the DOS date and time (AH=2Ah, AH=2Ch) to standard output (binary)
//   QTESTRED C        check memory below the last program: errorlevel 1 when the resident code has changed
//                     since it was installed, 2 when DOS's chain of memory blocks is broken, 0 otherwise
//
// Script: +0 word flags (bit 0: answer AX=5F44h and AX=5F3Fh; clear: pass them on, as if there were no
// redirector), +2 the computer name (16 bytes, NUL-terminated), +18 word the error AX=5F3Fh answers
// (0: the reply), +20 the 21-byte reply.
//
// Log: +0 word entries, +2 word entries dropped when full, +4 word L and +6 word "AX=5F3Fh seen" of the
// last remote request, +8 its server name (32 bytes), +40 its parameter descriptor (8), +48 its data
// descriptor (16), +64 the entries, 18 bytes each: a kind word (21h an INT 21h call, CAh a case-map call)
// and AX BX CX DX SI DI DS ES as the call was made (for a case-map call AX is AL in, then AL out).
// Strings are cut to their field, always NUL-terminated.

	.code16
	.set	MAX_ENTRIES, 96
	.set	ENTRY_SIZE, 18
	.set	SCRIPT_SIZE, 48
	.set	PRIVATE_AH, 0xFB	// installation check: AH=FBh BX=5154h -> AX=5451h, ES = resident
	.set	PRIVATE_BX, 0x5154
	.set	PRIVATE_ANSWER, 0x5451
	.set	WKSTA_SIZE, 364

	.section .text.start, "ax"
	.globl	_start
_start:
	jmp	transient

	.p2align 1
old21:		.word	0, 0
log_next:	.word	entries
armed:		.byte	0, 0
code_sum:	.word	0
script:		.space	SCRIPT_SIZE
dump:
count:		.word	0
dropped:	.word	0
req_len:	.word	0
req_seen:	.word	0
req_name:	.space	32
req_pdesc:	.space	8
req_ddesc:	.space	16
entries:	.space	MAX_ENTRIES * ENTRY_SIZE
entries_end:
dump_end:

// Code page 437: lower case letters from 80h up and their capitals; every other byte maps to itself.
case_pairs:
	.byte	0x81, 0x9A, 0x82, 0x90, 0x84, 0x8E, 0x86, 0x8F, 0x87, 0x80, 0x91, 0x92, 0x94, 0x99, 0xA4, 0xA5, 0

	.p2align 1
handler:
	cmpb	$PRIVATE_AH, %ah
	jne	1f
	cmpw	$PRIVATE_BX, %bx
	jne	1f
	pushw	%cs
	popw	%es
	movw	$PRIVATE_ANSWER, %ax
	iretw
1:	cmpb	$0, %cs:armed
	je	2f
	pushw	$0x21
	call	log_entry
2:	cmpw	$0x5F44, %ax
	je	workstation
	cmpw	$0x5F3F, %ax
	je	remote
	cmpw	$0x3800, %ax
	je	country
chain:
	ljmpw	*%cs:old21

// Returns from the interrupt with the carry flag as it is now.
iret_carry:
	pushw	%bp
	movw	%sp, %bp
	jc	1f
	andw	$0xFFFE, 6(%bp)
	popw	%bp
	iretw
1:	orw	$1, 6(%bp)
	popw	%bp
	iretw

answer_ok:
	xorw	%ax, %ax
	clc
	jmp	iret_carry
answer_error:		// AX holds the error
	stc
	jmp	iret_carry

// AX=5F44h: BX level, CX buffer length, ES:DI buffer; DX is given the size of the information.
workstation:
	testb	$1, %cs:script
	jz	chain
	movw	$WKSTA_SIZE, %dx
	movw	$124, %ax
	cmpw	$0, %bx
	jne	answer_error
	movw	$2123, %ax
	cmpw	$WKSTA_SIZE, %cx
	jb	answer_error
	pushw	%cx
	pushw	%si
	pushw	%di
	pushw	%ds
	cld
	pushw	%di
	xorw	%ax, %ax
	movw	$WKSTA_SIZE / 2, %cx
	rep stosw
	popw	%di
	leaw	16(%di), %ax
	movw	%ax, %es:10(%di)
	movw	%es, %es:12(%di)
	addw	$16, %di
	pushw	%cs
	popw	%ds
	movw	$script + 2, %si
	movw	$8, %cx
	rep movsw
	popw	%ds
	popw	%di
	popw	%si
	popw	%cx
	jmp	answer_ok

// AX=5F3Fh: CX API number, ES:BX the server name pointer (below it the buffer pointer, and L below that),
// DS:SI and DS:DI the parameter and data descriptors.
remote:
	testb	$1, %cs:script
	jz	chain
	pushw	%bx
	pushw	%cx
	pushw	%dx
	pushw	%si
	pushw	%di
	pushw	%bp
	pushw	%ds
	pushw	%es
	cld
	movw	%di, %dx		// the data descriptor's offset
	movw	%es, %bp		// the parameters' segment
	movw	$1, %cs:req_seen
	movw	%es:-6(%bx), %ax
	movw	%ax, %cs:req_len
	pushw	%cs
	popw	%es
	movw	$req_pdesc, %di
	movw	$8, %cx
	call	copy_string
	movw	%dx, %si
	movw	$req_ddesc, %di
	movw	$16, %cx
	call	copy_string
	movw	%bp, %ds
	ldsw	(%bx), %si
	movw	$req_name, %di
	movw	$32, %cx
	call	copy_string
	movw	%cs:script + 18, %ax
	testw	%ax, %ax
	jnz	1f
	movw	$2123, %ax		// never more than L bytes: a short buffer gets nothing
	cmpw	$21, %cs:req_len
	jb	1f
	movw	%bp, %ds
	lesw	-4(%bx), %di
	pushw	%cs
	popw	%ds
	movw	$script + 20, %si
	movw	$21, %cx
	rep movsb
	xorw	%ax, %ax
1:	popw	%es
	popw	%ds
	popw	%bp
	popw	%di
	popw	%si
	popw	%dx
	popw	%cx
	popw	%bx
	testw	%ax, %ax
	jnz	answer_error
	jmp	answer_ok

// Copies the string at DS:SI to ES:DI, at most CX bytes with its terminator.
copy_string:
	decw	%cx
1:	jcxz	2f
	lodsb
	stosb
	decw	%cx
	testb	%al, %al
	jnz	1b
	ret
2:	movb	$0, %es:(%di)
	ret

// AX=3800h: DOS fills the block at DS:DX; its case-map address is then replaced with ours.
country:
	pushfw
	lcallw	*%cs:old21
	jc	iret_carry
	pushw	%bx
	movw	%dx, %bx
	movw	$case_map, 0x12(%bx)
	movw	%cs, 0x14(%bx)
	popw	%bx
	clc
	jmp	iret_carry

// The case-map routine: AL in, AL out, nothing else changed.
case_map:
	pushw	%bx
	pushw	%ax
	movw	$case_pairs, %bx
1:	cmpb	$0, %cs:(%bx)
	je	3f
	cmpb	%cs:(%bx), %al
	je	2f
	addw	$2, %bx
	jmp	1b
2:	movb	%cs:1(%bx), %al
3:	movb	%al, %bl
	popw	%ax
	pushw	%ax
	movb	%bl, %ah
	cmpb	$0, %cs:armed
	je	4f
	pushw	$0xCA
	call	log_entry
4:	popw	%ax
	movb	%bl, %al
	popw	%bx
	lretw

// Logs the registers with the kind word pushed by the caller.
log_entry:
	pushw	%bp
	movw	%sp, %bp
	pushw	%di
	movw	%cs:log_next, %di
	cmpw	$entries_end, %di
	jb	1f
	incw	%cs:dropped
	jmp	2f
1:	pushw	4(%bp)
	popw	%cs:(%di)
	movw	%ax, %cs:2(%di)
	movw	%bx, %cs:4(%di)
	movw	%cx, %cs:6(%di)
	movw	%dx, %cs:8(%di)
	movw	%si, %cs:10(%di)
	pushw	-2(%bp)
	popw	%cs:12(%di)
	movw	%ds, %cs:14(%di)
	movw	%es, %cs:16(%di)
	addw	$ENTRY_SIZE, %cs:log_next
	incw	%cs:count
2:	popw	%di
	popw	%bp
	retw	$2

// Everything from here on is given back when the program stays resident.
	.p2align 1
transient:
	cld
	movw	$0x81, %si
1:	lodsb
	cmpb	$' ', %al
	je	1b
	cmpb	$'\t', %al
	je	1b
	andb	$0xDF, %al
	movb	%al, %dl
	movb	$PRIVATE_AH, %ah
	movw	$PRIVATE_BX, %bx
	int	$0x21
	cmpw	$PRIVATE_ANSWER, %ax
	jne	not_resident
	cmpb	$'S', %dl
	je	load_script
	cmpb	$'D', %dl
	je	write_log
	cmpb	$'T', %dl
	je	write_time
	cmpb	$'C', %dl
	je	check_memory
	movw	$msg_twice, %dx
	jmp	refuse

not_resident:
	cmpb	$'S', %dl
	je	1f
	cmpb	$'D', %dl
	je	1f
	cmpb	$'T', %dl
	je	write_time
	cmpb	$'C', %dl
	je	1f
	pushw	%ds
	popw	%es
	call	sum_code
	movw	%ax, code_sum
	movw	$0x3521, %ax
	int	$0x21
	movw	%bx, old21
	movw	%es, old21 + 2
	movw	$0x2521, %ax
	movw	$handler, %dx
	int	$0x21
	movw	$msg_installed, %dx
	movb	$0x09, %ah
	int	$0x21
	movw	$transient + 15, %dx
	shrw	$4, %dx
	movw	$0x3100, %ax
	int	$0x21
1:	movw	$msg_not_resident, %dx
refuse:
	movb	$0x09, %ah
	int	$0x21
	movw	$0x4C01, %ax
	int	$0x21

// ES = the resident copy; SI just past the command letter.
load_script:
1:	lodsb
	cmpb	$' ', %al
	je	1b
	decw	%si
	movw	%si, %dx
2:	lodsb
	cmpb	$' ', %al
	je	3f
	cmpb	$'\r', %al
	jne	2b
3:	movb	$0, -1(%si)
	movw	$0x3D00, %ax
	int	$0x21
	jc	no_script
	movw	%ax, %bx
	pushw	%ds
	pushw	%es
	popw	%ds
	movw	$script, %dx
	movw	$SCRIPT_SIZE, %cx
	movb	$0x3F, %ah
	int	$0x21
	popw	%ds
	jc	no_script
	movb	$0x3E, %ah
	int	$0x21
	movw	$dump, %di
	movw	$entries - dump, %cx
	xorb	%al, %al
	rep stosb
	movw	$entries, %es:log_next
	movb	$1, %es:armed
	// Ended through the previous handler, so that this program's own exit is not logged.
	movw	$0x4C00, %ax
	pushfw
	lcallw	*%es:old21
no_script:
	movw	$msg_no_script, %dx
	jmp	refuse

write_log:
	movb	$0, %es:armed
	pushw	%ds
	pushw	%es
	popw	%ds
	movw	$dump, %dx
	movw	%ds:log_next, %cx
	subw	%dx, %cx
	movw	$1, %bx
	movb	$0x40, %ah
	int	$0x21
	popw	%ds
	movw	$0x4C00, %ax
	int	$0x21

write_time:
	movb	$0x2A, %ah
	int	$0x21
	movw	%cx, now
	movb	%dh, now + 2
	movb	%dl, now + 3
	movb	%al, now + 4
	movb	$0x2C, %ah
	int	$0x21
	movb	%ch, now + 5
	movb	%cl, now + 6
	movb	%dh, now + 7
	movb	%dl, now + 8
	movw	$now, %dx
	movw	$9, %cx
	movw	$1, %bx
	movb	$0x40, %ah
	int	$0x21
	movw	$0x4C00, %ax
	int	$0x21

// The sum of the resident code's words, in the copy at ES.
sum_code:
	xorw	%ax, %ax
	movw	$handler, %bx
1:	addw	%es:(%bx), %ax
	addw	$2, %bx
	cmpw	$transient, %bx
	jb	1b
	ret

// ES = the resident copy.
check_memory:
	call	sum_code
	cmpw	%es:code_sum, %ax
	movw	$0x4C01, %ax
	jne	2f
	// The memory blocks: each an "M" header but the last, a "Z"; the next follows its size.
	movb	$0x52, %ah
	int	$0x21
	movw	%es:-2(%bx), %bx
	movw	$0x4C02, %ax
	movw	$1000, %cx
1:	movw	%bx, %es
	cmpb	$'Z', %es:0
	je	3f
	cmpb	$'M', %es:0
	jne	2f
	addw	%es:3, %bx
	incw	%bx
	loop	1b
	jmp	2f
3:	movw	$0x4C00, %ax
2:	int	$0x21

now:	.space	9	// year word, month, day, weekday, hours, minutes, seconds, hundredths
msg_installed:		.ascii	"Test redirector installed\r\n$"
msg_twice:		.ascii	"Test redirector already installed\r\n$"
msg_not_resident:	.ascii	"Test redirector not installed\r\n$"
msg_no_script:		.ascii	"Script not readable\r\n$"

	.section .note.GNU-stack, "", @progbits
