/* The example the README runs: console output, arguments and an exit status. */
#include <stdio.h>

int main(int argc, char **argv)
{
    printf("Hello from an ARM program running under armsim.\n");
    for (int i = 1; i < argc; i++)
        printf("argument %d: %s\n", i, argv[i]);
    unsigned long long fib[2] = {0, 1};
    for (int i = 0; i < 90; i++) {
        unsigned long long next = fib[0] + fib[1];
        fib[0] = fib[1];
        fib[1] = next;
    }
    printf("fib(90) = %llu, 355/113 = %.6f\n", fib[0], 355.0 / 113.0);
    return 0;
}
