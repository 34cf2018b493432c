/* Console input: a line of text and a number. */
#include <stdio.h>

int main(void)
{
    char name[64];
    int number = 0;
    if (fgets(name, sizeof name, stdin) == NULL)
        return 1;
    if (scanf("%d", &number) != 1)
        return 2;
    printf("read %s", name);
    printf("twice %d\n", 2 * number);
    return 0;
}
