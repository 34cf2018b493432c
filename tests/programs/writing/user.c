/* A program linked against the shared library (never run: it has an
   interpreter and a dynamic section for the copies to carry). */
extern int add_counter(int);
extern int counter;

int start(void) { return add_counter(counter) + 1; }
