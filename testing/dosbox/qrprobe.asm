; QRPROBE.COM: raises the redirector services with requests that a redirector must refuse before it sends
; anything, and one good workstation-information request, and writes one line per request to standard
; output: its number, the carry flag and AX in decimal ("3 1 487"). After the good request the line also
; holds DX and the computer name the block points to. Each request is raised with the direction flag and
; the interrupt flag set and a mark in the high half of every 32-bit register, as any program may; a line
; ends in " lost DF", " lost IF" or " lost high halves" when the redirector did not give them back.

cpu 386
bits 16
org 100h

        ; Every segment word marked OWN becomes this program's segment.
        mov     si, cases
.own:
        cmp     word [si], OWN
        jne     .not_own
        mov     [si], cs
.not_own:
        add     si, 2
        cmp     si, cases_end
        jb      .own
        mov     si, params_good
.own_params:
        cmp     word [si], OWN
        jne     .not_own_params
        mov     [si], cs
.not_own_params:
        add     si, 2
        cmp     si, params_end
        jb      .own_params

        mov     si, cases
.next:
        cmp     word [si], 0
        je      .end
        push    si
        mov     bx, si                  ; the case: number, AX, BX, CX, DX, SI, DI, DS, ES
        mov     ax, [bx + 2]
        mov     cx, [bx + 6]
        mov     dx, [bx + 8]
        mov     si, [bx + 10]
        mov     di, [bx + 12]
        mov     es, [bx + 16]
        push    word [bx + 14]
        mov     bx, [bx + 4]
        pop     ds
        call    mark_high_halves
        sti
        std
        clc
        int     21h
        pushf
        call    count_high_halves       ; into BP
        popf
        pushf
        cld
        push    cs
        pop     ds
        mov     [result_dx], dx
        mov     [result_high], bp
        pop     dx
        pop     si
        mov     [result_ax], ax
        mov     [result_flags], dx
        mov     ax, dx
        and     ax, 1
        mov     [result_cf], ax
        mov     ax, [si]
        call    print_number
        call    print_blank
        mov     ax, [result_cf]
        call    print_number
        call    print_blank
        mov     ax, [result_ax]
        call    print_number
        cmp     word [si], kGoodCase
        jne     .line_end
        call    print_blank
        mov     ax, [result_dx]
        call    print_number
        call    print_blank
        les     di, [block + 10]
        call    print_far_string
.line_end:
        test    word [result_flags], kDirectionFlag
        jnz     .df_kept
        mov     dx, lost_df
        mov     cx, lost_df_end - lost_df
        call    write
.df_kept:
        test    word [result_flags], kInterruptFlag
        jnz     .if_kept
        mov     dx, lost_if
        mov     cx, lost_if_end - lost_if
        call    write
.if_kept:
        cmp     word [result_high], 7
        je      .high_kept
        mov     dx, lost_high
        mov     cx, lost_high_end - lost_high
        call    write
.high_kept:
        mov     dx, crlf
        mov     cx, 2
        call    write
        add     si, kCaseSize
        jmp     .next
.end:
        mov     ax, 4C00h
        int     21h

; Puts kHighMark into the high half of EAX, EBX, ECX, EDX, ESI, EDI and EBP, leaving the low halves.
mark_high_halves:
%macro MARK 1
        ror     e%1, 16
        mov     %1, kHighMark
        ror     e%1, 16
%endmacro
        MARK    ax
        MARK    bx
        MARK    cx
        MARK    dx
        MARK    si
        MARK    di
        MARK    bp
        ret

; BP = how many of those seven high halves still hold kHighMark; the low halves and the flags are kept.
count_high_halves:
%macro COUNT 1
        ror     e%1, 16
        cmp     %1, kHighMark
        jne     %%lost
        inc     word [cs:high_kept]
%%lost:
        ror     e%1, 16
%endmacro
        mov     word [cs:high_kept], 0
        pushf
        COUNT   ax
        COUNT   bx
        COUNT   cx
        COUNT   dx
        COUNT   si
        COUNT   di
        COUNT   bp
        popf
        mov     bp, [cs:high_kept]
        ret

; AX in decimal.
print_number:
        push    si
        mov     di, digits + 5
        call    decimal_digits
        mov     dx, di
        mov     cx, digits + 5
        sub     cx, di
        call    write
        pop     si
        ret

%include "decimal.inc"

print_blank:
        mov     dx, blank
        mov     cx, 1
        jmp     write

; The NUL-terminated string at ES:DI, at most 32 characters.
print_far_string:
        push    si
        mov     si, name_copy
        xor     cx, cx
.copy:
        mov     al, [es:di]
        test    al, al
        jz      .print
        mov     [si], al
        inc     si
        inc     di
        inc     cx
        cmp     cx, 32
        jb      .copy
.print:
        mov     dx, name_copy
        call    write
        pop     si
        ret

; CX bytes at DS:DX to standard output.
write:
        mov     bx, 1
        mov     ah, 40h
        int     21h
        ret

kCaseSize       equ 18
kGoodCase       equ 4
kHighMark       equ 0A55Ah
kDirectionFlag  equ 400h
kInterruptFlag  equ 200h
; number, AX, BX, CX, DX, SI, DI, DS, ES (0FFFFh in DS or ES: this program's segment, filled at start)
OWN             equ 0FFFFh
                align 2
cases:
        ; Workstation information.
        dw 1, 5F44h, 1, 364, 0, 0, block, OWN, OWN             ; level 1
        dw 2, 5F44h, 0, 363, 0, 0, block, OWN, OWN             ; a buffer one byte short
        dw 3, 5F44h, 0, 364, 0, 0, 0, OWN, 0                   ; into segment 0
        dw 4, 5F44h, 0, 364, 0, 0, block, OWN, OWN             ; good
        dw 5, 5F44h, 0, 364, 0, 0, 0FF00h, OWN, OWN            ; would run past the segment's end
        ; Remote API.
        dw 10, 5F3Fh, params_good + 6, 90, 0, rl, ddbb, OWN, OWN     ; API 90
        dw 11, 5F3Fh, params_good + 6, 91, rl, rl, ddbb, OWN, OWN    ; an auxiliary descriptor
        dw 12, 5F3Fh, params_good + 6, 91, 0, rl_lower, ddbb, OWN, OWN ; "rl"
        dw 13, 5F3Fh, params_good + 6, 91, 0, rl, ddbb_short, OWN, OWN ; data descriptor one letter short
        dw 14, 5F3Fh, params_good + 6, 91, 0, endless, ddbb, OWN, OWN  ; a descriptor without its end
        dw 15, 5F3Fh, 4, 91, 0, rl, ddbb, OWN, OWN                   ; the block would start below 0
        dw 16, 5F3Fh, params_one_slash + 6, 91, 0, rl, ddbb, OWN, OWN  ; "\X"
        dw 17, 5F3Fh, params_no_name + 6, 91, 0, rl, ddbb, OWN, OWN    ; "\\\SHARE": no computer name
        dw 18, 5F3Fh, params_separators + 6, 91, 0, rl, ddbb, OWN, OWN ; "\\" alone
        dw 19, 5F3Fh, params_short + 6, 91, 0, rl, ddbb, OWN, OWN      ; L = 20
        dw 20, 5F3Fh, params_null_reply + 6, 91, 0, rl, ddbb, OWN, OWN ; r = 0:0
        dw 21, 5F3Fh, params_wrapping_reply + 6, 91, 0, rl, ddbb, OWN, OWN ; r = FFF0h in our segment
        dw 22, 5F3Fh, params_null_name + 6, 91, 0, rl, ddbb, OWN, OWN  ; the name pointer 0:0
        ; The private installation check.
        dw 30, 5F51h, 5152h, 0, 0, 0, 0, OWN, OWN
        dw 0
cases_end:

rl              db 'rL', 0
rl_lower        db 'rl', 0
ddbb            db 'DDBBBBWWBBWB', 0
ddbb_short      db 'DDBBBBWWBBW', 0
endless         times 300 db 'r'
                db 0
good_name       db '\\TIMESRV', 0
one_slash       db '\X', 0
no_name         db '\\\SHARE', 0
separators      db '\\', 0
; The parameter blocks: L, r (offset, segment), the name (offset, segment).
                align 2
params_good     dw 21, reply, OWN, good_name, OWN
params_one_slash dw 21, reply, OWN, one_slash, OWN
params_no_name  dw 21, reply, OWN, no_name, OWN
params_separators dw 21, reply, OWN, separators, OWN
params_short    dw 20, reply, OWN, good_name, OWN
params_null_reply dw 21, 0, 0, good_name, OWN
params_wrapping_reply dw 21, 0FFF0h, OWN, good_name, OWN
params_null_name dw 21, reply, OWN, 0, 0
params_end:

result_ax       dw 0
result_cf       dw 0
result_dx       dw 0
result_flags    dw 0
result_high     dw 0
high_kept       dw 0
lost_df         db ' lost DF'
lost_df_end:
lost_if         db ' lost IF'
lost_if_end:
lost_high       db ' lost high halves'
lost_high_end:
blank           db ' '
crlf            db 13, 10
digits          times 5 db 0
name_copy       times 32 db 0
reply           times 21 db 0
block           times 364 db 0
