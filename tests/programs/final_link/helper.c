/* The other half of main.c's program. */
unsigned counter = 0x2a;
static unsigned slots[8];
static const char text[] = "hello from the other object\n";

const char *greeting(void) { return text; }
unsigned twice(unsigned x) { return x + x; }
unsigned *slot(int i) { return &slots[i & 7]; }
