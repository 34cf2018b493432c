/* Undefined-instruction and data-abort handlers for C test programs that
   provoke those exceptions, and the routines that install handlers into the
   vector table at 0 and look at the status word. Each handler counts its
   exceptions; the abort handler also records what the entry left: the link
   register and saved status, and the fault status and address (XScale
   CP15). */
#ifndef EXCEPTION_HANDLERS_H
#define EXCEPTION_HANDLERS_H

volatile unsigned undef_count, abort_count, abort_link, abort_spsr, abort_fsr, abort_far;
unsigned handler_stack[64];

void undef_handler(void);
void abort_handler(void);

__asm__(".text\n"
        ".arm\n"
        "undef_handler:\n"
        "  ldr sp, =handler_stack + 256\n"
        "  push {r0, r1}\n"
        "  ldr r0, =undef_count\n"
        "  ldr r1, [r0]\n"
        "  add r1, r1, #1\n"
        "  str r1, [r0]\n"
        "  pop {r0, r1}\n"
        "  movs pc, lr\n"
        "abort_handler:\n"
        "  ldr sp, =handler_stack + 256\n"
        "  push {r0, r1}\n"
        "  ldr r0, =abort_count\n"
        "  ldr r1, [r0]\n"
        "  add r1, r1, #1\n"
        "  str r1, [r0]\n"
        "  ldr r0, =abort_link\n"
        "  str lr, [r0]\n"
        "  mrs r1, spsr\n"
        "  ldr r0, =abort_spsr\n"
        "  str r1, [r0]\n"
        "  mrc p15, 0, r1, c5, c0, 0\n"
        "  ldr r0, =abort_fsr\n"
        "  str r1, [r0]\n"
        "  mrc p15, 0, r1, c6, c0, 0\n"
        "  ldr r0, =abort_far\n"
        "  str r1, [r0]\n"
        "  pop {r0, r1}\n"
        "  subs pc, lr, #4\n"
        ".ltorg\n");

/* B from the vector to the handler. */
static inline void install_vector(unsigned vector, void (*handler)(void))
{
    *(volatile unsigned *)vector = 0xea000000u | ((((unsigned)handler - vector - 8) >> 2) & 0xffffff);
}

static inline unsigned current_cpsr(void)
{
    unsigned value;
    __asm__ volatile("mrs %0, cpsr" : "=r"(value));
    return value;
}

static inline void set_cpsr_control(unsigned bits)
{
    __asm__ volatile("msr cpsr_c, %0" ::"r"(bits) : "memory");
}

#endif
