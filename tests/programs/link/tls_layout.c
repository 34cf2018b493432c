// Thread-local data beside ordinary data, freestanding: initialised (.tdata)
// and zero-initialised (.tbss) thread-locals, then .data and .bss. The
// zero-initialised block takes room only in the thread-local template, not
// in the address space: the data after it starts where it would without it.
#include "armsim_test.h"
#include "read_tp.h"

__thread long long tls_counter = 5;
__thread int tls_zero[3];
__thread long long tls_wide;
int data_word = 3;
int bss_words[4];

// The thread pointer of a single-threaded program: an eight-byte control
// block, then the thread-local block (as large as the template, 8-aligned).
static char thread_block[64] __attribute__((aligned(8)));

DEFINE_READ_TP(thread_block);

extern char _end[], __bss_start__[], __bss_end__[];

__attribute__((section(".text.start"), naked)) void _start(void) { __asm__ volatile("ldr sp, =0x80000\n\tbl main\n\t"); }

int main(void) {
  tls_counter = 5;  // the template is not copied into the block here
  tls_zero[2] += 7;
  tls_wide += 0x100000000LL;
  data_word += tls_zero[2];
  bss_words[1] = (int)tls_counter;
  // Labels that are no tail of one another: string merging gives the same
  // .rodata as ld.lld's.
  angel_write0("offsets ");
  angel_write_hex((unsigned)((char*)&tls_counter - thread_block));
  angel_write0("/");
  angel_write_hex((unsigned)((char*)tls_zero - thread_block));
  angel_write0("/");
  angel_write_hex((unsigned)((char*)&tls_wide - thread_block));
  angel_write0(" data ");
  angel_write_hex((unsigned)&data_word);
  angel_write0(" bss ");
  angel_write_hex((unsigned)__bss_start__);
  angel_write0("-");
  angel_write_hex((unsigned)__bss_end__);
  angel_write0(" end ");
  angel_write_hex((unsigned)_end);
  angel_write0("\n");
  angel_exit(data_word == 10 && bss_words[1] == 5 && (int)(tls_wide >> 32) == 1);
}
