// QRIG.COM: the genuine-DOS rig's own tool under QEMU. One letter says what it does:
//
//   QRIG X      write port F4h: QEMU's isa-debug-exit device ends the emulator (errorlevel 1 elsewhere)
//   QRIG T      the DOS date and time (AH=2Ah, AH=2Ch) as "YYYY-MM-DD HH:MM:SS.hh" CR LF on standard output,
//               and as "T YYYY-MM-DD HH:MM:SS.hh" CR LF on COM2, where the host stamps its arrival
//   QRIG W N    at each of the next N timer ticks (0040:006Ch changing) the DOS date and time on COM2 as
//               "W YYYY-MM-DD HH:MM:SS.hh" LF: the clock's error against the host's stamps
//   QRIG M      DOS's chain of memory blocks, upper blocks linked in for the walk: one line per block,
//               "SEGM T OWNR SIZE NAME" (hexadecimal; T the block's type byte)
//   QRIG C      the country information's case map (AX=3800h) called for 80h to FFh: "XX>YY " for each byte
//               it changes, then CR LF
//   QRIG H      stays resident, hooked to INT 21h: each AH=2Dh (set time) sends "S HH:MM:SS.hh" LF on COM2,
//               the time it was given, before DOS takes it; the host's stamp then dates the call
//   QRIG E FILE runs the programs FILE lists one after the other (AX=4B00h), with no shell in between, and
//               ends with the last one's errorlevel (255 when one could not be run). A record of FILE: the
//               program's file name, NUL-terminated, a length byte and that many bytes of command tail (up
//               to 126); an empty name ends the list. The test redirector's log then holds nothing of the
//               shell's between its arming and the program, and a tail of any bytes and length gets there.
//
// COM2 is polled at 2F8h; QEMU's 16550 passes bytes at once, so the host's stamp is the moment of sending.
	.code16
	.set	COM2, 0x2F8
	.set	DEBUG_EXIT, 0xF4
	.set	BIOS_DATA, 0x40
	.set	TICKS, 0x6C
	.set	MAX_BLOCKS, 256	// a walk that never meets the last block stops there
	.set	CHAIN_SIZE, 1024

	.section .text.start, "ax"
	.globl	_start
_start:
	jmp	begin

// The resident part of H: the hook and what it needs, before everything else.
	.p2align 1
old21:		.word	0, 0
hook_line:	.space	16

hook:
	cmpb	$0x2D, %ah
	jne	9f
	pushw	%ax
	pushw	%cx
	pushw	%dx
	pushw	%si
	pushw	%di
	pushw	%es
	pushw	%ds
	pushw	%cs
	popw	%es
	pushw	%cs
	popw	%ds
	cld
	movw	$hook_line, %di
	movw	$('S' | ' ' << 8), %ax
	stosw
	call	put_time
	movb	$'\n', %al
	stosb
	movw	$hook_line, %si
	call	send
	popw	%ds
	popw	%es
	popw	%di
	popw	%si
	popw	%dx
	popw	%cx
	popw	%ax
9:	ljmpw	*%cs:old21

// Sends SI .. DI on COM2, each byte once the transmitter holds none.
send:
	movw	%di, %cx
	subw	%si, %cx
1:	movw	$COM2 + 5, %dx
2:	inb	%dx, %al
	testb	$0x20, %al
	jz	2b
	lodsb
	movw	$COM2, %dx
	outb	%al, %dx
	loop	1b
	ret

// The time of day in CH, CL, DH, DL (as AH=2Ch gives it, AH=2Dh takes it) as "HH:MM:SS.hh" at DI.
put_time:
	pushw	%dx
	movb	%ch, %al
	call	put2
	movb	$':', %al
	stosb
	movb	%cl, %al
	call	put2
	movb	$':', %al
	stosb
	popw	%dx
	pushw	%dx
	movb	%dh, %al
	call	put2
	movb	$'.', %al
	stosb
	popw	%dx
	movb	%dl, %al
	call	put2
	ret

// AL (0 to 99) as two decimal digits at DI.
put2:
	aam
	addw	$0x3030, %ax
	xchgb	%al, %ah
	stosw
	ret
resident_end:

begin:
	cld
	movw	$0x81, %si
1:	lodsb
	cmpb	$' ', %al
	je	1b
	cmpb	$'\t', %al
	je	1b
	andb	$0xDF, %al
	cmpb	$'X', %al
	je	quit
	cmpb	$'T', %al
	je	clock
	cmpb	$'W', %al
	je	watch
	cmpb	$'M', %al
	je	blocks
	cmpb	$'C', %al
	je	case_map
	cmpb	$'E', %al
	je	chain
	cmpb	$'H', %al
	je	stay
	movw	$usage, %dx
	movb	$0x09, %ah
	int	$0x21
fail:
	movw	$0x4C01, %ax
	int	$0x21

quit:
	xorb	%al, %al
	outb	%al, $DEBUG_EXIT
	jmp	fail

clock:
	call	uart_init
	movw	$line, %di
	movw	$('T' | ' ' << 8), %ax
	stosw
	call	put_date_time
	movw	$0x0A0D, %ax
	stosw
	movw	$line + 2, %dx
	call	write_out
	call	send_line
	jmp	done

watch:
	call	uart_init
	call	parse_number
	movw	%bx, count
	testw	%bx, %bx
	jz	done
1:	movw	$BIOS_DATA, %ax
	movw	%ax, %es
	movw	%es:TICKS, %bx
2:	cmpw	%es:TICKS, %bx
	je	2b
	pushw	%ds
	popw	%es
	movw	$line, %di
	movw	$('W' | ' ' << 8), %ax
	stosw
	call	put_date_time
	movb	$'\n', %al
	stosb
	call	send_line
	decw	count
	jnz	1b
	jmp	done

blocks:
	movw	$0x5802, %ax
	int	$0x21
	movb	%al, link_state
	movw	$0x5803, %ax
	movw	$1, %bx
	int	$0x21	// refused without upper memory: the walk then ends at the conventional chain's end
	movb	$0x52, %ah
	int	$0x21
	movw	%es:-2(%bx), %ax
	pushw	%ds
	popw	%es
	movw	%ax, block
	movw	$MAX_BLOCKS, count
3:	movw	block, %ax
	movw	%ax, %fs
	movw	$line, %di
	call	put_hex4
	movb	$' ', %al
	stosb
	movb	%fs:0, %al
	stosb
	movb	$' ', %al
	stosb
	movw	%fs:1, %ax
	call	put_hex4
	movb	$' ', %al
	stosb
	movw	%fs:3, %ax
	call	put_hex4
	movb	$' ', %al
	stosb
	movw	$8, %bx
4:	movb	%fs:(%bx), %al
	testb	%al, %al
	jz	6f
	cmpb	$' ', %al
	jb	5f
	cmpb	$0x7E, %al
	jbe	7f
5:	movb	$'.', %al
7:	movb	%al, (%di)
	incw	%di
	incw	%bx
	cmpw	$16, %bx
	jb	4b
6:	movw	$0x0A0D, %ax
	movw	%ax, (%di)
	addw	$2, %di
	movb	%fs:0, %al
	pushw	%ax
	movw	%fs:3, %ax
	incw	%ax
	addw	%ax, block
	movw	$line, %dx
	call	write_out
	popw	%ax
	cmpb	$'M', %al
	jne	8f
	decw	count
	jnz	3b
8:	movw	$0x5803, %ax
	movzbw	link_state, %bx
	int	$0x21
	jmp	done

case_map:
	movw	$0x3800, %ax
	movw	$country, %dx
	int	$0x21
	jc	fail
	movw	$line, %di
	movb	$0x80, %bl
1:	pushw	%bx
	pushw	%di
	movb	%bl, %al
	lcallw	*country + 0x12
	popw	%di
	popw	%bx
	cmpb	%al, %bl
	je	2f
	pushw	%ax
	movb	%bl, %al
	call	put_hex2
	movb	$'>', %al
	stosb
	popw	%ax
	call	put_hex2
	movb	$' ', %al
	stosb
2:	incb	%bl
	jnz	1b
	movw	$0x0A0D, %ax
	stosw
	movw	$line, %dx
	call	write_out
done:
	movw	$0x4C00, %ax
	int	$0x21

stay:
	call	uart_init
	movw	$0x3521, %ax
	int	$0x21
	movw	%bx, old21
	movw	%es, old21 + 2
	movw	$0x2521, %ax
	movw	$hook, %dx
	int	$0x21
	movw	$resident_end + 15, %dx	// paragraphs from the PSP on
	shrw	$4, %dx
	movw	$0x3100, %ax
	int	$0x21

chain:
1:	lodsb
	cmpb	$' ', %al
	je	1b
	leaw	-1(%si), %dx
2:	cmpb	$' ', %al
	jbe	3f
	lodsb
	jmp	2b
3:	movb	$0, -1(%si)
	movw	$0x3D00, %ax
	int	$0x21
	jc	chain_failed
	movw	%ax, %bx
	movb	$0x3F, %ah
	movw	$CHAIN_SIZE, %cx
	movw	$records, %dx
	int	$0x21
	jc	chain_failed
	movw	%ax, %si
	movb	$0, records(%si)	// a list cut short ends there
	movb	$0x3E, %ah
	int	$0x21
	movb	$0x4A, %ah	// the children go above this segment
	movw	$0x1000, %bx
	int	$0x21
	jc	chain_failed
	movw	$records, %si
next_record:
	cmpb	$0, (%si)
	je	chain_done
	movw	%si, program
1:	lodsb
	testb	%al, %al
	jnz	1b
	lodsb
	movb	%al, tail
	movzbw	%al, %cx
	movw	$tail + 1, %di
	rep movsb
	movb	$'\r', (%di)
	movw	%si, cursor
	movw	%cs, exec_block + 4
	movw	%cs, exec_block + 8
	movw	%cs, exec_block + 12
	movw	%sp, saved_sp
	movw	program, %dx
	movw	$exec_block, %bx
	movw	$0x4B00, %ax
	int	$0x21
	// DOS keeps only CS:IP across EXEC for certain.
	cli
	movw	%cs, %ax
	movw	%ax, %ss
	movw	%cs:saved_sp, %sp
	sti
	movw	%ax, %ds
	movw	%ax, %es
	cld
	jc	chain_failed
	movw	cursor, %si
	jmp	next_record
chain_done:
	movb	$0x4D, %ah
	int	$0x21
	movb	$0x4C, %ah
	int	$0x21
chain_failed:
	movw	$not_run, %dx
	movb	$0x09, %ah
	int	$0x21
	movw	$0x4CFF, %ax
	int	$0x21

// Writes line .. DI (from DX) to standard output.
write_out:
	movw	%di, %cx
	subw	%dx, %cx
	movw	$1, %bx
	movb	$0x40, %ah
	int	$0x21
	ret

// COM2 at 115200 bps, 8 data bits, no parity, FIFOs on, DTR and RTS up.
uart_init:
	movw	$COM2 + 3, %dx
	movb	$0x80, %al
	outb	%al, %dx
	movw	$COM2, %dx
	movb	$1, %al
	outb	%al, %dx
	incw	%dx
	xorb	%al, %al
	outb	%al, %dx
	movw	$COM2 + 3, %dx
	movb	$0x03, %al
	outb	%al, %dx
	movw	$COM2 + 2, %dx
	movb	$0x07, %al
	outb	%al, %dx
	movw	$COM2 + 4, %dx
	movb	$0x03, %al
	outb	%al, %dx
	ret

send_line:
	movw	$line, %si
	jmp	send

// "YYYY-MM-DD HH:MM:SS.hh" at DI; the time read last, as close to the moment as it can be.
put_date_time:
	movb	$0x2A, %ah
	int	$0x21
	pushw	%dx
	movw	%cx, %ax
	movb	$100, %bl
	divb	%bl
	pushw	%ax
	call	put2
	popw	%ax
	movb	%ah, %al
	call	put2
	movb	$'-', %al
	stosb
	popw	%dx
	pushw	%dx
	movb	%dh, %al
	call	put2
	movb	$'-', %al
	stosb
	popw	%dx
	movb	%dl, %al
	call	put2
	movb	$' ', %al
	stosb
	movb	$0x2C, %ah
	int	$0x21
	jmp	put_time

put_hex4:
	pushw	%ax
	movb	%ah, %al
	call	put_hex2
	popw	%ax
put_hex2:
	pushw	%ax
	shrb	$4, %al
	call	hex_digit
	popw	%ax
	andb	$0x0F, %al
hex_digit:
	addb	$'0', %al
	cmpb	$'9', %al
	jbe	1f
	addb	$7, %al
1:	stosb
	ret

// The decimal number after blanks at SI, in BX (0 when there is none).
parse_number:
	xorw	%bx, %bx
1:	lodsb
	cmpb	$' ', %al
	je	1b
2:	subb	$'0', %al
	cmpb	$9, %al
	ja	3f
	cbw
	pushw	%ax
	movw	%bx, %ax
	movw	$10, %cx
	mulw	%cx
	movw	%ax, %bx
	popw	%ax
	addw	%ax, %bx
	lodsb
	jmp	2b
3:	ret

	.section .rodata
usage:	.ascii	"QRIG X | T | W ticks | M | C | H | E file\r\n$"
not_run:	.ascii	"QRIG: a program of the list could not be run\r\n$"

	.section .data
	.p2align 1
exec_block:	.word	0, tail, 0, 0x5C, 0, 0x6C, 0	// the environment inherited; segments set at run time

	.section .bss
	.p2align 1
count:		.space	2
block:		.space	2
link_state:	.space	1
	.p2align 1
country:	.space	64
line:		.space	128 * 6 + 4
program:	.space	2
cursor:		.space	2
saved_sp:	.space	2
tail:		.space	128
records:	.space	CHAIN_SIZE + 1
