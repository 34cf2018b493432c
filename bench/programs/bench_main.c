/* The benchmark program around one kernel (BENCH_KERNEL, named BENCH_NAME):
   reads the scale from the command line, runs the kernel once and prints
   its checksum. Built for ARM with newlib (Angel calls) and for the host. */
#include <stdio.h>
#include <stdlib.h>

#include "bench.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s SCALE\n", argc > 0 ? argv[0] : BENCH_NAME);
        return 2;
    }
    char *end;
    unsigned long scale = strtoul(argv[1], &end, 10);
    if (*end != '\0' || scale == 0 || scale > 0xffffffffUL) {
        fprintf(stderr, "%s: bad scale '%s'\n", BENCH_NAME, argv[1]);
        return 2;
    }
    void *work = calloc(1, BENCH_WORK_BYTES);
    if (work == NULL) {
        fprintf(stderr, "%s: no memory for the work area\n", BENCH_NAME);
        return 1;
    }
    uint32_t checksum = BENCH_KERNEL((uint32_t)scale, work);
    printf("%s %lu %08lx\n", BENCH_NAME, scale, (unsigned long)checksum);
    free(work);
    return 0;
}
