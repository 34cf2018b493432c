@ ARM relocations against the targets of targets.s: calls and jumps to ARM
@ and Thumb functions (BL becomes BLX for a Thumb target), a conditional BL,
@ data words (absolute, PC-relative, TARGET1, PREL31) and a V4BX marker.
	.syntax unified
	.arm
	.text
	.globl _start
_start:
	bl arm_fn
	bl thumb_fn
	b arm_fn
	blx thumb_fn
	blne arm_fn
	ldr r0, lit
	.reloc ., R_ARM_V4BX
	bx lr
lit:
	.word data_obj
	.word thumb_fn
	.word data_obj - .
	.word data_obj(target1)
	.word arm_fn(prel31)
	.word thumb_fn(prel31)
