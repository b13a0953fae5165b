#include "full_int10.h"

__asm__(R"(
    .text
    .globl FullInt10
FullInt10:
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
    int $0x10
    pushfw
    pushw %ds
    pushl %esi
    movw %cs, %si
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
)");
