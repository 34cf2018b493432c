/* A file whose only stab entries describe a function that garbage
   collection removes: after its block header goes (it is not the first
   file) and the function's entries go, its ".stab" is left out. */
#include "stabs.h"

	.section .text.stab_gone_fn,"ax",%progbits
	.globl stab_gone_fn
	.type stab_gone_fn, %function
stab_gone_fn:
	mov r0, #44
	bx lr

	.section .stab,"",%progbits
	STAB(1, 0, 2, .Lend - .Lstart)
	STAB(.Lfn - .Lstart, N_FUN, 0, stab_gone_fn)
	STAB(0, N_FUN, 0, 8)

	.section .stabstr,"",%progbits
.Lstart:
	.byte 0
	.asciz "stab_gone.c"
.Lfn:
	.asciz "stab_gone_fn:F(0,1)"
.Lend:
