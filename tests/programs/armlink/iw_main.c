/* Interworking and a far call: ARM main calls a Thumb function, which calls
   an ARM one, and a Thumb function placed 40 MB away (.far_text), which
   calls back; the exit status says whether every call returned right. */
#include "armsim_test.h"
int thumb_twice(int);
int arm_add(int, int);
int far_call(int);
__attribute__((section(".text.start"), naked, target("arm"))) void _start(void)
{
    __asm__ volatile("ldr sp, =0x80000\n\tbl main\n\t");
}
int main(void)
{
    int v = thumb_twice(21);
    v = arm_add(v, 100);
    v = far_call(v);
    angel_write_hex(v);
    angel_write0("\n");
    angel_exit(v == 2 * 21 + 100 + 7);
}
