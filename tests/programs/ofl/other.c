/* A second member for the test archive. */
int other_value = 42;

int other(int value) { return value + other_value; }
