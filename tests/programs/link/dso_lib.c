// A position-independent library: exported functions and data, calls to a
// function defined elsewhere (through the PLT), data reached through GOT
// slots, pointers that need dynamic relocations, and thread-local data of
// the general-dynamic model.
extern int host_value(int);
extern int host_counter;

int lib_data = 5;
static int lib_private = 7;
int* const lib_pointers[] = {&lib_data, &lib_private};
__thread int lib_tls = 3;

int lib_call(int x) { return host_value(x) + host_counter + lib_data + lib_private; }
int lib_tls_get(void) { return lib_tls; }
int (*lib_callback)(int) = lib_call;
