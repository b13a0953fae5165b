; Boot sector of the dctest disk: the FAT12 parameters of a 1.44 MB floppy,
; then code that loads the loader from the reserved sectors behind it and
; jumps to it with the boot drive in DL. Booted as a hard disk (a USB stick,
; QEMU -drive if=ide) the BIOS's own geometry of the drive is used; as a
; partition's boot sector, behind an MBR, its hidden sectors are the
; partition's start.
%include "layout.inc"
bits 16
cpu 386
org BOOT_ADDRESS

    jmp short start
    nop
    db "DCTEST  "
bpb_bytes_per_sector    dw SECTOR
bpb_sectors_per_cluster db 1
bpb_reserved            dw RESERVED
bpb_fats                db FAT_COUNT
bpb_root_entries        dw ROOT_ENTRIES
bpb_total_sectors       dw TOTAL_SECTORS
bpb_media               db MEDIA
bpb_fat_sectors         dw FAT_SECTORS
bpb_spt                 dw 18
bpb_heads               dw 2
bpb_hidden              dd HIDDEN
bpb_total_large         dd 0
bpb_drive               db 0
                        db 0
                        db 29h          ; the extended fields follow
                        dd 20261224h    ; volume serial number
                        db "DCTEST     "
                        db "FAT12   "

start:
    cli
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, BOOT_ADDRESS
    sti
    cld
    jmp 0:.flat             ; some BIOSes enter at 07C0h:0000h
.flat:
    mov [bpb_drive], dl
    mov ah, 08h             ; drive parameters
    int 13h
    jc .geometry_known
    and cx, 3Fh
    jz .geometry_known
    mov [bpb_spt], cx
    mov al, dh
    xor ah, ah
    inc ax
    mov [bpb_heads], ax
.geometry_known:
    xor ax, ax
    mov es, ax              ; function 08h sets ES:DI for floppies
    call disk_init
    mov ax, 1
    mov bx, LOADER_ADDRESS
    mov cx, LOADER_SECTORS
.next:
    call read_sector_to
    jc .failed
    inc ax
    add bx, SECTOR
    loop .next
    mov dl, [bpb_drive]
    jmp 0:LOADER_ADDRESS

.failed:
    mov si, failed_text
.print:
    lodsb
    test al, al
    jz .halt
    mov ah, 0Eh
    mov bx, 0007h
    int 10h
    jmp .print
.halt:
    hlt
    jmp .halt

%include "disk.inc"

failed_text db "dctest boot: cannot read the loader", 13, 10, 0

    times 510 - ($ - $$) db 0
    dw 0AA55h
