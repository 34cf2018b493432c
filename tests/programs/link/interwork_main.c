// ARM code calling Thumb code and back (interworking): glue or BLX,
// function pointers across the two states, and a call through a pointer
// from Thumb to ARM.
#include <stdio.h>

int thumb_square(int x);
int thumb_apply(int (*f)(int), int x);

__attribute__((noinline)) int arm_twice(int x) { return 2 * x; }

int main(void) {
  int (*f)(int) = thumb_square;
  printf("square %d\n", thumb_square(7));
  printf("pointer %d\n", f(9));
  printf("apply %d\n", thumb_apply(arm_twice, 21));
  return thumb_square(3);
}
