/* A stab entry whose string index lies past its string section. */
#include "stabs.h"

	.text
	.globl _start
_start:
	bx lr

	.section .stab,"",%progbits
	STAB(1, 0, 1, 4)
	STAB(9, N_SO, 0, 0)

	.section .stabstr,"",%progbits
	.byte 0
	.asciz "x.c"
