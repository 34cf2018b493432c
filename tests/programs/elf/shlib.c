/* A shared object with symbol versions: a default and a hidden older
   version of one function, data, a local-only symbol, calls through the PLT
   and a thread-local variable; used by the symbol, relocation and version
   tests of the ELF reader. */
extern int external_counter;
extern int external_function(int);

int shared_data[4] = {1, 2, 3, 4};
__thread int shared_tls = 7;

static int helper(int x) { return x * 3 + shared_data[1]; }

int lib_add(int a, int b) { return helper(a) + b + external_counter; }

int lib_call(int a) { return external_function(a) + lib_add(a, 1); }

int lib_old(int a) { return a + 100; }
int lib_new(int a) { return a + 200 + shared_tls; }
__asm__(".symver lib_old, lib_versioned@VERS_1");
__asm__(".symver lib_new, lib_versioned@@VERS_2");

int lib_local_only(int a) { return a - 1; }
