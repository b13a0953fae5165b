; HANG.COM: stays resident with an INT 10h that never returns from VBE 06h
; BL=03h (the scan line's maximum), with interrupts on, as a video BIOS was
; seen to; every other call goes on to the BIOS. For DCCHECK's time limit.
; Built with -DDIVIDE (DIVHANG.COM), the call divides as Bochs's Banshee
; BIOS does there: with interrupts off, by 2 with DX:AX = C15C8888h, whose
; quotient overflows (the divide error DCCHECK must take back).
bits 16
org 100h
    jmp install

old_int10   dd 0

int10:
    cmp ax, 4F06h
    jne .chain
    cmp bl, 03h
    jne .chain
%ifdef DIVIDE
    cli
    mov dx, 0C15Ch
    mov ax, 8888h
    mov cx, 2
    div cx
%endif
    sti
.forever:
    jmp .forever
.chain:
    jmp far [cs:old_int10]

resident_end:

install:
    mov ax, 3510h
    int 21h
    mov [old_int10], bx
    mov [old_int10 + 2], es
    mov ax, 2510h
    mov dx, int10
    int 21h
    mov dx, installed_text
    mov ah, 09h
    int 21h
    mov dx, (resident_end - $$ + 100h + 15) / 16
    mov ax, 3100h
    int 21h

%ifdef DIVIDE
installed_text db "DIVHANG: VBE 06h BL=03h divides by too little from now on", 13, 10, "$"
%else
installed_text db "HANG: VBE 06h BL=03h hangs from now on", 13, 10, "$"
%endif
