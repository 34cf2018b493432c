/* A program whose image spans code, read-only data, initialised data and
   zeroed data, so that every text format has to carry all of them. */
#include <stdio.h>
#include <string.h>

static const char greeting[] = "text formats";
static int table[8] = {3, 1, 4, 1, 5, 9, 2, 6};
static int scratch[64];

int main(void)
{
    int sum = 0;
    for (int i = 0; i < 8; i++) {
        scratch[i] = table[i] * table[i];
        sum += scratch[i];
    }
    printf("%s: sum of squares %d, length %u\n", greeting, sum, (unsigned)strlen(greeting));
    return sum % 7;
}
