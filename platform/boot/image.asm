; The blank disk: boot sector, loader, two empty FATs, an empty root
; directory and free space. The programs are copied on with mtools. With
; PARTITION_START, the same as a hard disk's partition.
%include "layout.inc"
%ifdef PARTITION_START
    incbin "boot-partition.bin"
%else
    incbin "boot.bin"
%endif
    incbin "loader.bin"
    times RESERVED * SECTOR - ($ - $$) db 0
%rep FAT_COUNT
    db MEDIA, 0FFh, 0FFh
    times FAT_SECTORS * SECTOR - 3 db 0
%endrep
    times TOTAL_SECTORS * SECTOR - ($ - $$) db 0
