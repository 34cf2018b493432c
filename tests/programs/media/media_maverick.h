/* Maverick instructions for C test programs, in the assembler's generic
   coprocessor syntax. Register numbers are literal: mvd<n> is c<n>. */
#ifndef MEDIA_MAVERICK_H
#define MEDIA_MAVERICK_H

typedef unsigned long long u64;

/* A whole register from ARM registers and back: the first word (single,
   high half) through opc2 1, the second word (int32, low half) through
   opc2 0 of coprocessor 5. */
#define MV_SET(r, value)                                                                           \
    __asm__ volatile("mcr p5, 0, %0, c" #r ", c0, 0\n\t"                                            \
                     "mcr p5, 0, %1, c" #r ", c0, 1" ::"r"((unsigned)(value)),                      \
                     "r"((unsigned)((u64)(value) >> 32))                                            \
                     : "memory")
#define MV_GET(r)                                                                                  \
    ({                                                                                             \
        unsigned low_, high_;                                                                      \
        __asm__ volatile("mrc p5, 0, %0, c" #r ", c0, 0\n\t"                                        \
                         "mrc p5, 0, %1, c" #r ", c0, 1"                                            \
                         : "=r"(low_), "=r"(high_)::"memory");                                     \
        (u64)high_ << 32 | low_;                                                                   \
    })

/* A data operation mvd<d> := op(mvd<n>, mvd<m>): CDP p<cp>, opc1, ..., opc2. */
#define MV_OP(cp, opc1, opc2, d, n, m)                                                             \
    __asm__ volatile("cdp p" #cp ", " #opc1 ", c" #d ", c" #n ", c" #m ", " #opc2 ::: "memory")

/* The shift moves of coprocessor 5 (opc2 2: 32-bit, 3: 64-bit):
   mvd<m> := mvd<n> shifted by the signed count in an ARM register. */
#define MV_SHIFT(opc2, n, m, count)                                                                \
    __asm__ volatile("mcr p5, 0, %0, c" #n ", c" #m ", " #opc2 ::"r"(count) : "memory")

/* A comparison into the CPSR flags (MRC to R15); answers N Z C V. */
#define MV_COMPARE(cp, opc2, n, m)                                                                 \
    ({                                                                                             \
        unsigned cpsr_;                                                                            \
        __asm__ volatile("mrc p" #cp ", 0, APSR_nzcv, c" #n ", c" #m ", " #opc2 "\n\t"             \
                         "mrs %0, cpsr"                                                            \
                         : "=r"(cpsr_)::"memory", "cc");                                          \
        cpsr_ >> 28;                                                                               \
    })

/* Loads and stores: single (LDC p4), double (LDCL p4), 32-bit (LDC p5),
   64-bit (LDCL p5). */
#define MV_TRANSFER(form, r, address) __asm__ volatile(form ", c" #r ", [%0]" ::"r"(address) : "memory")

#endif
