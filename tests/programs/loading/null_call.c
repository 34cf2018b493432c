/* Freestanding program that calls through a null pointer after printing a
   line. With OWN_CODE_AT_0 it first puts its own code at address 0 (a jump
   to `own_reset`), which must then run as the program's code. */
#include "armsim_test.h"

__attribute__((section(".text.start"), naked, target("arm"))) void _start(void)
{
    __asm__ volatile("ldr sp, =0x80000\n\tbl main\n\t.ltorg\n");
}

static void own_reset(void)
{
    angel_write0("own code at 0\n");
    angel_exit(1);
}

int main(void)
{
#ifdef OWN_CODE_AT_0
    volatile unsigned *zero = (volatile unsigned *)0;
    zero[0] = 0xe51ff004; /* ldr pc, [pc, #-4] */
    zero[1] = (unsigned)&own_reset;
#else
    (void)own_reset;
#endif
    void (*volatile target)(void) = 0;
    angel_write0("calling null\n");
    target();
    angel_write0("returned\n");
    angel_exit(1);
}
