// Position-independent code for a shared object under section garbage
// collection: a hidden function nothing calls (its PLT call and GOT load go
// with it) and an exported one that stays.
extern int host_value(int);
extern int host_other(int);
extern int host_counter;
__attribute__((visibility("hidden"))) int unused_fn(int x) { return host_value(x) + host_counter; }
int kept_fn(int x) { return host_other(x); }
