/* Standard streams and exit statuses through newlib. The first argument
   picks the case; without arguments (RedBoot passes none) the program copies
   standard input to standard output and reports on standard error. */
#include <assert.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int copy_input(void)
{
    char line[256];
    unsigned long total = 0;
    while (fgets(line, sizeof line, stdin) != NULL) {
        total += strlen(line);
        fputs(line, stdout);
    }
    printf("read %lu bytes%s\n", total, feof(stdin) ? " to the end" : "");
    errno = ENOENT;
    perror("perror");
    fprintf(stderr, "to stderr\n");
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return copy_input();
    const char *what = argv[1];
    int n = argc > 2 ? atoi(argv[2]) : 0;
    if (strcmp(what, "streams") == 0) {
        printf("out 1\n");
        fflush(stdout);
        fprintf(stderr, "err 1\n");
        printf("out 2\n");
        return 0;
    }
    if (strcmp(what, "spin") == 0) {
        /* Printed and flushed, then hung: a runner kills it. */
        printf("before the spin\n");
        fflush(stdout);
        for (;;)
            __asm__ volatile("");
    }
    if (strcmp(what, "exit") == 0)
        exit(n);
    if (strcmp(what, "return") == 0)
        return n;
    if (strcmp(what, "abort") == 0)
        abort();
    if (strcmp(what, "assert") == 0)
        assert(n == 1);
    return 99;
}
