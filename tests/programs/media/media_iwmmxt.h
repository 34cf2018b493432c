/* iWMMXt instructions for C test programs, in the assembler's generic
   coprocessor syntax (the assembler knows no iWMMXt mnemonics). Register
   numbers are literal: wR<n> is c<n>. */
#ifndef MEDIA_IWMMXT_H
#define MEDIA_IWMMXT_H

typedef unsigned long long u64;

/* The coprocessor-access register opens coprocessors 0 and 1. */
#define IW_ACCESS(bits) __asm__ volatile("mcr p15, 0, %0, c15, c1, 0" ::"r"(bits) : "memory")

/* TMCRR wR<wr>, low, high and TMRRC low, high, wR<wr> (MCRR/MRRC p0, 0). */
#define IW_SET(wr, value)                                                                          \
    __asm__ volatile("mcrr p0, 0, %0, %1, c" #wr ::"r"((unsigned)(value)),                          \
                     "r"((unsigned)((u64)(value) >> 32))                                            \
                     : "memory")
#define IW_GET(wr)                                                                                 \
    ({                                                                                             \
        unsigned low_, high_;                                                                      \
        __asm__ volatile("mrrc p0, 0, %0, %1, c" #wr : "=r"(low_), "=r"(high_)::"memory");         \
        (u64)high_ << 32 | low_;                                                                   \
    })

/* TMCR wC<wc>, value and TMRC value, wC<wc> (MCR/MRC p1, 0, ..., c0, 0). */
#define IW_SET_CONTROL(wc, value) __asm__ volatile("mcr p1, 0, %0, c" #wc ", c0, 0" ::"r"(value) : "memory")
#define IW_GET_CONTROL(wc)                                                                         \
    ({                                                                                             \
        unsigned value_;                                                                           \
        __asm__ volatile("mrc p1, 0, %0, c" #wc ", c0, 0" : "=r"(value_)::"memory");               \
        value_;                                                                                    \
    })
#define WCASF 3
#define WCSSF 2
#define WCGR0 8

/* A data operation wR<d> := op(wR<n>, wR<m>): CDP p<cp>, opc1, ..., opc2. */
#define IW_OP(cp, opc1, opc2, d, n, m)                                                             \
    __asm__ volatile("cdp p" #cp ", " #opc1 ", c" #d ", c" #n ", c" #m ", " #opc2 ::: "memory")

/* Loads and stores of wR<wr> at an address: byte (LDC p0), halfword
   (LDCL p0), word (LDC p1), doubleword (LDCL p1); the word forms of the
   control registers (LDC2/STC2 p1). */
#define IW_LOAD(form, wr, address) __asm__ volatile(form ", c" #wr ", [%0]" ::"r"(address) : "memory")
#define IW_STORE(form, wr, address) __asm__ volatile(form ", c" #wr ", [%0]" ::"r"(address) : "memory")
#define WB "ldc p0"
#define WH "ldcl p0"
#define WW "ldc p1"
#define WD "ldcl p1"
#define WC "ldc2 p1"
#define SB "stc p0"
#define SH "stcl p0"
#define SW "stc p1"
#define SD "stcl p1"
#define SC "stc2 p1"

/* TMIA family: wR<wr> (0-7) += r4 (Rm) x r5 (Rs) by the variant in CRn. */
#define IW_TMIA(variant, wr, a, b)                                                                 \
    do {                                                                                           \
        register unsigned a_ __asm__("r4") = (a);                                                  \
        register unsigned b_ __asm__("r5") = (b);                                                  \
        __asm__ volatile("mcr p0, 1, %1, c" #variant ", c4, " #wr ::"r"(a_), "r"(b_) : "memory");  \
    } while (0)

/* TEXTRC, TANDC, TORC: wCASF fields into the CPSR flags (size code 0-2,
   lane for TEXTRC); answer the flags as the CPSR holds them afterwards. */
#define IW_FLAGS(opc2, size, lane) IW_FLAGS_(opc2, size, lane)
#define IW_FLAGS_(opc2, size, lane)                                                                \
    ({                                                                                             \
        unsigned cpsr_;                                                                            \
        __asm__ volatile("mrc p1, " #size " * 2, APSR_nzcv, c3, c" #lane ", " #opc2 "\n\t"         \
                         "mrs %0, cpsr"                                                            \
                         : "=r"(cpsr_)::"memory", "cc");                                          \
        cpsr_ >> 28;                                                                               \
    })
#define TANDC 1
#define TORC 2
#define TEXTRC 3

#endif
