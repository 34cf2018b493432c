/* A Thumb function in its own section, placed 40 MB away from .text. */
int thumb_twice(int);
__attribute__((section(".far_text"))) int far_call(int x) { return x + 7 + thumb_twice(0); }
