/* Freestanding program (no C library) for the byte orders that newlib does
   not cover; its data and bss give the loader more than one segment. */
#include "armsim_test.h"

__attribute__((section(".text.start"), naked, target("arm"))) void _start(void)
{
    __asm__ volatile("ldr sp, =0x80000\n\tbl main\n\t");
}

unsigned table[4] = {0x11223344u, 0x55667788u, 1, 2};
unsigned zeroed[16];

int main(void)
{
    zeroed[1] = table[0] + table[2];
    angel_write_hex(zeroed[1]);
    angel_write0("\n");
    angel_exit(1);
}
