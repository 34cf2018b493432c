// Thread-local data through both static models (local-exec and
// initial-exec, the latter through GOT slots), and globals through GOT
// slots (-fPIC), in a program linked without shared objects.
#include <stdio.h>

extern __thread int counter __attribute__((tls_model("initial-exec")));
extern __thread long long wide __attribute__((tls_model("initial-exec")));
extern int shared_total;
void bump(int by);
char* thread_pointer(void);
int tail_total(void);
int dynamic_models(void);
extern const int wide_high_offset;

static __thread int mine __attribute__((tls_model("initial-exec")));

int main(void) {
  for (int i = 1; i <= 4; ++i) bump(i);
  mine = 7;
  counter += mine;
  wide += 1;
  char* tp = thread_pointer();
  printf("counter %d wide %lld total %d tail %d\n", counter, wide, shared_total, tail_total());
  printf("offsets %d %d %d\n", (int)((char*)&counter - tp), (int)((char*)&wide - tp), (int)((char*)&mine - tp));
  printf("high word %d at %d\n", *(int*)(tp + wide_high_offset), wide_high_offset);
  printf("dynamic models %d\n", dynamic_models());
  return 0;
}
