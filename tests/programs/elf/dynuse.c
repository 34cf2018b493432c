/* A program linked against the versioned shared object: its dynamic
   symbols need the object's versions, and it has PLT and copy
   relocations. */
extern int lib_add(int, int);
extern int lib_call(int);
extern int lib_versioned(int);
extern int shared_data[4];

int external_counter = 5;
int external_function(int a) { return a; }

void _start(void)
{
    shared_data[0] = lib_add(1, 2) + lib_call(3) + lib_versioned(4);
    for (;;) {
    }
}
