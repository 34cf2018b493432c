@ Thumb relocations: BL to ARM (BLX when available) and Thumb targets,
@ the short branches and literal-pool words.
	.syntax unified
	.thumb
	.text
	.globl _start
	.thumb_func
_start:
	bl arm_fn
	bl thumb_fn
	b thumb_fn
	beq thumb_fn
	ldr r0, =data_obj
	ldr r1, =thumb_fn
	bx lr
	.ltorg
