// A library that uses the bottom one (its DT_NEEDED entry names it).
int base_fn(int x);

int mid_fn(int x) { return base_fn(x) * 2; }
