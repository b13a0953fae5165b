; SVCTEST.COM: makes the DOS calls the boot loader serves and writes what
; came back, one fact a line, for the test to read on COM1; then a call the
; loader does not serve.
bits 16
cpu 386
org 100h

    mov ah, 09h
    mov dx, hello
    int 21h
    mov ah, 02h
    mov dl, "!"
    int 21h
    call line_end

    ; The PSP and the start registers.
    mov si, psp_text
    call print
    mov ax, [0]
    call hex_word                       ; INT 20h: 20CD
    call space
    mov al, [80h]
    call hex_byte                       ; empty command tail: 00 0D
    mov al, [81h]
    call hex_byte
    call space
    mov ax, sp
    call hex_word                       ; FFFE, where a word 0 sends a RET to PSP:0
    call space
    mov ax, [0FFFEh]
    call hex_word
    call line_end
    mov si, env_text
    call print
    push ds
    mov ds, [2Ch]
    mov si, 3                           ; no variables: 0, then a count of 1
    mov cx, 40
.env:
    lodsb
    test al, al
    jz .env_done
    mov dl, al
    mov ah, 02h
    int 21h
    loop .env
.env_done:
    pop ds
    call line_end

    mov ah, 30h
    int 21h
    mov si, version_text
    call print
    call hex_word
    call line_end

    mov ax, 4400h
    xor bx, bx
    int 21h
    mov si, ioctl_text
    call report
    mov ax, dx
    call hex_word
    call line_end

    mov ah, 3Ch                         ; create
    xor cx, cx
    mov dx, file_name
    int 21h
    mov si, create_text
    call report
    call line_end

    mov ax, 3D01h                       ; open for writing
    mov dx, file_name
    int 21h
    mov si, open_text
    call report
    call line_end

    mov ah, 40h
    mov bx, 7
    mov cx, 1
    mov dx, hello
    int 21h
    mov si, write_text
    call report
    call line_end

    ; INT 60h's vector set and read back.
    mov ax, 2560h
    mov dx, 1234h
    int 21h
    mov ax, 3560h
    int 21h
    mov si, vector_text
    call print
    mov ax, es
    push cs
    pop es
    mov dx, cs
    cmp ax, dx
    jne .other_segment
    mov ax, bx
    call hex_word
    jmp .vector_done
.other_segment:
    mov si, wrong_text
    call print
.vector_done:
    call line_end

    ; A line from the console, in two reads: 3 bytes, then the rest.
    mov si, prompt_text
    call print
    mov ah, 3Fh
    xor bx, bx
    mov cx, 3
    mov dx, line
    int 21h
    mov [first_count], ax
    mov ah, 3Fh
    mov cx, 100
    mov dx, line
    add dx, [first_count]
    int 21h
    add ax, [first_count]
    mov si, line_text
    call print
    call hex_word
    call space
    mov cx, ax
    mov si, line
.line:
    lodsb
    call hex_byte
    loop .line
    call line_end

    ; Two key reads without echo: a cursor key gives 0, then its scan code.
    mov si, keys_text
    call print
    mov ah, 07h
    int 21h
    call hex_byte
    call space
    mov ah, 07h
    int 21h
    call hex_byte
    call line_end

    mov ah, 19h                         ; current drive: not served
    int 21h
    mov ax, 4C00h                       ; not reached
    int 21h

; report: the label at SI, then the carry and AX as the call left them.
report:
    pushf
    push ax
    call print
    pop ax
    popf
carry_and_ax:
    pushf
    push ax
    jc .carry
    mov si, no_carry_text
    jmp .put
.carry:
    mov si, carry_text
.put:
    call print
    pop ax
    push ax
    call hex_word
    call space
    pop ax
    popf
    ret

; print: the zero-ended text at SI, through INT 21h 40h.
print:
    pusha
    mov dx, si
    xor cx, cx
.length:
    lodsb
    test al, al
    jz .write
    inc cx
    jmp .length
.write:
    mov ah, 40h
    mov bx, 1
    int 21h
    popa
    ret

line_end:
    push si
    mov si, crlf
    call print
    pop si
    ret

space:
    push si
    mov si, blank
    call print
    pop si
    ret

hex_word:
    push ax
    mov al, ah
    call hex_byte
    pop ax
    push ax
    call hex_byte
    pop ax
    ret

hex_byte:
    pusha
    mov bl, al
    shr al, 4
    call .digit
    mov al, bl
    and al, 0Fh
    call .digit
    popa
    ret
.digit:
    add al, "0"
    cmp al, "9"
    jbe .put
    add al, 7
.put:
    mov dl, al
    mov ah, 02h
    int 21h
    ret

hello           db "services$"
crlf            db 13, 10, 0
blank           db " ", 0
psp_text        db "psp ", 0
env_text        db "path ", 0
version_text    db "version ", 0
ioctl_text      db "ioctl 0 ", 0
create_text     db "create ", 0
open_text       db "open ", 0
write_text      db "write 7 ", 0
vector_text     db "vector ", 0
wrong_text      db "in another segment", 0
prompt_text     db "line?", 13, 10, 0
line_text       db "line ", 0
keys_text       db "keys ", 0
carry_text      db "CF ", 0
no_carry_text   db "NC ", 0
file_name       db "LOG.TXT", 0
first_count     dw 0
line            times 128 db 0
