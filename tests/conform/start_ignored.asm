; DISPLAY.COM on a video BIOS whose 4F07 answers 004Fh and leaves the screen
; where it was, as an emulator that ignores the display start does. An INT
; 10h handler goes in front of the BIOS from a segment of its own; then the
; DISPLAY.COM appended here is moved down to 100h and started, its command
; tail and stack as DOS (or the boot loader) left them.
bits 16
org 100h

RESIDENT    equ 9000h               ; above any program, below the BIOS's data

start:
    cld
    mov ax, RESIDENT
    mov es, ax
    mov si, resident
    xor di, di
    mov cx, resident_end - resident
    rep movsb
    xor ax, ax
    mov ds, ax                      ; the interrupt vectors
    cli
    mov ax, [10h * 4]
    mov [es:old_int10 - resident], ax
    mov ax, [10h * 4 + 2]
    mov [es:old_int10 - resident + 2], ax
    mov word [10h * 4], int10 - resident
    mov word [10h * 4 + 2], RESIDENT
    sti
    mov dx, cs
    jmp RESIDENT:(move - resident)

; From here on the code runs at RESIDENT:0.
resident:
move:                               ; DX: the program's segment
    mov ds, dx
    mov es, dx
    mov si, program
    mov di, 100h
    mov cx, program_end - program
    rep movsb                       ; downwards over this stub: a forward copy is safe
    push dx
    push word 100h
    retf

int10:
    cmp ax, 4F07h
    jne .bios
    test bl, 7Fh                    ; BL 00h or 80h: set the display start
    jnz .bios
    mov ax, 004Fh
    iret
.bios:
    jmp far [cs:old_int10 - resident]

old_int10   dd 0
resident_end:

program:
    incbin "DISPLAY.COM"
program_end:
