/* Freestanding Thumb program: its entry point (_start, Thumb code) has bit
   0 set in the ELF header, so the run must start in Thumb state. */
#include "armsim_test.h"

__attribute__((section(".text.start"), naked)) void _start(void)
{
    __asm__ volatile("ldr r0, =0x80000\n\tmov sp, r0\n\tbl main\n\t.ltorg\n");
}

int main(void)
{
    angel_write0("started in Thumb state\n");
    angel_exit(1);
}
