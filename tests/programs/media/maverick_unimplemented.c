/* The accumulator group of the Maverick unit is not implemented: its first
   instruction ends the program with status 1. */
#include <stdio.h>

#include "media_maverick.h"

int main(void)
{
    printf("before cfmadd32\n");
    fflush(stdout);
    MV_OP(6, 0, 0, 0, 1, 2); /* cfmadd32 */
    printf("after cfmadd32\n");
    return 0;
}
