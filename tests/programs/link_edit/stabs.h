/* Hand-made stab entries (no assembler here writes stabs): string index,
   type, other, description, value. */
#define STAB(strx, type, desc, value) \
  .word strx;                          \
  .byte type, 0;                       \
  .short desc;                         \
  .word value
#define N_SO 0x64
#define N_LSYM 0x80
#define N_BINCL 0x82
#define N_EINCL 0xa2
#define N_FUN 0x24
#define N_SLINE 0x44
#define N_STSYM 0x26
