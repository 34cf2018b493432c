@ ARMv7 relocations: MOVW/MOVT in ARM and Thumb, the wide Thumb branches
@ (B.W, conditional B.W, BL to ARM becoming BLX) and the ARM immediates.
	.syntax unified
	.text
	.arm
	.globl _start
_start:
	movw r0, #:lower16:data_obj
	movt r0, #:upper16:data_obj
	movw r1, #:lower16:thumb_fn
	movt r1, #:upper16:thumb_fn
	movw r2, #:lower16:data_obj - .
	movt r2, #:upper16:data_obj - .
	bl thumb_fn
	.thumb
	.thumb_func
thumb_code:
	movw r0, #:lower16:data_obj
	movt r0, #:upper16:data_obj
	movw r1, #:lower16:thumb_fn
	movt r1, #:upper16:data_obj - .
	b.w thumb_fn
	beq.w thumb_fn
	bl arm_fn
	bl thumb_fn
	bx lr
