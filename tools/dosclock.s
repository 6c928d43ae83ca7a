# DOSCLOCK.COM: prints the DOS date and time (AH=2Ah, AH=2Ch) as "YYYY-MM-DD HH:MM:SS.hh", for tools/demo
# to show a DOS workstation's clock before and after a run. Assembled by the demo:
# as --32 -o dosclock.o dosclock.s && ld -m elf_i386 -Ttext=0x100 --oformat=binary -o DOSCLOCK.COM dosclock.o
        .code16
        .text
        .globl  _start
_start:
        cld
        mov     $text, %di
        mov     $0x2a, %ah              # CX = year, DH = month, DL = day
        int     $0x21
        mov     %cx, %ax
        mov     $100, %bl
        div     %bl                     # AL = century, AH = year within it
        mov     %ah, %bh
        call    put2
        mov     %bh, %al
        call    put2
        mov     $'-', %al
        stosb
        mov     %dh, %al
        call    put2
        mov     $'-', %al
        stosb
        mov     %dl, %al
        call    put2
        mov     $' ', %al
        stosb
        mov     $0x2c, %ah              # CH = hours, CL = minutes, DH = seconds, DL = hundredths
        int     $0x21
        mov     %ch, %al
        call    put2
        mov     $':', %al
        stosb
        mov     %cl, %al
        call    put2
        mov     $':', %al
        stosb
        mov     %dh, %al
        call    put2
        mov     $'.', %al
        stosb
        mov     %dl, %al
        call    put2
        mov     $0x0a0d, %ax            # CR LF
        stosw
        mov     $'$', %al
        stosb
        mov     $text, %dx
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4c00, %ax
        int     $0x21

# AL (0 to 99) as two decimal digits at ES:DI.
put2:
        aam                             # AH = tens, AL = ones
        xchg    %al, %ah
        add     $0x3030, %ax
        stosw
        ret

text:   .space  32
