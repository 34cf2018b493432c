// Undefined weak references: a function called only when present (its GOT
// slot tested, its PLT entry called) and a variable read only when present.
extern int maybe(int) __attribute__((weak));
extern int maybe_var __attribute__((weak));
int weak_user(int x) { return (maybe ? maybe(x) : 0) + (&maybe_var ? maybe_var : 0); }
void _start(void) { weak_user(1); }
