// Archive member: a function, an initialised and a common variable.
int one_common;
int one_value = 1;
int one(void) { return one_value + one_common; }
