/* A program whose .bss (16 MB) reaches far above the default memory size:
   it touches both ends of the block and prints a line. */
#include <stdio.h>

static char block[16 << 20];

int main(void)
{
    block[0] = 1;
    block[sizeof block - 1] = 2;
    printf("bss ends at %p: %d %d\n", (void *)(block + sizeof block), block[0], block[sizeof block - 1]);
    return 0;
}
