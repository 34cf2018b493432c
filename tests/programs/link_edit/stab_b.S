/* A second source file including the same header with the same text (its
   file number in the type reference differs, which does not count). */
#include "stabs.h"

	.section .text.stab_b_used,"ax",%progbits
	.globl stab_b_used
	.type stab_b_used, %function
stab_b_used:
	mov r0, #22
	bx lr

	.section .stab,"",%progbits
	STAB(1, 0, 5, .Lend - .Lstart)
	STAB(.Lso - .Lstart, N_SO, 0, 0)
	STAB(.Lhdr - .Lstart, N_BINCL, 0, 0)
	STAB(.Ltype - .Lstart, N_LSYM, 0, 0)
	STAB(0, N_EINCL, 0, 0)
	STAB(.Lused - .Lstart, N_FUN, 0, stab_b_used)
	STAB(0, N_FUN, 0, 8)

	.section .stabstr,"",%progbits
.Lstart:
	.byte 0
	.asciz "stab_b.c"
.Lso:
	.asciz "/src/"
.Lhdr:
	.asciz "common.h"
.Ltype:
	.asciz "count_t:t(2,1)=r(2,1);0;127;"
.Lused:
	.asciz "stab_b_used:F(0,1)"
.Lend:
