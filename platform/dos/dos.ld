/* DCTEST.COM: one flat image that DOS loads at offset 100h of a segment
   shared by code, data and stack (CS = DS = ES = SS). */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Kept only to be checked: nothing runs static constructors. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    __image_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    /DISCARD/ : { *(.eh_frame .eh_frame_hdr .comment .note .note.*) }
}

ASSERT(SIZEOF(.init_array) == 0, "static constructors are not run in DCTEST.COM")
/* DOS loads at most FF00h bytes of a COM file; the stack grows down from FFFEh. */
ASSERT(__image_end - 0x100 <= 0xFF00, "DCTEST.COM is too large")
ASSERT(__bss_end <= 0xE000, "data leaves less than 8 KB of stack")
