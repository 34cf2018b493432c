/*
 * Prints the argument count and first argument, then returns 7.
 */
#include <stdio.h>

int main(int argc, char **argv)
{
    printf("hello, world: argc=%d %s\n", argc, argc > 1 ? argv[1] : "-");
    return 7;
}
