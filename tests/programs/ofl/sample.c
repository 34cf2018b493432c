/* A small program whose files (object, executable, archive and the
   objcopy text formats) the object-file library tests read. */
#include "armsim_test.h"

const char greeting[] = "sample data for the object-file library";
int counter = 3;

int twice(int value) { return 2 * value + counter; }

void _start(void)
{
    angel_write0(greeting);
    angel_exit(twice(counter) == 9);
}
