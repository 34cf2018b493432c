// A program for the Symbian flavour (a relocatable executable, no GOT): a
// call to a library function (a PLT entry the loader fills), words naming
// its own data and code (relative relocations naming the output section)
// and a word naming the library's variable.
extern int lib_call(int);
extern int lib_data;
static int counter = 4;
static int twice(int x) { return 2 * x; }
int* counter_ref = &counter;
int (*twice_ref)(int) = twice;
int* data_ref = &lib_data;
int main(void) { return lib_call(*counter_ref) + twice_ref(*data_ref); }
void _start(void) { main(); }
