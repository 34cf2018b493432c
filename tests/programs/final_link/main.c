/* A freestanding program split over two objects, for relocatable links:
   calls, data, constants and zeroed data cross between them. */
#include "armsim_test.h"

extern unsigned counter;
extern const char *greeting(void);
unsigned twice(unsigned x);
unsigned *slot(int i);

static unsigned local_table[3] = {1, 2, 3};

__attribute__((section(".text.start"), naked, target("arm"))) void _start(void)
{
    __asm__ volatile("ldr sp, =0x80000\n\tbl main\n\t");
}

int main(void)
{
    angel_write0(greeting());
    counter += twice(local_table[2]);
    *slot(3) = counter;
    angel_write_hex(*slot(3));
    angel_write0("\n");
    angel_exit(counter == 0x2a + 6);
}
