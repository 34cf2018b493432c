// Defines twice(); so does dup_b.c.
int twice(void) { return 1; }
int main(void) { return twice(); }
