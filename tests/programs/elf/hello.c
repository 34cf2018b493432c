/* A small C program with initialised and zeroed data, so that an executable
   carries .text, .rodata, .data and .bss. */
#include <stdio.h>

int counter = 3;
static char scratch[64];

int main(int argc, char **argv)
{
    scratch[0] = (char)argc;
    printf("elf fixture: %d %s\n", counter + scratch[0], argc > 1 ? argv[1] : "-");
    return 0;
}
