#include "full_int10.h"

// DCCHECK holds its video BIOS calls to a time limit (watchdog.h).
#if DOS_BIOS_WATCHDOG
#include "watchdog.h"
#define WATCH_ARM(resume) WATCH_ARM_ASM(resume)
#define WATCH_DISARM WATCH_DISARM_ASM
#else
#define WATCH_ARM(resume) ""
#define WATCH_DISARM ""
#endif

uint32_t fullFarTarget;
uint16_t fullFarLanding;
uint8_t fullFarUnbalanced;

// Every register from the block, the call, every register back into it; the
// same around INT 10h and around a far call (SS is the program's data
// segment, so the target is found while DS is the block's).
//
// Below the far call's return address lies a segment (fullFarLanding), so
// that a routine that pops one word more than it pushed, and so returns to
// (that segment):(our CS), lands on a far jump to fullFarOffByOne instead of
// in random memory; the stack is then where a normal return leaves it.
__asm__(R"(
    .macro FULL_LOAD
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movl 44(%esp), %esi
    pushl %esi
    movw 30(%esi), %es
    movl 0(%esi), %eax
    movl 4(%esi), %ebx
    movl 8(%esi), %ecx
    movl 12(%esi), %edx
    movl 20(%esi), %edi
    movl 24(%esi), %ebp
    pushw 28(%esi)
    movl 16(%esi), %esi
    popw %ds
    .endm
    .macro FULL_STORE
    pushfw
    pushw %ds
    pushl %esi
    movw %ss, %si
    movw %si, %ds
    movzwl %sp, %esp
    movl 8(%esp), %esi
    movl %eax, 0(%esi)
    movl %ebx, 4(%esi)
    movl %ecx, 8(%esi)
    movl %edx, 12(%esi)
    popl 16(%esi)
    movl %edi, 20(%esi)
    movl %ebp, 24(%esi)
    popw 28(%esi)
    movw %es, 30(%esi)
    popw 32(%esi)
    addl $4, %esp
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    cld
    retl
    .endm

    .text
    .globl FullInt10
FullInt10:
    FULL_LOAD
    )" WATCH_ARM("fullInt10Resume") R"(
    int $0x10
fullInt10Resume:
    )" WATCH_DISARM R"(
    FULL_STORE

    .globl FullFarCall
FullFarCall:
    FULL_LOAD
    )" WATCH_ARM("fullFarResume") R"(
    pushw %ss:fullFarLanding
    lcallw *%ss:fullFarTarget
    addw $2, %sp
fullFarResume:
    )" WATCH_DISARM R"(
    FULL_STORE

    .globl fullFarOffByOne
fullFarOffByOne:
    movb $1, %ss:fullFarUnbalanced
    jmp fullFarResume
)");
