/* An XScale data breakpoint on loads of one word: the store passes, the
   load stops the run as a breakpoint. */
#include <stdio.h>

#include "copro_access.h"

volatile unsigned watched = 7;

int main(void)
{
    MCR(15, 0, c14, c0, 0, (unsigned)&watched); /* DBR0 */
    MCR(15, 0, c14, c4, 0, 3);                  /* DBCON: loads only */
    MCR(14, 0, c10, c0, 0, 0x80000000);         /* DCSR: global debug enable */
    watched = 9;
    printf("store passed\n");
    fflush(stdout);
    unsigned value = watched;
    printf("load passed %u\n", value);
    return 0;
}
