/* A small position-independent library: functions and data of two versions,
   for the copies of shared objects and dynamic executables. */
int counter = 3;
static int hidden_total;

int add_counter(int value) {
  hidden_total += value;
  counter += value;
  return counter;
}

int old_add(int value) { return value + 1; }
int new_add(int value) { return value + 2; }

__asm__(".symver old_add,add@V1");
__asm__(".symver new_add,add@@V2");
