/*
 * Prints the lowest-addressed byte of 0x11223344, so 0x00000044 tells of little-endian data and
 * 0x00000011 of big-endian, then reports success.
 */
#include "armsim_test.h"

__attribute__((section(".text.start"), naked, target("arm"))) void _start(void)
{
    __asm__ volatile("ldr sp, =0x80000\n\tbl main\n\t");
}

static unsigned words[4] = {0x11223344u, 0x55667788u, 0, 0};

int main(void)
{
    const unsigned char *bytes = (const unsigned char *)words;
    angel_write0("first byte ");
    angel_write_hex(bytes[0]);
    angel_write0("\n");
    angel_exit(1);
}
