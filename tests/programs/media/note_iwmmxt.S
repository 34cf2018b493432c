@ Runs the program on the iWMMXt processor (XScale with the iWMMXt unit).
#include "arch_note.inc"
        arm_arch_note iWMMXt
