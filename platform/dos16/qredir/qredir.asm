; QREDIR.COM: a resident DOS network redirector that answers the workstation-information service
; (AX=5F44h) itself and carries the remote time-of-day request (AX=5F3Fh, API 91) over a serial line to
; queldra-gateway on another machine. Every other INT 21h call goes on to the handler before it.
;
;   QREDIR [/N:name] [/C:1|2] [/B:baud] [/T:ms]     load it
;   QREDIR /U                                       unload it
;
; The UART is polled with interrupts left as they are; the wait for an answer is counted in BIOS timer
; ticks, so it ends even when nothing is connected. The resident part never calls DOS.

cpu 386
bits 16
org 100h

%include "qredir_numbers.inc"

; The private installation check: AX=kCheckFunction, BX=kCheckMagic; a loaded copy answers carry clear,
; AX=0, BX=NOT kCheckMagic and ES=its segment.
kCheckFunction          equ 5F51h
kCheckMagic             equ 5152h

kCom1                   equ 3F8h
kCom2                   equ 2F8h
kUartData               equ 0           ; receive and transmit register; divisor low byte with DLAB
kUartDivisorHigh        equ 1
kUartLineControl        equ 3
kUartModemControl       equ 4
kUartLineStatus         equ 5
kLineDlab               equ 80h
kLine8N1                equ 03h
kModemDtrRts            equ 03h
kStatusDataReady        equ 01h
kStatusTransmitEmpty    equ 20h
kDrainLimit             equ 64          ; stale bytes read away before a request; an absent UART reads FFh

kBiosSegment            equ 40h
kBiosTicks              equ 6Ch

kDefaultBaud            equ 9600
kDefaultTimeoutMs       equ 3000
; The gateway may take the whole budget, then wait up to a second for the server's whole second, then
; the line carries the reply.
kMarginMs               equ 1500
kMaxTimeoutMs           equ 600000

kExitUsage              equ 1
kExitLoaded             equ 2
kExitNotLoaded          equ 3
kExitHooked             equ 4
kExitNeeds386           equ 5

start:
        jmp     install

; ---------------------------------------------------------------------------------------------------
; Resident part. It is moved down over the PSP's file control blocks and command tail, which DOS no
; longer needs once the program is resident, to PSP:005Ch; its labels are addresses there.
; ---------------------------------------------------------------------------------------------------

section .resident follows=.text vstart=5Ch

resident_base:
old_int21       dd 0
uart            dw kCom1
divisor         dw kUartClock / kDefaultBaud
limit_ticks     dw 0
sequence        db 0
computer_name   db 'WKSTA'
                times kWorkstationNameFieldSize - ($ - computer_name) db 0
param_descriptor db kTimeOfDayParamDescriptor, 0
data_descriptor  db kTimeOfDayDataDescriptor, 0
reply_length    dw 0                    ; the caller's L
reply_to        dd 0                    ; the caller's r
abort_sp        dw 0                    ; the stack of transact's caller, for a wait that runs out
crc             dw 0
last_tick       dw 0
elapsed_ticks   dw 0
rx_sequence     db 0
rx_length       db 0
rx_payload      times kReplyTimeSize db 0

int21:
        cmp     ax, kRedirectorWorkstationInfo
        je      .workstation
        cmp     ax, kRedirectorRemoteApi
        je      .remote
        cmp     ax, kCheckFunction
        jne     .chain
        cmp     bx, kCheckMagic
        jne     .chain
        not     bx
        push    cs
        pop     es
        xor     ax, ax
        push    bp
        mov     bp, sp
        and     byte [bp + 6], 0FEh     ; carry clear in the caller's flags
        pop     bp
        iret
.chain:
        jmp     far [cs:old_int21]
.workstation:
        mov     dx, kWorkstationInfoSize  ; DX = the size of the block, whatever the outcome
        push    word workstation_info
        jmp     short serve
.remote:
        push    word remote_api

; Runs the body whose address is on the stack with the caller's registers, and returns its AX: 0 with
; carry clear, or an error number with carry set. Every other register comes back as it was, the high
; halves of the 32-bit ones too (the bodies use only the low halves), and so do the caller's other flags
; (the return goes through IRET with only the carry of the flags image changed).
serve:
        sti                             ; the BIOS must go on counting ticks while we wait
        cld
        pusha
        push    ds
        push    es
        push    fs
        push    gs
        mov     bp, sp
        call    [bp + 24]               ; the body; BP stays the frame pointer
        mov     [bp + 22], ax           ; the caller's AX in the pusha frame
        and     byte [bp + 30], 0FEh    ; the caller's flags image
        neg     ax                      ; carry set for an error number
        adc     byte [bp + 30], 0
        pop     gs
        pop     fs
        pop     es
        pop     ds
        popa
        add     sp, 2                   ; the body's address
        iret

; AX=5F44h: level 0 into ES:DI, CX bytes.
workstation_info:
        mov     ax, kRedirectorBadLevel
        cmp     bx, kWorkstationInfoLevel
        jne     .done
        mov     ax, kErrorBufferTooSmall
        cmp     cx, kWorkstationInfoSize
        jb      .done
        mov     ax, kRedirectorBadAddress
        mov     cx, es
        jcxz    .done                   ; segment 0 holds the interrupt vectors, never a caller's block
        cmp     di, 10000h - kWorkstationInfoSize
        ja      .done
        mov     bx, di
        mov     cx, kWorkstationInfoSize / 2
        xor     ax, ax
        rep     stosw
        lea     di, [bx + kWorkstationNameField]
        mov     [es:bx + kWorkstationNamePointer], di
        mov     [es:bx + kWorkstationNamePointer + 2], es
        push    cs
        pop     ds
        mov     si, computer_name
        mov     cl, kWorkstationNameFieldSize
        rep     movsb
.done:
        ret

; AX=5F3Fh: CX the API number, ES:BX the server-name pointer with L and r below it, DS:SI, DS:DI and
; DS:DX the descriptors. The checks and their order are those of the stand-in redirector.
remote_api:
        mov     ax, kRedirectorUnknownApi
        cmp     cx, kTimeOfDayApiNumber
        jne     .done
        mov     ax, kRedirectorBadAddress
        call    string_length
        jc      .done
        xchg    si, di
        call    string_length
        xchg    si, di
        jc      .done
        mov     ax, kErrorInvalidParameter
        test    dx, dx
        jnz     .done
        mov     bx, param_descriptor
        call    same_string
        jne     .done
        mov     si, di
        mov     bx, data_descriptor
        call    same_string
        jne     .done

        ; The block: L at BX-6, r at BX-4, the name pointer at BX, all inside ES.
        mov     ax, kRedirectorBadAddress
        mov     bx, [bp + 16]           ; the caller's BX
        mov     cx, es
        test    cx, cx
        jz      .done
        cmp     bx, 6
        jb      .done
        cmp     bx, 10000h - 4
        ja      .done
        mov     cx, [es:bx - 6]
        mov     [cs:reply_length], cx
        mov     cx, [es:bx - 4]
        mov     [cs:reply_to], cx
        mov     cx, [es:bx - 2]
        mov     [cs:reply_to + 2], cx
        lds     si, [es:bx]
        call    string_length
        jc      .done

        ; Two separators, then a computer name up to the next separator or the end.
        mov     ax, kErrorInvalidComputerName
        cmp     cx, 3
        jb      .done
        mov     dl, [si]
        call    is_separator
        jne     .done
        mov     dl, [si + 1]
        call    is_separator
        jne     .done
        add     si, 2
        xor     cx, cx
.name:
        mov     bx, si
        add     bx, cx
        mov     dl, [bx]
        test    dl, dl
        jz      .named
        call    is_separator
        je      .named
        inc     cx
        jmp     .name
.named:
        test    cx, cx
        jz      .done

        mov     ax, kErrorBufferTooSmall
        cmp     word [cs:reply_length], kTimeOfDayInfoSize
        jb      .done
        mov     ax, kRedirectorBadAddress
        cmp     word [cs:reply_to + 2], 0
        je      .done
        cmp     word [cs:reply_to], 10000h - kTimeOfDayInfoSize
        ja      .done

        call    transact
        test    ax, ax
        jnz     .done
        les     di, [reply_to]          ; transact left DS = CS
        mov     si, rx_payload + kReplyErrorSize
        mov     cx, kTimeOfDayInfoSize
        rep     movsb
.done:
        ret

; DS:SI: carry set unless it is a string that ends within 255 characters inside its segment (and the
; segment is not 0); otherwise CX = its length.
string_length:
        push    ax
        push    si
        xor     cx, cx
        mov     ax, ds
        test    ax, ax
        jz      .bad
.scan:
        lodsb
        test    al, al
        jz      .good
        inc     cx
        cmp     cx, 256
        jae     .bad
        test    si, si                  ; past offset FFFFh
        jnz     .scan
.bad:
        stc
.good:
        pop     si                      ; carry clear from the test
        pop     ax
        ret

; ZF set when the string at DS:SI equals the one at CS:BX.
same_string:
        push    ax
.compare:
        mov     al, [si]
        cmp     al, [cs:bx]
        jne     .done
        inc     si
        inc     bx
        test    al, al
        jnz     .compare
.done:
        pop     ax
        ret

; ZF set when DL is a backslash or a slash.
is_separator:
        cmp     dl, '\'
        je      .done
        cmp     dl, '/'
.done:
        ret

; Sends the request for the computer name at DS:SI, CX bytes, and waits for the answer. Returns AX = 0
; with the time in rx_payload, or an error number: the gateway's, or kTransportNoAnswer when no good
; answer came in time. Returns with DS = CS.
transact:
        mov     [cs:abort_sp], sp       ; a wait that runs out returns from here
        push    ds
        pop     fs                      ; the name
        push    cs
        pop     ds
        mov     ax, kBiosSegment
        mov     es, ax
        inc     byte [sequence]
        mov     dx, [uart]
        add     dx, kUartLineControl
        mov     al, kLineDlab
        out     dx, al
        sub     dx, kUartLineControl - kUartData
        mov     ax, [divisor]
        out     dx, al
        inc     dx                      ; kUartDivisorHigh
        mov     al, ah
        out     dx, al
        add     dx, kUartLineControl - kUartDivisorHigh
        mov     al, kLine8N1
        out     dx, al
        inc     dx                      ; kUartModemControl
        in      al, dx
        or      al, kModemDtrRts
        out     dx, al

        ; What arrived since the last request is a late answer to it: away with it.
        mov     bx, kDrainLimit
.drain:
        call    line_status
        test    al, kStatusDataReady
        jz      .drained
        call    read_data
        dec     bx
        jnz     .drain
.drained:
        mov     ax, [es:kBiosTicks]
        mov     [last_tick], ax
        mov     word [elapsed_ticks], 0

        mov     al, kFrameStart
        call    send_byte
        mov     word [crc], kCrcInitial
        mov     al, kKindRequest
        call    send_counted
        mov     al, [sequence]
        call    send_counted
        mov     al, cl
        add     al, kRequestNameOffset
        call    send_counted
        mov     al, [divisor]
        call    send_counted
        mov     al, [divisor + 1]
        call    send_counted
.send_name:
        fs lodsb
        call    send_counted
        loop    .send_name
        mov     ax, [crc]
        push    ax
        call    send_byte
        pop     ax
        mov     al, ah
        call    send_byte

; Waits for a reply frame to this request; anything else, damaged or not, is passed over.
.hunt:
        call    receive_byte
.maybe_start:
        cmp     al, kFrameStart
        jne     .hunt
        mov     word [crc], kCrcInitial
        call    receive_byte
        cmp     al, kFrameStart         ; a stray start byte just before the real one
        je      .maybe_start
        cmp     al, kKindReply
        jne     .hunt
        call    crc_update
        call    receive_counted
        mov     [rx_sequence], al
        call    receive_counted
        mov     [rx_length], al
        cmp     al, kReplyTimeSize
        ja      .hunt
        movzx   cx, al
        mov     di, rx_payload
        jcxz    .check
.payload:
        call    receive_counted
        mov     [di], al
        inc     di
        loop    .payload
.check:
        call    receive_byte
        mov     ah, al
        call    receive_byte
        xchg    al, ah
        cmp     ax, [crc]
        jne     .hunt
        mov     al, [rx_sequence]
        cmp     al, [sequence]
        jne     .hunt
        ; An error number alone, or 0 and the time.
        mov     ax, [rx_payload]
        cmp     byte [rx_length], kReplyErrorSize
        je      .error_reply
        cmp     byte [rx_length], kReplyTimeSize
        jne     .hunt
        test    ax, ax
        jnz     .hunt
        ret
.error_reply:
        test    ax, ax
        jz      .hunt
        ret

; Ends the transaction with kTransportNoAnswer when the time is up. ES = the BIOS data segment.
; Counting each change of the tick word rather than subtracting keeps midnight, when the BIOS starts the
; count again, from ending the wait early.
check_time:
        push    ax
        mov     ax, [es:kBiosTicks]
        cmp     ax, [last_tick]
        je      .same
        mov     [last_tick], ax
        inc     word [elapsed_ticks]
.same:
        mov     ax, [elapsed_ticks]
        cmp     ax, [limit_ticks]
        pop     ax
        jae     .up
        ret
.up:
        mov     sp, [abort_sp]
        mov     ax, kTransportNoAnswer
        ret

line_status:
        mov     dx, [uart]
        add     dx, kUartLineStatus
        in      al, dx
        ret

read_data:
        mov     dx, [uart]
        in      al, dx
        ret

; AL to the line, counted into the CRC (send_counted) or not.
send_counted:
        call    crc_update
send_byte:
        push    ax
.wait:
        call    check_time
        call    line_status
        test    al, kStatusTransmitEmpty
        jz      .wait
        pop     ax
        mov     dx, [uart]
        out     dx, al
        ret

; AL from the line, counted into the CRC (receive_counted) or not.
receive_counted:
        call    receive_byte
        jmp     crc_update
receive_byte:
        call    check_time
        call    line_status
        test    al, kStatusDataReady
        jz      receive_byte
        jmp     read_data

; The CRC-16 of the frame so far in [crc], updated with AL.
crc_update:
        push    bx
        push    cx
        mov     bx, [crc]
        xor     bh, al
        mov     cx, 8
.bit:
        shl     bx, 1
        jnc     .next
        xor     bx, kCrcPolynomial
.next:
        loop    .bit
        mov     [crc], bx
        pop     cx
        pop     bx
        ret

resident_end:

; Where the resident part lies until it is moved: the options are written there.
%define LOADED(label) (label - resident_base + section..resident.start)
kResidentBytes  equ resident_end - resident_base + 5Ch      ; from the start of the PSP
kResidentParagraphs equ (kResidentBytes + 15) / 16
; The goal: no more than 1 KiB resident, PSP included.
                times -(kResidentBytes > 1024) db 0

section .transient follows=.resident

; ---------------------------------------------------------------------------------------------------
; Transient part: the command line, the installation check, loading and unloading.
; ---------------------------------------------------------------------------------------------------

install:
        cld                             ; DOS does not promise it; the copy and the messages need it
        ; Anything older than a 386 cannot keep flag bits 12 to 15 as set (8086 sets them all, 286 clears
        ; them all in real mode).
        pushf
        pop     ax
        mov     cx, ax
        or      ax, 7000h
        push    ax
        popf
        pushf
        pop     ax
        push    cx
        popf
        test    ax, 7000h
        jz      .old_cpu
        and     ax, 0F000h
        cmp     ax, 0F000h
        jne     .cpu_ok
.old_cpu:
        mov     si, msg_needs_386
        mov     al, kExitNeeds386
        jmp     finish

.cpu_ok:
        call    parse_command_line
        jc      usage
        mov     ax, kCheckFunction
        mov     bx, kCheckMagic
        int     21h
        jc      .not_loaded
        test    ax, ax
        jnz     .not_loaded
        cmp     bx, ~kCheckMagic & 0FFFFh
        jne     .not_loaded
        ; ES = the loaded copy
        cmp     byte [unload], 0
        jne     unload_copy
        mov     si, msg_already_loaded
        mov     al, kExitLoaded
        jmp     finish
.not_loaded:
        cmp     byte [unload], 0
        je      load
        mov     si, msg_not_loaded
        mov     al, kExitNotLoaded
        jmp     finish

usage:
        mov     si, msg_usage
        mov     al, kExitUsage
        jmp     finish

; ES = the loaded copy's segment. It goes only while its handler is still the first one.
unload_copy:
        mov     [copy_segment], es
        mov     ax, 3521h
        int     21h
        mov     ax, es
        cmp     ax, [copy_segment]
        jne     .hooked
        cmp     bx, int21
        jne     .hooked
        push    ds
        lds     dx, [es:old_int21]
        mov     ax, 2521h
        int     21h
        pop     ds
        mov     es, [copy_segment]
        mov     ah, 49h                 ; its environment went when it was loaded
        int     21h
        mov     si, msg_unloaded
        xor     al, al
        jmp     finish
.hooked:
        mov     si, msg_hooked
        mov     al, kExitHooked
        jmp     finish

load:
        push    cs
        pop     es
        mov     si, section..resident.start
        mov     di, resident_base
        mov     cx, resident_end - resident_base
        rep     movsb
        mov     ax, 3521h
        int     21h
        mov     [old_int21], bx
        mov     [old_int21 + 2], es
        mov     dx, int21
        mov     ax, 2521h
        int     21h
        mov     es, [2Ch]               ; the environment is not needed resident
        mov     ah, 49h
        int     21h
        mov     word [2Ch], 0

        mov     si, msg_loaded_1
        call    print
        mov     al, [port_digit]
        call    print_char
        mov     si, msg_loaded_2
        call    print
        mov     si, computer_name
        call    print
        mov     si, msg_loaded_3
        call    print
        mov     ax, kResidentBytes
        call    print_number
        mov     si, msg_loaded_4
        call    print
        mov     dx, kResidentParagraphs
        mov     ax, 3100h
        int     21h

; Prints the message at SI and ends with the exit code in AL.
finish:
        push    ax
        call    print
        pop     ax
        mov     ah, 4Ch
        int     21h

; The options, each a slash, a letter and for most a colon and a value, separated by blanks. Carry set on
; anything else.
parse_command_line:
        mov     si, 81h
        movzx   cx, byte [80h]
        cmp     cx, 126
        jbe     .tail
        mov     cx, 126
.tail:
        mov     bx, si
        add     bx, cx
        mov     byte [bx], 0Dh          ; DOS ends the tail so; a stray length byte cannot take us further
.next:
        call    skip_blanks
        cmp     al, 0Dh
        je      .end
        cmp     al, '/'
        jne     .bad
        inc     si
        lodsb
        or      al, 20h                 ; lower case
        cmp     al, 'u'
        je      .unload
        mov     dh, al
        lodsb
        cmp     al, ':'
        jne     .bad
        cmp     dh, 'n'
        je      .name
        call    parse_number            ; EAX, carry set when no digits
        jc      .bad
        cmp     dh, 'c'
        je      .com
        cmp     dh, 'b'
        je      .baud
        cmp     dh, 't'
        je      .timeout
.bad:
        stc
        ret
.unload:
        mov     byte [unload], 1
        call    end_of_option
        jc      .bad
        jmp     .next
.com:
        cmp     eax, 1
        je      .com1
        cmp     eax, 2
        jne     .bad
        mov     word [LOADED(uart)], kCom2
        mov     byte [port_digit], '2'
        jmp     .option_done
.com1:
        mov     word [LOADED(uart)], kCom1
        mov     byte [port_digit], '1'
        jmp     .option_done
.baud:
        ; Only speeds the UART's clock divides exactly, into a divisor that fits its 16-bit latch.
        mov     ebx, eax
        test    ebx, ebx
        jz      .bad
        mov     eax, kUartClock
        xor     edx, edx
        div     ebx
        test    edx, edx
        jnz     .bad
        cmp     eax, 0FFFFh
        ja      .bad
        mov     [LOADED(divisor)], ax
        jmp     .option_done
.timeout:
        test    eax, eax
        jz      .bad
        cmp     eax, kMaxTimeoutMs
        ja      .bad
        mov     [timeout_ms], eax
        jmp     .option_done
.name:
        ; 1 to 15 characters without a separator; the field keeps its terminating NUL.
        mov     di, LOADED(computer_name)
        xor     cx, cx
.name_char:
        mov     al, [si]
        cmp     al, ' '
        je      .name_end
        cmp     al, 9
        je      .name_end
        cmp     al, 0Dh
        je      .name_end
        cmp     al, '\'                ; the resident part's code is not there yet
        je      .bad
        cmp     al, '/'
        je      .bad
        cmp     cx, kWorkstationNameFieldSize - 1
        jae     .bad
        mov     [di], al
        inc     di
        inc     si
        inc     cx
        jmp     .name_char
.name_end:
        test    cx, cx
        jz      .bad
        mov     byte [di], 0
        jmp     .next
.option_done:
        call    end_of_option
        jc      .bad
        jmp     .next
.end:
        ; The tick limit: (ms + margin) * 1193 / 65536 ticks is a hair short of 18.2065 a second, so
        ; two more cover the rounding and the tick already begun.
        mov     eax, [timeout_ms]
        add     eax, kMarginMs
        imul    eax, eax, 1193
        shr     eax, 16
        add     ax, 2
        mov     [LOADED(limit_ticks)], ax
        clc
        ret

; Carry clear when SI is at a blank or the end.
end_of_option:
        mov     al, [si]
        cmp     al, ' '
        je      .ok
        cmp     al, 9
        je      .ok
        cmp     al, 0Dh
        je      .ok
        stc
        ret
.ok:
        clc
        ret

; AL = the first character at SI that is not a blank; SI stays on it.
skip_blanks:
        mov     al, [si]
        cmp     al, ' '
        je      .skip
        cmp     al, 9
        jne     .done
.skip:
        inc     si
        jmp     skip_blanks
.done:
        ret

; A decimal number at SI into EAX, at most 9 digits; carry set when there is no digit or too many.
parse_number:
        push    ebx
        push    cx
        xor     eax, eax
        xor     cx, cx
.digit:
        movzx   ebx, byte [si]
        sub     bl, '0'
        cmp     bl, 9
        ja      .done
        cmp     cx, 9
        jae     .bad
        imul    eax, eax, 10
        add     eax, ebx
        inc     si
        inc     cx
        jmp     .digit
.done:
        test    cx, cx
        jz      .bad
        pop     cx
        pop     ebx
        clc
        ret
.bad:
        pop     cx
        pop     ebx
        stc
        ret

; Writes the NUL-terminated string at SI to standard output.
print:
        mov     dx, si
        xor     cx, cx
.length:
        lodsb
        test    al, al
        jz      .write
        inc     cx
        jmp     .length
.write:
        mov     bx, 1
        mov     ah, 40h
        int     21h
        ret

print_char:
        mov     [char_buffer], al
        mov     si, char_buffer
        jmp     print

; AX in decimal.
print_number:
        mov     di, number_buffer + 5
        call    decimal_digits
        mov     si, di
        jmp     print

%include "decimal.inc"

unload          db 0
port_digit      db '1'
timeout_ms      dd kDefaultTimeoutMs
copy_segment    dw 0
char_buffer     db 0, 0
number_buffer   db 0, 0, 0, 0, 0, 0

msg_usage       db 'usage: QREDIR [/N:name] [/C:1|2] [/B:baud] [/T:ms]   or   QREDIR /U', 13, 10
                db '  /N: the computer name, 1 to 15 characters without \ or / (default WKSTA)', 13, 10
                db '  /C: the serial port, COM1 (default) or COM2', 13, 10
                db '  /B: the line speed in bits per second (default 9600)', 13, 10
                db '  /T: the time budget of one request in ms, 1 to 600000 (default 3000)', 13, 10
                db '  /U: unload', 13, 10, 0
msg_needs_386   db 'QREDIR needs a 386 or later', 13, 10, 0
msg_already_loaded db 'QREDIR is already loaded', 13, 10, 0
msg_not_loaded  db 'QREDIR is not loaded', 13, 10, 0
msg_unloaded    db 'QREDIR unloaded', 13, 10, 0
msg_hooked      db 'QREDIR cannot be unloaded: another program has hooked INT 21h after it', 13, 10, 0
msg_loaded_1    db 'QREDIR loaded on COM', 0
msg_loaded_2    db ', computer name ', 0
msg_loaded_3    db ', ', 0
msg_loaded_4    db ' bytes resident', 13, 10, 0
