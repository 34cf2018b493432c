// The definitions, reached through local-exec accesses, and the thread
// pointer of a single-threaded program: a zero-filled block whose first
// eight bytes are the thread control block.
#include "read_tp.h"

__thread int counter __attribute__((tls_model("local-exec")));
__thread long long wide __attribute__((tls_model("local-exec")));
int shared_total;
static __thread int tail_slot __attribute__((tls_model("local-exec")));

static char thread_block[256] __attribute__((aligned(8)));

void bump(int by) {
  counter += by;
  wide += (long long)by << 32;
  shared_total += by * 10;
  tail_slot += by * 100;
}

int tail_total(void) { return tail_slot; }

char* thread_pointer(void) { return thread_block; }

DEFINE_READ_TP(thread_block);

// The offset of the second word of `wide' from the thread pointer, with the
// addend kept in the place.
__asm__(".section .rodata\n"
        ".global wide_high_offset\n"
        ".p2align 2\n"
        "wide_high_offset: .word wide(tpoff) + 4\n"
        ".text\n");
