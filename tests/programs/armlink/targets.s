@ Targets of the relocation fixtures: an ARM function, a Thumb function,
@ a Thumb function within CBZ reach of the ARMv7 fixture, and a data word.
	.syntax unified
	.section .targets_a,"ax",%progbits
	.arm
	.globl arm_fn
	.type arm_fn,%function
arm_fn:
	bx lr
	.section .targets_t,"ax",%progbits
	.thumb
	.globl thumb_fn
	.type thumb_fn,%function
	.thumb_func
thumb_fn:
	bx lr
	.data
	.globl data_obj
data_obj:
	.word 1
	.section .targets_n,"ax",%progbits
	.thumb
	.globl near_fn
	.type near_fn,%function
	.thumb_func
near_fn:
	bx lr
