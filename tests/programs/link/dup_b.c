// A second definition of twice().
int twice(void) { return 2; }
