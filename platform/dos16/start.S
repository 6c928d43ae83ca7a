// Entry of a .COM program: DOS jumps here at CS:0100h with CS = DS = ES = SS = the PSP's segment.
// This part must run on any x86, so it keeps to 8086 instructions until the processor has been checked.
	.code16
	.section .text.start, "ax"
	.globl _start
_start:
	// The image, .bss and the stack must fit in the block DOS gave the program, whose end the PSP holds at
	// offset 2. SP says nothing: some DOSes start it at FFFEh whatever the block's size, so before anything
	// is pushed, even the refusal's interrupt, the stack is moved to the block's end.
	movw	%cs, %bx
	movw	2, %ax
	subw	%bx, %ax
	cmpw	$0x1000, %ax
	jae	.Lmemory_enough	// a whole segment
	movb	$4, %cl
	shlw	%cl, %ax
	cmpw	%ax, %sp
	jbe	1f
	movw	%ax, %sp
1:	cmpw	$__stack_floor, %ax
	jb	.Lno_memory
.Lmemory_enough:

	// FLAGS bits 12-15: always set on an 8086 or 80186, always clear on an 80286 in real mode, free on
	// an 80386.
	pushfw
	popw	%ax
	movw	%ax, %cx
	andw	$0x0FFF, %ax
	pushw	%ax
	popfw
	pushfw
	popw	%ax
	andw	$0xF000, %ax
	cmpw	$0xF000, %ax
	je	.Lno386
	movw	%cx, %ax
	orw	$0x7000, %ax
	pushw	%ax
	popfw
	pushfw
	popw	%ax
	pushw	%cx
	popfw
	testw	$0x7000, %ax
	jz	.Lno386

	cld
	movw	$__bss_start, %di
	movw	$__bss_size, %cx
	xorb	%al, %al
	rep stosb
	// The compiler's code addresses the stack through ESP.
	movzwl	%sp, %esp
	calll	Dos16Start

.Lno386:
	movw	$no386, %dx
	jmp	.Lrefuse
.Lno_memory:
	movw	$no_memory, %dx
.Lrefuse:
	movb	$0x09, %ah
	int	$0x21
	movw	$0x4C01, %ax
	int	$0x21

	.section .rodata.start, "a"
no386:
	.ascii	"This program needs an 80386 or later processor\r\n$"
no_memory:
	.ascii	"Not enough memory to run this program\r\n$"
	.section .note.GNU-stack,"",@progbits
