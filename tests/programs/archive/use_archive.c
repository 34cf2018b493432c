// A program linked against an archive that ofl-ar wrote: ld.lld finds the
// members it needs through the archive's symbol index.
#include <stdio.h>

int three(void);
extern const char two_text[];

int main(void) {
  printf("three=%d text=%s\n", three(), two_text);
  return 0;
}
