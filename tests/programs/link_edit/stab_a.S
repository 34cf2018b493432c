/* Debugging entries of one source file, including a header file, a
   function the program calls, one nothing calls, and two variables. */
#include "stabs.h"

	.section .text.stab_a_used,"ax",%progbits
	.globl stab_a_used
	.type stab_a_used, %function
stab_a_used:
	mov r0, #11
	bx lr

	.section .text.stab_a_unused,"ax",%progbits
	.globl stab_a_unused
	.type stab_a_unused, %function
stab_a_unused:
	mov r0, #12
	bx lr

	.section .data.stab_a_var,"aw",%progbits
	.globl stab_a_var
stab_a_var:
	.word 5

	.section .data.stab_a_gone,"aw",%progbits
	.globl stab_a_gone
stab_a_gone:
	.word 6

	.section .stab,"",%progbits
	STAB(1, 0, 11, .Lend - .Lstart)
	STAB(.Lso - .Lstart, N_SO, 0, 0)
	STAB(.Lhdr - .Lstart, N_BINCL, 0, 0)
	STAB(.Ltype - .Lstart, N_LSYM, 0, 0)
	STAB(0, N_EINCL, 0, 0)
	STAB(.Lused - .Lstart, N_FUN, 0, stab_a_used)
	STAB(0, N_SLINE, 3, 0)
	STAB(0, N_FUN, 0, 8)
	STAB(.Lunused - .Lstart, N_FUN, 0, stab_a_unused)
	STAB(0, N_SLINE, 7, 0)
	STAB(0, N_FUN, 0, 8)
	STAB(.Lvar - .Lstart, N_STSYM, 0, stab_a_var)
	STAB(.Lgone - .Lstart, N_STSYM, 0, stab_a_gone)

	.section .stabstr,"",%progbits
.Lstart:
	.byte 0
	.asciz "stab_a.c"
.Lso:
	.asciz "/src/"
.Lhdr:
	.asciz "common.h"
.Ltype:
	.asciz "count_t:t(1,1)=r(1,1);0;127;"
.Lused:
	.asciz "stab_a_used:F(0,1)"
.Lunused:
	.asciz "stab_a_unused:F(0,1)"
.Lvar:
	.asciz "stab_a_var:S(0,1)"
.Lgone:
	.asciz "stab_a_gone:S(0,1)"
.Lend:
