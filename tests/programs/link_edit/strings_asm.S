@ A global and a local symbol inside a string section, and two equal
@ constants of a constant section (they end up as one).
	.section .rodata.str1.1,"aMS",%progbits,1
	.globl asm_word
asm_word:
	.asciz "merged"
local_word:
	.asciz "a word of the assembly file"

	.section .rodata.cst4,"aM",%progbits,4
	.globl k_first, k_second
	.p2align 2
k_first:
	.word 7
k_second:
	.word 7

	.text
	.globl asm_local_word
	.type asm_local_word, %function
asm_local_word:
	ldr r0, =local_word
	bx lr
	.ltorg
