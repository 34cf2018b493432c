// What the position-independent libraries leave to their host: functions, a
// variable and the thread-local lookup, in a shared object of their own so
// that a link against it finds every reference defined.
int host_value(int x) { return x + 1; }
int host_other(int x) { return x * 2; }
int host_counter = 1;
void* __tls_get_addr(void* block) { return block; }
