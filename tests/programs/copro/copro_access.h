/* Coprocessor access from C test programs, and exception handlers that the
   programs install into the vector table at 0. */
#ifndef COPRO_ACCESS_H
#define COPRO_ACCESS_H

#define MRC(cp, op1, crn, crm, op2)                                                         \
    ({                                                                                      \
        unsigned value_;                                                                    \
        __asm__ volatile("mrc p" #cp ", " #op1 ", %0, " #crn ", " #crm ", " #op2          \
                         : "=r"(value_)::"memory");                                         \
        value_;                                                                             \
    })
#define MCR(cp, op1, crn, crm, op2, value)                                                  \
    __asm__ volatile("mcr p" #cp ", " #op1 ", %0, " #crn ", " #crm ", " #op2              \
                     ::"r"(value) : "memory")
#define CDP(cp, op1, crd, crn, crm)                                                         \
    __asm__ volatile("cdp p" #cp ", " #op1 ", " #crd ", " #crn ", " #crm ", 0" ::: "memory")

/* B from the vector to the handler. */
static inline void install_vector(unsigned vector, void (*handler)(void))
{
    *(volatile unsigned *)vector = 0xea000000u | ((((unsigned)handler - vector - 8) >> 2) & 0xffffff);
}

static inline void set_cpsr_control(unsigned bits)
{
    __asm__ volatile("msr cpsr_c, %0" ::"r"(bits) : "memory");
}

static inline unsigned get_cpsr(void)
{
    unsigned value;
    __asm__ volatile("mrs %0, cpsr" : "=r"(value));
    return value;
}

#endif
