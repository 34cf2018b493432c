@ A Thumb short branch (B.N, R_ARM_THM_JUMP11) to a label that the link
@ places out of its reach: no stub can serve it.
	.syntax unified
	.thumb
	.text
	.globl _start
	.thumb_func
_start:
	b.n far_label
	.section .far_text,"ax",%progbits
	.globl far_label
	.thumb_func
far_label:
	bx lr
