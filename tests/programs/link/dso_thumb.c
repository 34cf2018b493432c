// Thumb code of the library: a Thumb function exported, and a Thumb call
// to a function defined elsewhere.
extern int host_value(int);
int lib_thumb(int x) { return host_value(x) * 2; }
