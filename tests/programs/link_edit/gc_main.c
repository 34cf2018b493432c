// Unused functions and data in sections of their own, for section garbage
// collection: only what main, the start-up code and the constructor table
// reach stays.
#include <stdio.h>

int used_counter = 3;
int unused_counter = 5;
const char unused_table[64] = "a table nothing reads";
static int constructed;

int helper_of_unused(int x) { return x * 7 + unused_counter; }
int unused_function(int x) {
  puts("never printed");
  return helper_of_unused(x) + unused_table[x & 63];
}
int used_function(int x) { return x + used_counter; }

__attribute__((constructor)) static void construct(void) { constructed = 42; }

int main(void) {
  printf("used: %d, constructed: %d\n", used_function(4), constructed);
  return 0;
}
