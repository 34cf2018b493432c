@ One thread-local access model per object, chosen when assembling:
@ -defsym GD, IE, LD or LE for the access (GOT words in .text, offsets in
@ .data); DEFINE for the variables in .tdata, GLOBAL to export those of the
@ general-dynamic, initial-exec and local-exec cases.
	.text
	.globl	_start
	.type	_start, %function
_start:
	bx	lr
	.p2align 2
.ifdef GD
	.word	gd_var(tlsgd)
.endif
.ifdef IE
	.word	ie_var(gottpoff)
.endif
.ifdef LD
	.word	ld_a(tlsldm)
	.data
	.word	ld_a(tlsldo)
	.word	ld_b(tlsldo)
.endif
.ifdef LE
	.data
	.word	le_a(tpoff)
	.word	le_b(tpoff)
.endif

.ifdef DEFINE
	.section .tdata,"awT",%progbits
	.p2align 2
.ifdef GLOBAL
	.globl	gd_var, ie_var, le_a, le_b
.endif
	.word	11
gd_var:	.word	1
ie_var:	.word	2
ld_a:	.word	3
ld_b:	.word	4
le_a:	.word	5
le_b:	.word	6
	.type	gd_var, %tls_object
	.type	ie_var, %tls_object
	.type	ld_a, %tls_object
	.type	ld_b, %tls_object
	.type	le_a, %tls_object
	.type	le_b, %tls_object
.endif
