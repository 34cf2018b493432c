/* Linked at address 0 and loaded as a raw binary: the program starts with its
   first byte, sets up its own stack and talks through Angel calls. */
#include "armsim_test.h"

__attribute__((section(".text.start"), naked, target("arm"))) void _start(void)
{
    __asm__ volatile("ldr sp, =0x80000\n\tbl main\n\t");
}

static const char message[] = "raw binary at zero\n";

int main(void)
{
    angel_write0(message);
    angel_exit(1);
}
