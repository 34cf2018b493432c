/* A second source file including the same header with the same text (its
   file number in the type reference differs, which does not count). Built
   with OTHER_TEXT it is a third file whose header text differs from the
   first's in one character of its type. */
#include "stabs.h"

#ifdef OTHER_TEXT
#define USED stab_c_used
#define FILE_NAME "stab_c.c"
#define TYPE_TEXT "count_t:t(3,1)=r(3,1);0;255;"
#define USED_TEXT "stab_c_used:F(0,1)"
#else
#define USED stab_b_used
#define FILE_NAME "stab_b.c"
#define TYPE_TEXT "count_t:t(2,1)=r(2,1);0;127;"
#define USED_TEXT "stab_b_used:F(0,1)"
#endif

	.section .text.USED,"ax",%progbits
	.globl USED
	.type USED, %function
USED:
	mov r0, #22
	bx lr

	.section .stab,"",%progbits
	STAB(1, 0, 5, .Lend - .Lstart)
	STAB(.Lso - .Lstart, N_SO, 0, 0)
	STAB(.Lhdr - .Lstart, N_BINCL, 0, 0)
	STAB(.Ltype - .Lstart, N_LSYM, 0, 0)
	STAB(0, N_EINCL, 0, 0)
	STAB(.Lused - .Lstart, N_FUN, 0, USED)
	STAB(0, N_FUN, 0, 8)

	.section .stabstr,"",%progbits
.Lstart:
	.byte 0
	.asciz FILE_NAME
.Lso:
	.asciz "/src/"
.Lhdr:
	.asciz "common.h"
.Ltype:
	.asciz TYPE_TEXT
.Lused:
	.asciz USED_TEXT
.Lend:
