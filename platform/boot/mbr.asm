; Master boot record of the hard-disk images (the USB stick): moves itself
; out of the way to 0600h, reads the active partition's first sector to
; 7C00h and jumps to it with the drive in DL and DS:SI at the partition's
; entry, as DOS's MBR does. Reads by LBA through the INT 13h extensions; by
; the entry's cylinder, head and sector where the BIOS has none. The
; partition table is written by sfdisk when the image is made.
bits 16
cpu 386
org 0600h

MBR_ADDRESS     equ 0600h
BOOT_ADDRESS    equ 7C00h
TABLE           equ MBR_ADDRESS + 1BEh

start:
    cli
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, BOOT_ADDRESS
    sti
    cld
    mov si, BOOT_ADDRESS
    mov di, MBR_ADDRESS
    mov cx, 256
    rep movsw
    jmp 0:moved

moved:
    mov [drive], dl
    mov si, TABLE
    mov cx, 4
.find:
    test byte [si], 80h
    jnz .found
    add si, 16
    loop .find
    mov si, no_active_text
    jmp fail
.found:
    mov bp, si                  ; the entry, kept across the BIOS calls
    mov ah, 41h
    mov bx, 55AAh
    mov dl, [drive]
    int 13h
    jc .chs
    cmp bx, 0AA55h
    jne .chs
    test cl, 1
    jz .chs
    mov eax, [bp + 8]
    mov [dap_lba], eax
    mov si, dap
    mov ah, 42h
    mov dl, [drive]
    int 13h
    jnc .read
.chs:
    mov dh, [bp + 1]
    mov cx, [bp + 2]
    mov bx, BOOT_ADDRESS
    mov ax, 0201h
    mov dl, [drive]
    int 13h
    jc .failed
.read:
    cmp word [BOOT_ADDRESS + 510], 0AA55h
    jne .failed
    mov si, bp
    mov dl, [drive]
    jmp 0:BOOT_ADDRESS
.failed:
    mov si, failed_text
fail:
    lodsb
    test al, al
    jz .halt
    mov ah, 0Eh
    mov bx, 0007h
    int 10h
    jmp fail
.halt:
    hlt
    jmp .halt

dap:                            ; INT 13h 42h: one sector to 7C00h
    db 16, 0
    dw 1
    dw BOOT_ADDRESS, 0
dap_lba dd 0, 0

drive db 0
no_active_text db "dctest boot: no active partition", 13, 10, 0
failed_text db "dctest boot: cannot read the partition's boot sector", 13, 10, 0

    times 440 - ($ - $$) db 0   ; the disk signature and partition table follow
    times 510 - ($ - $$) db 0
    dw 0AA55h
