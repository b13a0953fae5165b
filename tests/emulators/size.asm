; SIZE.COM, exactly SIZE bytes long (nasm -DSIZE=N): whether its last bytes
; are still its own when it starts, and the word above them the 0 that a RET
; to INT 20h takes. Exit status 0 when both hold, 1 otherwise.
bits 16
org 100h
    ; Before anything is pushed: the stack lies just above the last bytes.
    cmp dword [last], "END!"
    jne .overwritten
    cmp word [0FFFEh], 0
    jne .overwritten
    mov dx, intact_text
    mov bl, 0
    jmp .say
.overwritten:
    mov dx, overwritten_text
    mov bl, 1
.say:
    mov ah, 09h
    int 21h
    mov al, bl
    mov ah, 4Ch
    int 21h

intact_text         db "last bytes intact", 13, 10, "$"
overwritten_text    db "last bytes overwritten", 13, 10, "$"

    times SIZE - 4 - ($ - $$) db 0
last                db "END!"
