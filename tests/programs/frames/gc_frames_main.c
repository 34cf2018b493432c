// Calls the reached function of gc_frames.S; the link collects unused
// sections, and the frames decide nothing about what stays.
#include "armsim_test.h"

int kept_fn(int x);

__attribute__((section(".text.start"), naked)) void _start(void)
{
    __asm__ volatile("ldr sp, =0x80000\n\tbl main\n\t");
}

int main(void)
{
    angel_write0("kept ");
    angel_write_hex(kept_fn(41));
    angel_write0("\n");
    angel_exit(kept_fn(1) == 2);
}
