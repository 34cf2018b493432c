// __aeabi_read_tp, the run-time helper the compiler calls for the thread
// pointer (it may change r0 only), answering the address of BLOCK: the
// thread pointer of a single-threaded program without a thread library.
#define DEFINE_READ_TP(block)                  \
  __asm__(".text\n"                            \
          ".arm\n"                             \
          ".global __aeabi_read_tp\n"          \
          ".type __aeabi_read_tp, %function\n" \
          "__aeabi_read_tp:\n"                 \
          "  ldr r0, 1f\n"                     \
          "  bx lr\n"                          \
          "1: .word " #block "\n")
