/* An ARM function called from Thumb code. */
int arm_add(int a, int b) { return a + b; }
