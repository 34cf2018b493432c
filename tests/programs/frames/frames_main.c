// Functions whose call-frame information lives in ".eh_frame" (the assembly
// files): the link edits those frames (an FDE of a discarded COMDAT copy
// goes, equal CIEs merge) and may add the ".eh_frame_hdr" search table; the
// program's own behaviour stays that of the code.
#include "armsim_test.h"

int helper(int x);
int twice(int x);
int with_personality(int x);

__attribute__((section(".text.start"), naked)) void _start(void)
{
#if defined(__thumb__)
    __asm__ volatile("ldr r0, =0x80000\n\tmov sp, r0\n\tbl main\n\t");
#else
    __asm__ volatile("ldr sp, =0x80000\n\tbl main\n\t");
#endif
}

int main(void)
{
    angel_write0("helper ");
    angel_write_hex(helper(20));
    angel_write0(" twice ");
    angel_write_hex(twice(21));
    angel_write0(" personality ");
    angel_write_hex(with_personality(5));
    angel_write0("\n");
    angel_exit(helper(1) == 4 && twice(2) == 4);
}
