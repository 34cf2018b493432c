// Position-independent code for a shared object under section garbage
// collection: a hidden function nothing calls (its PLT call and GOT load go
// with it), a static function and table kept in the object but named by
// nobody (removed too), and an exported function and table that nothing in
// the link names (kept: users of the shared object may).
extern int host_value(int);
extern int host_other(int);
extern int host_counter;
__attribute__((visibility("hidden"))) int unused_fn(int x) { return host_value(x) + host_counter; }
int kept_fn(int x) { return host_other(x); }
__attribute__((used)) static int local_fn(int x) { return x * 3; }
__attribute__((used)) static int local_table[4] = {5, 6, 7, 8};
int exported_table[4] = {1, 2, 3, 4};
