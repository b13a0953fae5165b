; The loader: finds the .COM programs in the disk's root directory, lets
; the user pick one (or takes DCTEST.COM after a few seconds), loads it with
; a PSP as DOS would (an MZ executable too, without relocations) and serves the DOS calls our programs make (the
; command tail from NAME.ARG beside NAME.COM, when there is one). Console
; output goes to the screen and to COM1; input comes from the keyboard and
; from COM1. When the program ends, the exit status goes to COM1, to QEMU's
; isa-debug-exit port where there is one, and to the screen, and the machine
; halts.
;
; Everything on COM1 that is not the program's own output is a line that
; starts with "dctest boot: ".
%include "layout.inc"
bits 16
cpu 386
org LOADER_ADDRESS

; The boot sector's parameters, still in memory; its geometry fields hold
; what the BIOS reported for the boot drive.
bpb_sectors_per_cluster equ BOOT_ADDRESS + 0Dh
bpb_reserved            equ BOOT_ADDRESS + 0Eh
bpb_fats                equ BOOT_ADDRESS + 10h
bpb_root_entries        equ BOOT_ADDRESS + 11h
bpb_fat_sectors         equ BOOT_ADDRESS + 16h
bpb_spt                 equ BOOT_ADDRESS + 18h
bpb_heads               equ BOOT_ADDRESS + 1Ah
bpb_hidden              equ BOOT_ADDRESS + 1Ch
bpb_drive               equ BOOT_ADDRESS + 24h

FAT_SEGMENT     equ 1000h           ; the first FAT, whole
ENV_SEGMENT     equ 1F00h           ; the program's environment
PROGRAM_SEGMENT equ 2000h           ; its PSP; the program at 100h
; The program's stack starts at the segment's top and serves its calls, the
; loader's DOS calls and the interrupts that come while it runs: the largest
; program leaves it 1 KB.
STACK_ROOM      equ 400h
MAX_COM_SIZE    equ 10000h - 100h - STACK_ROOM
MAX_PROGRAMS    equ 35              ; keys 1-9, then A-Z
MENU_TICKS      equ 91              ; 5 s of 18.2 ticks
DEBUG_EXIT_PORT equ 0501h           ; QEMU's isa-debug-exit at its default port
BIOS_TICKS      equ 046Ch
BIOS_COM1       equ 0400h

TAIL_ROOM       equ 125             ; a command tail's bytes after its space, before its CR

; Statuses of the loader's own, below 128 so that isa-debug-exit carries them.
STATUS_LONG_TAIL equ 125            ; NAME.ARG's line is longer than a command tail holds
STATUS_UNKNOWN  equ 126             ; the program made a DOS call not served here
STATUS_LOADER   equ 127             ; the loader could not run the program
STATUS_CTRL_C   equ 1               ; Ctrl-C without a handler of the program's

; One program in the table: its name as "NAME.EXT", its first cluster and size.
P_NAME          equ 0
P_CLUSTER       equ 13
P_SIZE          equ 15
P_ENTRY         equ 19

; The caller's registers on the stack in the INT 21h handler (SS:BP).
F_EDI           equ 0
F_ESI           equ 4
F_EBP           equ 8
F_EBX           equ 16
F_EDX           equ 20
F_ECX           equ 24
F_EAX           equ 28
F_ES            equ 32
F_DS            equ 34
F_FLAGS         equ 40

start:
    cli
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, BOOT_ADDRESS
    sti
    cld
    call serial_init
    call disk_init
    call text_screen        ; a clean text screen; a BIOS copy of it found
    call read_fat
    jc disk_failed
    call find_programs
    jc disk_failed
    cmp byte [program_count], 0
    je no_program
    call choose_program
    mov [program], bx
    mov si, running_text
    call print
    lea si, [bx + P_NAME]
    call print
    call print_line_end
    call load_program
    jmp run_program

disk_failed:
    mov si, disk_failed_text
    jmp loader_failed
no_program:
    mov si, no_program_text
loader_failed:
    call print
    mov al, STATUS_LOADER
    jmp exit_program

; ---------------------------------------------------------------- disk

; read_sector: the sector at LBA AX into the bounce buffer; CF on failure.
read_sector:
    push bx
    push es
    xor bx, bx
    mov es, bx
    mov bx, BOUNCE
    call read_sector_to
    pop es
    pop bx
    ret

%include "disk.inc"

; copy_sector: the bounce buffer to ES:DI, DI advanced.
copy_sector:
    push cx
    push si
    mov si, BOUNCE
    mov cx, SECTOR / 2
    rep movsw
    pop si
    pop cx
    ret

read_fat:
    mov ax, [bpb_reserved]
    mov cx, [bpb_fat_sectors]
    cmp cx, 12              ; a FAT12 FAT fits its 64 KB segment many times over
    ja .failed
    push es
    mov bx, FAT_SEGMENT
    mov es, bx
    xor di, di
.next:
    call read_sector
    jc .done
    call copy_sector
    inc ax
    loop .next
    clc
.done:
    pop es
    ret
.failed:
    stc
    ret

; find_programs: every *.COM file of the root directory into the program
; table, in directory order, the ones past the menu's room counted in
; left_out; also where the data area starts.
find_programs:
    mov al, [bpb_fats]
    xor ah, ah
    mul word [bpb_fat_sectors]
    add ax, [bpb_reserved]
    mov [root_lba], ax
    mov cx, [bpb_root_entries]
    add cx, SECTOR / 32 - 1
    shr cx, 4               ; 16 entries a sector
    add ax, cx
    mov [data_lba], ax
    mov ax, [root_lba]
    mov di, programs
.sector:
    call read_sector
    jc .failed
    mov si, BOUNCE
.entry:
    mov bl, [si]
    test bl, bl
    jz .end                 ; no entries after this one
    cmp bl, 0E5h
    je .skip                ; deleted
    test byte [si + 0Bh], 18h
    jnz .skip               ; a directory or the volume label
    cmp word [si + 8], "CO"
    jne .skip
    cmp byte [si + 10], "M"
    jne .skip
    cmp byte [program_count], MAX_PROGRAMS
    jb .add
    inc byte [left_out]
    jmp .skip
.add:
    call add_program
.skip:
    add si, 32
    cmp si, BOUNCE + SECTOR
    jb .entry
    inc ax
    loop .sector
.end:
    clc
    ret
.failed:
    stc
    ret

; add_program: the directory entry at SI into the table at DI, DI advanced.
add_program:
    push ax
    push bx
    push cx
    push si
    push di
    mov bx, si
    mov cx, 8
.name:
    lodsb
    cmp al, " "
    je .ext
    stosb
    loop .name
.ext:
    mov al, "."
    stosb
    mov ax, [bx + 8]
    stosw
    mov al, [bx + 10]
    stosb
    xor al, al
    stosb
    pop di
    mov ax, [bx + 1Ah]
    mov [di + P_CLUSTER], ax
    mov ax, [bx + 1Ch]
    mov [di + P_SIZE], ax
    mov ax, [bx + 1Eh]
    mov [di + P_SIZE + 2], ax
    add di, P_ENTRY
    inc byte [program_count]
    pop si
    pop cx
    pop bx
    pop ax
    ret

; find_entry: the root directory entry named by the 11 bytes at SI (name
; and extension padded with spaces, as stored): AX = its first cluster,
; DX:CX = its size, CF clear; CF set when there is none.
find_entry:
    push bx
    push di
    mov ax, [root_lba]
    mov bx, [bpb_root_entries]
.sector:
    call read_sector
    jc disk_failed
    mov di, BOUNCE
.entry:
    test bx, bx
    jz .none
    dec bx
    cmp byte [di], 0
    je .none                ; no entries after this one
    test byte [di + 0Bh], 18h
    jnz .skip               ; a directory or the volume label
    push si
    push di
    mov cx, 11
    repe cmpsb
    pop di
    pop si
    je .found
.skip:
    add di, 32
    cmp di, BOUNCE + SECTOR
    jb .entry
    inc ax
    jmp .sector
.found:
    mov ax, [di + 1Ah]
    mov cx, [di + 1Ch]
    mov dx, [di + 1Eh]
    clc
    jmp .done
.none:
    stc
.done:
    pop di
    pop bx
    ret

; next_cluster: the FAT12 entry of cluster AX into AX.
next_cluster:
    push bx
    push es
    mov bx, FAT_SEGMENT
    mov es, bx
    mov bx, ax
    shr bx, 1
    add bx, ax              ; 1.5 bytes a cluster
    mov bx, [es:bx]
    test al, 1
    jz .even
    shr bx, 4
    jmp .done
.even:
    and bx, 0FFFh
.done:
    mov ax, bx
    pop es
    pop bx
    ret

; load_program: the file of the table entry at BX to PROGRAM_SEGMENT:0100h,
; up to the end of memory. A COM file is then held to MAX_COM_SIZE; an MZ
; executable (by its signature, whatever its name) gets its image, the
; header after its start, where the header's registers say, with the memory
; it asks for past the image. One with relocations is refused.
load_program:
    mov edx, [bx + P_SIZE]
    mov [program_size], edx
    int 12h                             ; memory size in KB
    shl ax, 6
    mov [memory_end], ax
    sub ax, PROGRAM_SEGMENT + 10h
    movzx eax, ax
    shl eax, 4
    cmp edx, eax
    ja .memory
    mov ax, [bx + P_CLUSTER]
    mov bx, PROGRAM_SEGMENT + 10h
.cluster:
    test edx, edx
    jz .done
    cmp ax, 2
    jb .cut_short
    cmp ax, 0FF8h
    jae .cut_short
    push ax
    sub ax, 2
    mov cl, [bpb_sectors_per_cluster]
    xor ch, ch
    push edx
    mul cx
    pop edx
    add ax, [data_lba]
.sector:
    call read_sector
    jc .read_failed
    push es
    mov es, bx
    xor di, di
    call copy_sector
    pop es
    add bx, SECTOR / 16
    inc ax
    sub edx, SECTOR
    jbe .last
    loop .sector
    pop ax
    call next_cluster
    jmp .cluster
.last:
    pop ax
.done:
    push es
    mov ax, PROGRAM_SEGMENT + 10h
    mov es, ax
    cmp word [es:0], "MZ"
    je .executable
    pop es
    cmp dword [program_size], MAX_COM_SIZE
    ja .too_large
    ret
.executable:
    ; The image goes where DOS puts it, at PROGRAM_SEGMENT + 10h, and the
    ; header's segments count from there.
    cmp word [es:06h], 0                ; relocations
    jne .relocations
    mov ax, PROGRAM_SEGMENT + 10h
    mov bx, ax
    add bx, [es:0Eh]
    mov [exe_ss], bx
    mov bx, [es:10h]
    mov [exe_sp], bx
    mov bx, [es:14h]
    mov [exe_ip], bx
    add ax, [es:16h]
    mov [exe_cs], ax
    ; The image's paragraphs, and the memory it needs past its end.
    mov eax, [program_size]
    add eax, 15
    shr eax, 4
    movzx ebx, word [es:08h]
    sub eax, ebx
    jbe .cut_short_exe
    mov dx, ax
    movzx ebx, word [es:0Ah]
    add eax, ebx
    add eax, PROGRAM_SEGMENT + 10h
    movzx ebx, word [memory_end]
    cmp eax, ebx
    ja .memory_exe
    mov bx, [es:08h]
    pop es
    ; Down over the header, 32 KB at a time: DX paragraphs from BX on.
    push ds
    push es
    mov ax, PROGRAM_SEGMENT + 10h
    add bx, ax
.move:
    test dx, dx
    jz .moved
    mov cx, 800h
    cmp dx, cx
    jae .chunk
    mov cx, dx
.chunk:
    sub dx, cx
    mov ds, bx
    mov es, ax
    add ax, cx
    add bx, cx
    shl cx, 3
    xor si, si
    xor di, di
    rep movsw
    jmp .move
.moved:
    pop es
    pop ds
    mov byte [is_exe], 1
    ret
.cut_short_exe:
    pop es
    jmp .cut_short
.memory_exe:
    pop es
    jmp .memory
.relocations:
    pop es
    mov si, relocations_text
    jmp loader_failed
.memory:
    mov si, memory_text
    jmp loader_failed
.read_failed:
    pop ax
    jmp disk_failed
.cut_short:
    mov si, cut_short_text
    jmp loader_failed
.too_large:
    mov si, too_large_text
    jmp loader_failed

; ---------------------------------------------------------------- menu

; choose_program: BX = the table entry to run. With one program, that one;
; otherwise a digit from the keyboard or COM1, or Enter or five seconds for
; DCTEST.COM (the first program when it is missing).
choose_program:
    call find_default
    mov bx, programs
    cmp byte [program_count], 1
    je .done
    mov si, menu_text
    call print
    mov bx, programs
    xor cl, cl
.list:
    mov si, menu_item_text
    call print
    mov al, cl
    call menu_key
    call console_put
    mov al, " "
    call console_put
    call console_put
    lea si, [bx + P_NAME]
    call print
    call print_line_end
    add bx, P_ENTRY
    inc cl
    cmp cl, [program_count]
    jb .list
    mov si, choose_text
    call print
    mov al, [program_count]
    cmp al, 9
    jbe .digits
    mov al, "9"
    call console_put
    mov si, choose_letters_text         ; "choose 1-9 or A-X"
    call print
    mov al, [program_count]
.digits:
    dec al
    call menu_key
    call console_put
    cmp byte [left_out], 0
    je .wait_text
    mov si, left_out_text
    call print
    mov al, [left_out]
    call print_decimal
    mov si, left_out_end_text
    call print
.wait_text:
    mov si, choose_wait_text
    call print
    mov bx, [default_program]
    lea si, [bx + P_NAME]
    call print
    call print_line_end
    mov dx, [BIOS_TICKS]
.wait:
    call poll_input
    jc .no_key
    cmp al, 13
    je .default
    cmp al, 10                          ; a line end from COM1 alone
    je .default
    call menu_index
    cmp al, [program_count]
    jae .wait
    mov ah, P_ENTRY
    mul ah
    add ax, programs
    mov bx, ax
    ret
.no_key:
    mov ax, [BIOS_TICKS]
    sub ax, dx
    cmp ax, MENU_TICKS
    jae .default
    sti
    hlt
    jmp .wait
.default:
    mov bx, [default_program]
.done:
    ret

; menu_key: the key of program AL (0 to MAX_PROGRAMS - 1) into AL.
menu_key:
    add al, "1"
    cmp al, "9"
    jbe .done
    add al, "A" - "9" - 1
.done:
    ret

; menu_index: the program a key AL picks into AL; 0FFh for no program.
menu_index:
    cmp al, "a"
    jb .upper
    sub al, "a" - "A"
.upper:
    cmp al, "A"
    jae .letter
    sub al, "1"
    cmp al, 9
    jb .done
    mov al, 0FFh
    ret
.letter:
    sub al, "A" - 9
.done:
    ret

find_default:
    mov bx, programs
    mov [default_program], bx
    movzx dx, byte [program_count]
.next:
    mov si, dctest_name
    lea di, [bx + P_NAME]
    mov cx, dctest_name_length
    repe cmpsb
    je .found
    add bx, P_ENTRY
    dec dx
    jnz .next
    ret
.found:
    mov [default_program], bx
    ret

; ---------------------------------------------------------------- run

run_program:
    push es
    mov ax, PROGRAM_SEGMENT
    mov es, ax
    xor di, di
    xor ax, ax
    mov cx, 128
    rep stosw
    mov word [es:00h], 20CDh            ; INT 20h
    mov ax, [memory_end]
    mov [es:02h], ax                    ; the first segment beyond the program's memory
    mov word [es:0Ah], terminated_by_int22
    mov word [es:0Ch], 0
    mov eax, [23h * 4]
    mov [es:0Eh], eax
    mov eax, [24h * 4]
    mov [es:12h], eax
    mov word [es:16h], PROGRAM_SEGMENT  ; its own parent, as a shell's
    mov di, 18h                         ; handles: CON CON CON AUX PRN, the rest free
    mov eax, 00010101h
    stosd
    mov al, 02h
    stosb
    mov al, 0FFh
    mov cx, 15
    rep stosb
    mov word [es:2Ch], ENV_SEGMENT
    mov word [es:32h], 20
    mov word [es:34h], 18h
    mov word [es:36h], PROGRAM_SEGMENT
    mov dword [es:38h], 0FFFFFFFFh
    mov word [es:50h], 21CDh            ; INT 21h; RETF
    mov byte [es:52h], 0CBh
    mov di, 5Ch                         ; two blank FCBs
    call blank_fcb
    mov di, 6Ch
    call blank_fcb
    mov byte [es:81h], 13               ; an empty command tail
    call read_tail
    ; The environment: no variables, then the program's path.
    mov ax, ENV_SEGMENT
    mov es, ax
    xor di, di
    xor al, al
    stosb
    mov ax, 1
    stosw
    mov ax, "A:"
    stosw
    mov al, "\"
    stosb
    mov si, [program]
.path:
    lodsb
    stosb
    test al, al
    jnz .path
    pop es

    call install_vectors
    cli
    cmp byte [is_exe], 0
    jne .executable
    mov ax, PROGRAM_SEGMENT
    mov ss, ax
    xor sp, sp
    push word 0                         ; a RET from the program reaches INT 20h
    sti
    push ax
    push word 100h
    jmp .registers
.executable:
    mov ss, [exe_ss]
    mov sp, [exe_sp]
    sti
    push word [exe_cs]
    push word [exe_ip]
.registers:
    mov ax, PROGRAM_SEGMENT
    mov ds, ax
    mov es, ax
    xor eax, eax
    xor ebx, ebx
    xor ecx, ecx
    xor edx, edx
    xor esi, esi
    xor edi, edi
    xor ebp, ebp
    retf

; read_tail: the command tail from NAME.ARG beside the program NAME.COM,
; if the disk has one: its first line, up to 125 bytes, after a space as
; DOS gives it. Lets an unattended boot pass options. A longer line ends
; the run before the program starts: cut, it would pass other options.
; ES = the PSP.
read_tail:
    push es
    xor ax, ax
    mov es, ax
    mov si, [program]                   ; "NAME.COM" to "NAME    ARG" as in the directory
    mov di, tail_name
    mov cx, 8
.name:
    lodsb
    cmp al, "."
    je .pad
    stosb
    loop .name
    jmp .find
.pad:
    mov al, " "
    rep stosb
.find:
    mov si, tail_name
    call find_entry
    jc .none
    test dx, dx
    jz .small
    mov cx, 0FFFFh                      ; a large file: its first line all the same
.small:
    cmp ax, 2
    jb .none                            ; an empty file
    cmp ax, 0FF8h
    jae .none
    mov dx, cx
    sub ax, 2
    movzx cx, byte [bpb_sectors_per_cluster]
    push dx
    mul cx
    pop dx
    add ax, [data_lba]
    call read_sector
    jc disk_failed
    cmp dx, TAIL_ROOM + 1
    jbe .copy
    mov dx, TAIL_ROOM + 1               ; one byte more shows a line that goes on
.copy:
    mov ax, PROGRAM_SEGMENT
    mov es, ax
    mov si, BOUNCE
    mov di, 81h
    mov al, " "
    stosb
.byte:
    test dx, dx
    jz .end
    lodsb
    cmp al, 13
    je .end                             ; the line's end
    cmp al, 10
    je .end
    cmp al, 1Ah                         ; DOS's end of a text file
    je .end
    test al, al
    jz .end
    cmp di, 82h + TAIL_ROOM
    je .too_long
    stosb                               ; tabs and any other byte as they are
    dec dx
    jmp .byte
.too_long:
    mov si, long_tail_text
    call print
    mov si, [program]
    call print
    mov si, long_tail_end_text
    call print
    mov al, STATUS_LONG_TAIL
    jmp exit_program
.end:
    cmp di, 82h
    jne .length
    dec di                              ; an empty line: no tail
.length:
    mov byte [es:di], 13
    mov ax, di
    sub ax, 81h
    mov [es:80h], al
.none:
    pop es
    ret

blank_fcb:
    mov byte [es:di], 0
    inc di
    mov al, " "
    mov cx, 11
    rep stosb
    ret

install_vectors:
    cli
    mov word [20h * 4], int20
    mov word [20h * 4 + 2], 0
    mov word [21h * 4], int21
    mov word [21h * 4 + 2], 0
    mov word [22h * 4], terminated_by_int22
    mov word [22h * 4 + 2], 0
    mov word [23h * 4], int23
    mov word [23h * 4 + 2], 0
    mov word [24h * 4], int24
    mov word [24h * 4 + 2], 0
    sti
    ret

int20:
    xor al, al
    jmp exit_program

terminated_by_int22:
    xor al, al
    jmp exit_program

; Ctrl-C when the program has not taken INT 23h: the run ends as failed.
int23:
    mov al, STATUS_CTRL_C
    jmp exit_program

; A critical error: fail the call.
int24:
    mov al, 3
    iret

; exit_program: the run is over with status AL.
exit_program:
    cli
    xor bx, bx
    mov ss, bx
    mov sp, BOOT_ADDRESS
    mov ds, bx
    mov es, bx
    sti
    cld
    mov [exit_status], al
    cmp byte [at_line_start], 0
    jne .report
    call print_line_end
.report:
    mov si, exit_text
    call print
    mov al, [exit_status]
    call print_decimal
    ; Without a video BIOS, INT 10h answers nothing: AH and BH stay as set.
    mov ax, 0F00h
    mov bh, 0FFh
    int 10h
    cmp ah, 0Fh
    jne .mode
    cmp bh, 0FFh
    jne .mode
    mov si, no_video_text
    call print
    jmp .line_end
.mode:
    mov si, video_mode_text
    call print
    and al, 7Fh
    call print_hex_byte
    mov al, "h"
    call console_put
.line_end:
    call print_line_end
    mov al, [exit_status]
    mov dx, DEBUG_EXIT_PORT             ; QEMU ends here, with status * 2 + 1
    out dx, al
    mov si, halted_text
    call print
.halt:
    cli
    hlt
    jmp .halt

; ---------------------------------------------------------------- DOS

int21:
    sti
    push ds
    push es
    pushad
    mov bp, sp
    xor si, si
    mov ds, si
    cld
    mov si, dos_functions
.find:
    cmp byte [si], 0FFh
    je dos_unknown
    cmp ah, [si]
    je .found
    add si, 3
    jmp .find
.found:
    jmp word [si + 1]

dos_ok:
    and byte [bp + F_FLAGS], 0FEh
dos_return:
    popad
    pop es
    pop ds
    iret

; dos_fail: DOS error code AX, carry set.
dos_fail:
    mov [bp + F_EAX], ax
    or byte [bp + F_FLAGS], 1
    jmp dos_return

dos_unknown:
    push ax
    cmp byte [at_line_start], 0
    jne .report
    call print_line_end
.report:
    mov si, unknown_text
    call print
    pop ax
    push ax
    mov al, ah
    call print_hex_byte
    mov si, unknown_ax_text
    call print
    pop ax
    push ax
    mov al, ah
    call print_hex_byte
    pop ax
    call print_hex_byte
    mov al, "h"
    call console_put
    call print_line_end
    mov al, STATUS_UNKNOWN
    jmp exit_program

dos_functions:
    db 00h
    dw dos_terminate
    db 01h
    dw dos_read_key_echo
    db 02h
    dw dos_put_char
    db 07h
    dw dos_read_key_raw
    db 08h
    dw dos_read_key
    db 09h
    dw dos_put_string
    db 25h
    dw dos_set_vector
    db 30h
    dw dos_version
    db 35h
    dw dos_get_vector
    db 3Ch
    dw dos_no_files
    db 3Dh
    dw dos_no_files
    db 3Eh
    dw dos_close
    db 3Fh
    dw dos_read
    db 40h
    dw dos_write
    db 44h
    dw dos_ioctl
    db 4Ch
    dw dos_exit
    db 0FFh

dos_terminate:
    xor al, al
    jmp exit_program

dos_exit:
    jmp exit_program                    ; AL: the status

dos_read_key_echo:
    call read_key
    cmp al, 3
    je ctrl_c
    call console_put
    mov [bp + F_EAX], al
    jmp dos_return

dos_read_key_raw:
    call read_key
    mov [bp + F_EAX], al
    jmp dos_return

dos_read_key:
    call read_key
    cmp al, 3
    je ctrl_c
    mov [bp + F_EAX], al
    jmp dos_return

dos_put_char:
    mov al, dl
    call console_put
    mov [bp + F_EAX], al
    jmp dos_return

dos_put_string:
    mov si, dx
    mov es, [bp + F_DS]
.next:
    es lodsb
    cmp al, "$"
    je .done
    call console_put
    jmp .next
.done:
    mov [bp + F_EAX], al
    jmp dos_return

dos_set_vector:
    movzx bx, al
    shl bx, 2
    mov ax, [bp + F_DS]
    cli
    mov [bx], dx
    mov [bx + 2], ax
    sti
    jmp dos_return

dos_get_vector:
    movzx bx, al
    shl bx, 2
    mov ax, [bx]
    mov [bp + F_EBX], ax
    mov ax, [bx + 2]
    mov [bp + F_ES], ax
    jmp dos_return

dos_version:
    mov word [bp + F_EAX], 0005h        ; 5.0
    mov word [bp + F_EBX], 0
    mov word [bp + F_ECX], 0
    jmp dos_return

; Files are not served: creating or opening one is refused.
dos_no_files:
    mov ax, 5                           ; access denied
    jmp dos_fail

dos_close:
    cmp bx, 4
    ja bad_handle
    jmp dos_ok

bad_handle:
    mov ax, 6                           ; invalid handle
    jmp dos_fail

dos_read:
    test bx, bx
    jnz bad_handle
    mov ax, [line_pos]
    cmp ax, [line_length]
    jb .copy
    call read_line
.copy:
    mov cx, [bp + F_ECX]
    mov dx, [bp + F_EDX]
    mov si, line
    add si, [line_pos]
    mov ax, [line_length]
    sub ax, [line_pos]
    cmp cx, ax
    jae .count
    mov ax, cx
.count:
    mov cx, ax
    add [line_pos], ax
    mov [bp + F_EAX], ax
    mov di, dx
    mov es, [bp + F_DS]
    rep movsb
    jmp dos_ok

dos_write:
    cmp bx, 1
    jb bad_handle
    cmp bx, 2
    ja bad_handle
    mov [bp + F_EAX], cx
    mov si, dx
    mov es, [bp + F_DS]
    jcxz .done
.next:
    es lodsb
    call console_put
    loop .next
.done:
    jmp dos_ok

; Device information only: handles 0 to 2 are the console.
dos_ioctl:
    test al, al
    jnz .unsupported
    cmp bx, 2
    ja bad_handle
    mov word [bp + F_EDX], 80D3h        ; a device: console in and out, not at its end
    mov word [bp + F_EAX], 80D3h
    jmp dos_ok
.unsupported:
    mov ax, 1                           ; invalid function
    jmp dos_fail

; Ctrl-C at a line or a checked key read: "^C", then INT 23h with the
; caller's registers, as DOS does; when the handler returns, the call starts
; again.
ctrl_c:
    mov sp, bp
    mov si, ctrl_c_text
    call print
    mov word [line_length], 0
    mov word [line_pos], 0
    popad
    pop es
    pop ds
    int 23h
    jmp int21

; read_line: one edited line from the keyboard or COM1, echoed, into line
; with CR LF at its end. Enter (CR or LF) ends it, Backspace (08h or 7Fh)
; takes back a character, Ctrl-C goes to ctrl_c.
read_line:
    xor di, di
.next:
    call read_input
    cmp al, 3
    je ctrl_c
    cmp al, 13
    je .end
    cmp al, 10
    je .end
    cmp al, 8
    je .back
    cmp al, 7Fh
    je .back
    cmp al, " "
    jb .next                            ; other control codes, and a key's second code
    cmp di, LINE_ROOM - 2
    jae .next
    mov [line + di], al
    inc di
    call console_put
    jmp .next
.back:
    test di, di
    jz .next
    dec di
    mov si, back_text
    call print
    jmp .next
.end:
    mov word [line + di], 0A0Dh
    add di, 2
    mov [line_length], di
    mov word [line_pos], 0
    call print_line_end
    ret

; read_key: one character code; a key with two codes (0 and its scan code)
; gives the second at the next call.
read_key:
    cmp byte [scan_pending], 0
    je .read
    mov byte [scan_pending], 0
    mov al, [pending_scan]
    ret
.read:
    call read_input
    jc .done                            ; from COM1: bytes as they come
    test al, al
    jz .two_codes
    cmp al, 0E0h
    jne .done
    test ah, ah
    jz .done
.two_codes:
    mov [pending_scan], ah
    mov byte [scan_pending], 1
    xor al, al
.done:
    ret

; read_input: waits for the next key (AL code, AH scan code, CF clear) or
; COM1 byte (AL, CF set).
read_input:
    call poll_input
    jnc .done
    sti
    hlt                                 ; until the next interrupt
    jmp read_input
.done:
    cmp bl, 1
    cmc
    ret

; poll_input: a key (BL = 0) or a COM1 byte (BL = 1) into AL with CF clear;
; CF set when there is none.
poll_input:
    mov ah, 01h
    int 16h
    jz .serial
    xor ah, ah
    int 16h
    xor bl, bl
    clc
    ret
.serial:
    call serial_read
    jc .none
    mov bl, 1
    xor ah, ah
    clc
    ret
.none:
    stc
    ret

; ---------------------------------------------------------------- output

; console_put: AL to the screen and COM1. Keeps every register.
console_put:
    pushad
    cmp byte [console_copied], 0
    je .bios
    call copied_put
    jmp .serial
.bios:
    push ax
    mov ah, 0Eh
    mov bx, 0007h
    int 10h
    pop ax
.serial:
    call serial_write
    cmp al, 10
    sete byte [at_line_start]
    popad
    ret

; print: the zero-ended text at DS:SI (segment 0).
print:
    push ax
    push si
.next:
    lodsb
    test al, al
    jz .done
    call console_put
    jmp .next
.done:
    pop si
    pop ax
    ret

print_line_end:
    push si
    mov si, line_end_text
    call print
    pop si
    ret

print_decimal:
    pushad
    xor ah, ah
    mov bl, 10
    xor cx, cx
.divide:
    div bl
    push ax
    inc cx
    xor ah, ah
    test al, al
    jnz .divide
.put:
    pop ax
    mov al, ah
    add al, "0"
    call console_put
    loop .put
    popad
    ret

print_hex_byte:
    push ax
    shr al, 4
    call .digit
    pop ax
    push ax
    and al, 0Fh
    call .digit
    pop ax
    ret
.digit:
    add al, "0"
    cmp al, "9"
    jbe .put
    add al, "A" - "9" - 1
.put:
    call console_put
    ret

; ---------------------------------------------------------------- COM1

; 115200 baud, 8 bits, no parity, one stop bit, polled. A machine without
; COM1 (no port in the BIOS data area) has the screen and keyboard only.
serial_init:
    mov dx, [BIOS_COM1]
    mov [serial_port], dx
    test dx, dx
    jz .done
    add dx, 3
    mov al, 80h                         ; the divisor follows
    out dx, al
    sub dx, 3
    mov al, 1
    out dx, al
    inc dx
    xor al, al
    out dx, al
    add dx, 2
    mov al, 03h
    out dx, al
    inc dx                              ; the FIFOs as they are: a byte already come stays
    mov al, 03h                         ; DTR, RTS
    out dx, al
    sub dx, 3
    xor al, al                          ; no interrupts
    out dx, al
.done:
    ret

serial_write:
    pushad
    mov dx, [serial_port]
    test dx, dx
    jz .done
    mov ah, al
    add dx, 5
    ; An emulator's UART may stay busy for a while when its host is loaded, so
    ; wait long (4M polls); a UART that never frees is then taken as absent,
    ; so that a broken port costs one wait, not one a byte.
    mov ecx, 400000h
.wait:
    in al, dx
    test al, 20h
    jnz .send
    a32 loop .wait
    mov word [serial_port], 0
    jmp .done
.send:
    sub dx, 5
    mov al, ah
    out dx, al
.done:
    popad
    ret

; serial_read: a byte into AL, CF clear; CF set when none has come. An LF
; right after a CR is dropped, so that CR LF is one line end and one key.
serial_read:
    push dx
    mov dx, [serial_port]
    test dx, dx
    jz .none
    cmp byte [stash_length], 0          ; what came in while COM1 was looped back
    je .port
    call stash_take
    jmp .byte
.port:
    add dx, 5
    in al, dx
    cmp al, 0FFh
    je .none                            ; nothing there
    test al, 1
    jz .none
    sub dx, 5
    in al, dx
.byte:
    cmp al, 10
    jne .keep
    cmp byte [serial_after_cr], 0
    mov byte [serial_after_cr], 0
    jne .none
.keep:
    cmp al, 13
    sete byte [serial_after_cr]
    pop dx
    clc
    ret
.none:
    pop dx
    stc
    ret

%include "console_copy.inc"

; ---------------------------------------------------------------- data

running_text        db "dctest boot: running ", 0
menu_text           db "dctest boot: programs on this disk:", 13, 10, 0
menu_item_text      db "dctest boot:   ", 0
choose_text         db "dctest boot: choose 1-", 0
choose_letters_text db " or A-", 0
left_out_text       db " (", 0
left_out_end_text   db " more not shown)", 0
choose_wait_text    db "; in 5 s or at Enter: ", 0
exit_text           db "dctest boot: exit status ", 0
video_mode_text     db ", video mode ", 0
no_video_text       db ", no video BIOS", 0
halted_text         db "dctest boot: halted", 13, 10, 0
unknown_text        db "dctest boot: unknown DOS call AH=", 0
unknown_ax_text     db "h, AX=", 0
disk_failed_text    db "dctest boot: cannot read the disk", 13, 10, 0
no_program_text     db "dctest boot: no .COM program on the disk", 13, 10, 0
cut_short_text      db "dctest boot: the program's file is cut short", 13, 10, 0
too_large_text      db "dctest boot: the program is larger than a COM file can be", 13, 10, 0
memory_text         db "dctest boot: the program needs more memory than there is", 13, 10, 0
relocations_text    db "dctest boot: the program's relocations are not served", 13, 10, 0
long_tail_text      db "dctest boot: the .ARG line of ", 0
long_tail_end_text  db " is longer than the 125 bytes of a command tail", 13, 10, 0
ctrl_c_text         db "^C"
line_end_text       db 13, 10, 0
back_text           db 8, " ", 8, 0
dctest_name         db "DCTEST.COM", 0
dctest_name_length  equ $ - dctest_name

serial_port         dw 0
serial_after_cr     db 0
at_line_start       db 1
scan_pending        db 0
pending_scan        db 0
exit_status         db 0
program_size        dd 0
memory_end          dw 0                ; the first segment past memory
is_exe              db 0
exe_ss              dw 0
exe_sp              dw 0
exe_cs              dw 0
exe_ip              dw 0
root_lba            dw 0
data_lba            dw 0
program_count       db 0
left_out            db 0
default_program     dw 0
program             dw 0
line_length         dw 0
line_pos            dw 0
LINE_ROOM           equ 128
line                times LINE_ROOM db 0
programs            times MAX_PROGRAMS * P_ENTRY db 0
tail_name           times 8 db 0
                    db "ARG"

    times LOADER_SECTORS * SECTOR - ($ - $$) db 0
