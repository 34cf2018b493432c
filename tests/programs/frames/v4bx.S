@ An ARMv4 leaf function returning with BX LR marked R_ARM_V4BX (the
@ assembler refuses BX for ARMv4, so the word is given as data): a link
@ for ARMv4 rewrites it as MOV PC, LR, or sends it through a veneer that
@ keeps interworking.
        .syntax unified
        .arm
        .section .text.start, "ax", %progbits
        .global _start
_start:
        ldr sp, =0x80000
        mov r0, #0x18
        ldr r1, =0x20026
        bl leaf
        svc 0x123456
leaf:
        add r1, r1, #0
        .reloc ., R_ARM_V4BX, 0
        .inst 0xe12fff1e  @ bx lr
