; QRPROBE.COM: raises the redirector services with requests that a redirector must refuse before it sends
; anything, and one good workstation-information request, and writes one line per request to standard
; output: its number, the carry flag and AX in decimal ("3 1 487"). After the good request the line also
; holds DX and the computer name the block points to.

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
        int     21h
        push    cs
        pop     ds
        mov     [result_dx], dx
        pop     si
        pushf
        mov     [result_ax], ax
        pop     ax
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
        mov     dx, crlf
        mov     cx, 2
        call    write
        add     si, kCaseSize
        jmp     .next
.end:
        mov     ax, 4C00h
        int     21h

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
blank           db ' '
crlf            db 13, 10
digits          times 5 db 0
name_copy       times 32 db 0
reply           times 21 db 0
block           times 364 db 0
