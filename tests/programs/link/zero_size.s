@ A variable without a size (zero-sized to a linker) in a shared object
@ (assembled with -defsym DEFINE), and a program word naming it, which would
@ need a copy of it.
.ifdef DEFINE
	.data
	.globl	zero_var
	.type	zero_var, %object
zero_var:
	.word	7
.else
	.text
	.globl	_start
	.type	_start, %function
_start:
	bx	lr
	.word	zero_var
.endif
