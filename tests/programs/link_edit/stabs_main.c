// Calls the functions of two assembly files that carry stab entries.
#include <stdio.h>

int stab_a_used(void);
int stab_b_used(void);
extern int stab_a_var;

int main(void) {
  printf("%d %d %d\n", stab_a_used(), stab_b_used(), stab_a_var);
  return 0;
}
