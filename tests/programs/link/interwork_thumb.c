// Thumb functions called from ARM code.
#define THUMB __attribute__((target("thumb"), noinline))

THUMB int thumb_square(int x) { return x * x; }
THUMB int thumb_apply(int (*f)(int), int x) { return f(x) + 1; }
