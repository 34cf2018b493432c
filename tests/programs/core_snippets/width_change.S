@ From 32-bit supervisor mode into 26-bit supervisor mode (3) and on: the
@ instructions after the status write run in the 26-bit executor, and the
@ end marker's entry (a 32-bit mode again) brings the 32-bit one back.
#include "snippet.inc"
        .arm
        .text
        .global start
start:  mov     r0, #1
        msr     cpsr_c, #0xc3           @ 26-bit supervisor, I and F set
        add     r0, r0, #1
        add     r0, r0, #1
        .global end_at
end_at: SNIPPET_END
