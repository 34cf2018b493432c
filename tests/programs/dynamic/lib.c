/* A position-independent library whose code reaches nothing through a GOT
   or PLT: exported functions and data, a helper the version script makes
   local, and one name in two versions (none with PLAIN). */
int add1(int x) { return x + 1; }
int twice(int x) { return x * 2; }
int helper(int x) { return x - 1; }
int table[4] = {1, 2, 3, 4};
int counter;

int old_scale(int x) { return x * 3; }
int new_scale(int x) { return x * 4; }
#ifndef PLAIN
__asm__(".symver old_scale,scale@V1");
__asm__(".symver new_scale,scale@@V2");
#endif
