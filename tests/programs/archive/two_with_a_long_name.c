// Archive member whose name does not fit a header's name field.
const char two_text[] = "two";
int two(int x) { return x * 2; }
