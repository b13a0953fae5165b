/* A DOS program in two segments, as an MZ executable (DOS loads it by its
   signature whatever its name ends in): the code in one, addressed by CS
   from offset 0, and the read-only data, the data, .bss and the stack in
   the other (DS = ES = SS). g++ -m16 reaches code only through CS and data
   only through DS and SS, so each has a 64 KB segment of its own. No
   relocations: the start-up takes the data segment from SS, which DOS (or
   the boot loader) sets from the header. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

HEADER_BYTES = 32;

SECTIONS
{
    /* Its address is no segment's: only its place in the file counts. */
    .header 0x100000 : AT(0) {
        SHORT(0x5A4D)                                   /* "MZ" */
        SHORT(__file_bytes % 512)                       /* bytes in the last page */
        SHORT((__file_bytes + 511) / 512)               /* 512-byte pages */
        SHORT(0)                                        /* relocations */
        SHORT(HEADER_BYTES / 16)                        /* header paragraphs */
        SHORT(__extra_paragraphs)                       /* memory needed past the image */
        SHORT(0xFFFF)                                   /* and wanted: all, as a COM program */
        SHORT(__data_paragraph)                         /* SS, from the image's start */
        SHORT(0xFFFE)                                   /* SP */
        SHORT(0)                                        /* checksum, unused */
        SHORT(_start)                                   /* IP */
        SHORT(0)                                        /* CS, from the image's start */
        SHORT(0x1C)                                     /* the relocation table: none */
        SHORT(0)                                        /* overlay */
        . = HEADER_BYTES;
    }
    .text 0 : AT(HEADER_BYTES) {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    __code_end = .;
    /* The data segment starts at the paragraph after the code; its first
       16 bytes hold nothing, so that no object has the address 0. */
    __data_image = ALIGN(SIZEOF(.text), 16);
    __data_paragraph = __data_image / 16;
    .rodata 0 : AT(HEADER_BYTES + __data_image) {
        . = 16;
        *(.rodata .rodata.*)
    }
    .data : { *(.data .data.*) }
    /* Kept only to be checked: nothing runs static constructors. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    __image_end = .;
    __file_bytes = HEADER_BYTES + __data_image + __image_end;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    /* The whole data segment, and the 16 KB above it that the CRC's tables
       take (crc32_slices.cpp). */
    __extra_paragraphs = (0x10000 + 0x4000 - __image_end + 15) / 16;
    /DISCARD/ : { *(.eh_frame .eh_frame_hdr .comment .note .note.*) }
}

ASSERT(SIZEOF(.init_array) == 0, "static constructors are not run in a DOS program")
ASSERT(__code_end <= 0x10000, "the code passes its 64 KB segment")
/* The stack grows down from FFFEh of the data segment. */
ASSERT(__bss_end <= 0xE000, "data leaves less than 8 KB of stack")
