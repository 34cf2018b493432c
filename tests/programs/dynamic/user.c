/* A program that uses the library's functions and data (linked, not run). */
extern int add1(int);
extern int twice(int);
extern int table[4];
int start(void) { return add1(table[2]) + twice(3); }
