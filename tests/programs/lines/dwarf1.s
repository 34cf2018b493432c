/* Hand-written DWARF 1 (".debug" entries and ".line" rows; no compiler
   here writes them) over code bytes of no machine in particular, assembled
   for machines that the ARM vectors do not claim (the generic ELF vectors
   read DWARF 1). Linked at 0x8000:
     unit "dw1.c" [0x8000, 0x8018): functions main [0x8000, 0x8010) and
       helper [0x8010, 0x8018); rows 0x8000:5 0x8008:6 0x800c:8 0x8010:20
       0x8014:21 0x8018:22 (the last row ends the table);
     unit "second.c" [0x8018, 0x8024): function other [0x8018, 0x8024);
       rows 0x8018:3 0x801c:4 0x8020:5 (0x8020 on matches no row). */
        .text
        .globl _start
_start:
main:   .space 16
helper: .space 8
other:  .space 12
other_end:

        .macro entry_header label, end, tag
\label: .long \end - \label
        .short \tag
        .endm
        .macro address_attribute name, value
        .short \name
        .long \value
        .endm

        .section .debug,""
.Ldebug:
        entry_header .Lcu1, .Lcu1_end, 0x11
        .short 0x0038
        .asciz "dw1.c"
        address_attribute 0x0111, main
        address_attribute 0x0121, other
        address_attribute 0x0106, .Lrows1 - .Lline
        address_attribute 0x0012, .Lcu2 - .Ldebug
.Lcu1_end:
        entry_header .Lmain, .Lmain_end, 0x06
        address_attribute 0x0012, .Lhelper - .Ldebug
        .short 0x0038
        .asciz "main"
        address_attribute 0x0111, main
        address_attribute 0x0121, helper
.Lmain_end:
        entry_header .Lhelper, .Lhelper_end, 0x14
        address_attribute 0x0012, .Lend1 - .Ldebug
        .short 0x0038
        .asciz "helper"
        .short 0x0055                   /* a 2-byte value, passed over */
        .short 7
        address_attribute 0x0111, helper
        address_attribute 0x0121, other
.Lhelper_end:
.Lend1: .long 4                         /* padding ends the children */
        entry_header .Lcu2, .Lcu2_end, 0x11
        .short 0x0038
        .asciz "second.c"
        address_attribute 0x0111, other
        address_attribute 0x0121, other_end
        address_attribute 0x0106, .Lrows2 - .Lline
        address_attribute 0x0012, .Lend2 - .Ldebug
.Lcu2_end:
        entry_header .Lother, .Lother_end, 0x06
        .short 0x0038
        .asciz "other"
        address_attribute 0x0111, other
        address_attribute 0x0121, other_end
.Lother_end:
.Lend2: .long 4
        .long 4

        .macro row line, offset
        .long \line
        .short 0
        .long \offset
        .endm
        .section .line,""
.Lline:
.Lrows1:
        .long .Lrows1_end - .Lrows1
        .long main
        row 5, 0
        row 6, 8
        row 8, 12
        row 20, 16
        row 21, 20
        row 22, 24
.Lrows1_end:
.Lrows2:
        .long .Lrows2_end - .Lrows2
        .long other
        row 3, 0
        row 4, 4
        row 5, 8
.Lrows2_end:
