// Calls the functions of unwind_fns.S, whose unwind-index entries the link
// folds; the program's behaviour is that of the code whatever the table.
#include "armsim_test.h"

int inl_a(int), inl_b(int), cant_a(int), cant_b(int), tab_a(int), no_info(int), inl_c(int);

__attribute__((section(".text.start"), naked)) void _start(void)
{
    __asm__ volatile("ldr r0, =0x80000\n\tmov sp, r0\n\tbl main\n\t");
}

int main(void)
{
    int sum = inl_c(no_info(tab_a(cant_b(cant_a(inl_b(inl_a(0)))))));
    angel_write0("sum ");
    angel_write_hex(sum);
    angel_write0("\n");
    angel_exit(sum == 28);
}
