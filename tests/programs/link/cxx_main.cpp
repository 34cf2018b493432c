// C++ with static constructors and COMDAT groups shared by two units: the
// inline function and template instance are emitted in both and must be
// kept once; the constructors run before main.
#include <stdio.h>

#include "cxx_shared.h"

static counter here("main");
int other_unit();

int main() {
  int a = twice(20) + bump(1);
  int b = other_unit();
  printf("twice %d bump %d other %d constructed %d\n", a, bump(0), b, counter::constructed);
  return counter::constructed;
}
