// Calls the function that follows the start-up code without unwind data.
#include "armsim_test.h"

int lead_first(int);

int main(void)
{
    int value = lead_first(2);
    angel_write0("value ");
    angel_write_hex(value);
    angel_write0("\n");
    angel_exit(value == 7);
}
