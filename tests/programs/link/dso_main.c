// A program using the library: calls through its PLT and data the library
// defines (copied into the program).
extern int lib_call(int);
extern int lib_thumb(int);
extern int lib_data;
int host_counter = 1;
int host_value(int x) { return x + 1; }
int main(void) { return lib_call(lib_data) + lib_thumb(2); }
void _start(void) { main(); }
