// The library at the bottom of the chain: a function and a variable.
int base_value = 7;

int base_fn(int x) { return x + base_value; }
