@ More sections than the 16-bit section count of the file header can hold:
@ the assembler writes the real count into section header 0.
        .macro  one_section
        .section .s\@,"a"
        .byte   1
        .endm
        .rept   65300
        one_section
        .endr
