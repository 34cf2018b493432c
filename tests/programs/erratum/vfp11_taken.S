@ An object that defines the name the linker would give the first VFP11
@ veneer's return point.
        .data
        .global __vfp11_veneer_0_r
__vfp11_veneer_0_r:
        .word 0
