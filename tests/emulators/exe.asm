; EXE.COM, an MZ executable of 96 KB whatever its name (nasm -DRELOCATIONS=N
; -DEXTRA=PARAGRAPHS): whether the loader starts it where its header says,
; CS:IP and SS:SP, with DS = ES = its PSP, and whether the image's last bytes,
; past the first 64 KB, are its own. Exit status 0 when all hold, 1
; otherwise. The relocation count is only claimed: none is applied.
bits 16
IMAGE       equ 18000h              ; bytes after the header
STACK_PARA  equ 1000h               ; SS: the image's second 64 KB
section header start=0
header:
    dw "MZ"
    dw (IMAGE + 32) % 512
    dw (IMAGE + 32 + 511) / 512
    dw RELOCATIONS
    dw 2                            ; header paragraphs
    dw EXTRA                        ; past the image
    dw 0FFFFh
    dw STACK_PARA
    dw 0FFF0h                       ; SP
    dw 0
    dw start                        ; IP
    dw 0                            ; CS
    dw 1Ch
    dw 0
    times 32 - ($ - header) db 0

section image follows=header vstart=0
start:
    mov bl, 1
    cmp word [ds:0], 20CDh          ; the PSP's INT 20h
    jne .say
    mov ax, ds
    mov dx, es
    cmp ax, dx
    jne .say
    add ax, 10h                     ; the image's first paragraph
    mov dx, cs
    cmp ax, dx
    jne .say
    add ax, STACK_PARA
    mov dx, ss
    cmp ax, dx
    jne .say
    cmp sp, 0FFF0h
    jne .say
    mov ax, cs
    add ax, (IMAGE - 10h) / 16
    mov es, ax
    cmp dword [es:0Ch], "END!"      ; the last bytes of the image
    jne .say
    mov bl, 0
.say:
    mov ax, cs
    mov ds, ax
    mov dx, intact_text
    test bl, bl
    jz .print
    mov dx, wrong_text
.print:
    mov ah, 09h
    int 21h
    mov al, bl
    mov ah, 4Ch
    int 21h

intact_text db "started as its header says, last bytes intact", 13, 10, "$"
wrong_text  db "not started as its header says", 13, 10, "$"

    times IMAGE - 4 - ($ - $$) db 0
    db "END!"
