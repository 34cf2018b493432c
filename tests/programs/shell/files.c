/* Host files through the monitor: create, write, seek, read, rename,
   remove, a missing file, and a file that the test put in the working
   directory. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

/* newlib renames through link(), which the monitor libraries lack; their own
   rename call is the monitor's. */
int _rename(const char *old_name, const char *new_name);

int main(void)
{
    FILE *f = fopen("data.txt", "w");
    if (f == NULL) {
        printf("create failed: %s\n", strerror(errno));
        return 1;
    }
    for (int i = 0; i < 5; i++)
        fprintf(f, "line %d\n", i);
    fclose(f);

    char buffer[64] = {0};
    f = fopen("data.txt", "r");
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 14, SEEK_SET);
    size_t got = fread(buffer, 1, 14, f);
    fclose(f);
    printf("size %ld, read %u: %s", size, (unsigned)got, buffer);

    f = fopen("data.txt", "a");
    fputs("appended\n", f);
    fclose(f);
    if (_rename("data.txt", "kept.txt") != 0)
        printf("rename failed: %s\n", strerror(errno));

    f = fopen("scratch.txt", "w");
    fputs("temporary\n", f);
    fclose(f);
    printf("remove %d\n", remove("scratch.txt"));

    errno = 0;
    f = fopen("missing.txt", "r");
    printf("missing: %s (%s)\n", f == NULL ? "not opened" : "opened", strerror(errno));

    f = fopen("given.txt", "r");
    if (f != NULL && fgets(buffer, sizeof buffer, f) != NULL)
        printf("given: %s", buffer);
    if (f != NULL)
        fclose(f);
    return 0;
}
