/* Console output of integers, doubles and 64-bit arithmetic, the program's
   arguments, and an exit status: the first argument's number ("abort"
   aborts), 9 without arguments (RedBoot passes none). Built for every
   runtime (Angel, Demon, RedBoot), ARM and Thumb, v4T to v6. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    long long big = 123456789012345LL;
    unsigned long long mask = 0xfedcba9876543210ULL;
    volatile int divisor = 7;
    printf("args %d:", argc - 1);
    for (int i = 1; i < argc; i++)
        printf(" [%s]", argv[i]);
    printf("\n");
    printf("int %d %u %x %o %ld\n", -42, 4000000000u, 0xbeefu, 8u, -2147483647L - 1);
    printf("64 %lld %lld %lld %llu %llx\n", big * 3, big / divisor, -big % 1000, mask >> 4, mask * 3);
    printf("double %.3f %g %e %.10g\n", 3.14159265, 1e10 / 3, -0.000123, 2.0 / 3.0);
    if (argc > 1 && strcmp(argv[1], "abort") == 0)
        abort();
    return argc > 1 ? atoi(argv[1]) : 9;
}
