@ VFP11 code with the erratum's hazards: a multiply, divide or square root
@ whose source register one of the next instructions overwrites. Scalar
@ mode looks one instruction ahead, vector mode two.
        .syntax unified
        .arm
        .fpu vfp2
        .text
        .global _start
        .type _start, %function
_start:
        fmuls s0, s1, s2        @ reads s1 ...
        flds s1, [r0]           @ ... which this load overwrites: veneer
        fmuls s4, s5, s6
        mov r1, r1              @ an integer instruction between
        flds s5, [r0]           @ two ahead: a hazard in vector mode only
        fdivd d2, d0, d1
        fldd d1, [r0]           @ double registers: veneer
        fsqrtseq s8, s9         @ conditional: the branch keeps EQ
        fmsr s9, r2             @ transfer from an ARM register: veneer
        fadds s10, s11, s12
        flds s13, [r0]          @ no register in common: nothing
        bx lr
