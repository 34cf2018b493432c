// References a function that no input defines.
int missing(void);
int main(void) { return missing(); }
