/* Coprocessor access from C test programs. */
#ifndef COPRO_ACCESS_H
#define COPRO_ACCESS_H

/* A GNU statement expression, so the value read can be used inside a larger expression. The #
   operator turns the arguments into text without expanding macros, so they must be literal numbers
   and register names. */
#define MRC(cp, op1, crn, crm, op2)                                                         \
    ({                                                                                      \
        unsigned value_;                                                                    \
        __asm__ volatile("mrc p" #cp ", " #op1 ", %0, " #crn ", " #crm ", " #op2          \
                         : "=r"(value_)::"memory");                                         \
        value_;                                                                             \
    })
/* Only the value is a runtime operand; the memory clobber keeps surrounding memory accesses from
   moving across the write. */
#define MCR(cp, op1, crn, crm, op2, value)                                                  \
    __asm__ volatile("mcr p" #cp ", " #op1 ", %0, " #crn ", " #crm ", " #op2              \
                     ::"r"(value) : "memory")
#define CDP(cp, op1, crd, crn, crm)                                                         \
    __asm__ volatile("cdp p" #cp ", " #op1 ", " #crd ", " #crn ", " #crm ", 0" ::: "memory")

#endif
