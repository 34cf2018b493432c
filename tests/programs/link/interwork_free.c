// Freestanding ARMv4T interworking (no C library, so nothing raises the
// architecture to one with BLX): ARM calls Thumb through glue, Thumb calls
// ARM, and a far function is reached through a long-branch stub.
#include "armsim_test.h"

#define THUMB __attribute__((target("thumb"), noinline))
#define ARM __attribute__((target("arm"), noinline))

__attribute__((section(".text.start"), naked, target("arm"))) void _start(void)
{
    __asm__ volatile("ldr sp, =0x80000\n\tbl main\n\t");
}

ARM int arm_add(int a, int b) { return a + b; }
THUMB int thumb_mul(int a, int b) { return arm_add(a * b, 1); }
THUMB int thumb_call(int (*f)(int, int), int x) { return f(x, x); }
__attribute__((section(".far"), noinline, target("arm"))) int far_sub(int a, int b) { return a - b; }

ARM int main(void)
{
    angel_write0("mul ");
    angel_write_hex(thumb_mul(6, 7));
    angel_write0(" call ");
    angel_write_hex(thumb_call(arm_add, 8));
    angel_write0(" far ");
    angel_write_hex(far_sub(50, 8));
    angel_write0("\n");
    angel_exit(thumb_mul(2, 3) == 7 && far_sub(3, 1) == 2);
}
