@ Runs the program on the ep9312 processor (ARMv4 with the Maverick unit).
#include "arch_note.inc"
        arm_arch_note ep9312
