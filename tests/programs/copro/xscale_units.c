/* XScale coprocessors from a program: identification, the coprocessor-access
   register (CPAR) guarding CP13, alignment faults taken once per access, the
   clock counter, and timer interrupts delivered to handlers installed here. */
#include <stdio.h>

#include "copro_access.h"
#include "exception_handlers.h"

/* Volatile because the handlers change them while the loops in timer_interrupts spin on them. */
volatile unsigned fiq_count, irq_count;
/* 64 words are the 256 bytes that irq_handler adds to reach the stack's top; it reloads sp on each
   entry, so it must not nest. */
unsigned irq_stack[64];

void fiq_handler(void);
void irq_handler(void);

/* Both handlers release their line before returning, and subs pc restores the interrupted CPSR
   along with the address. */
__asm__(".text\n"
        ".arm\n"
        /* FIQ: banked r8-r12 need no stack. Releases the line. */
        "fiq_handler:\n"
        "  ldr r8, =fiq_count\n"
        "  ldr r9, [r8]\n"
        "  add r9, r9, #1\n"
        "  str r9, [r8]\n"
        "  cdp p5, 3, c0, c0, c0, 0\n"
        "  subs pc, lr, #4\n"
        /* IRQ: notes the cycle total in timer register 3, releases the line. */
        "irq_handler:\n"
        "  ldr sp, =irq_stack + 256\n"
        "  push {r0, r1}\n"
        "  cdp p5, 5, c0, c0, c3, 0\n"
        "  ldr r0, =irq_count\n"
        "  ldr r1, [r0]\n"
        "  add r1, r1, #1\n"
        "  str r1, [r0]\n"
        "  cdp p5, 4, c0, c0, c0, 0\n"
        "  pop {r0, r1}\n"
        "  subs pc, lr, #4\n"
        ".ltorg\n");

static unsigned buffer[4];

/* Assembly fixes the width of each access, so the compiler cannot split or drop a misaligned one.
   The stores write the low bits of the address itself, as the value does not matter. */
static void load_byte(const volatile void *p) { __asm__ volatile("ldrb r3, [%0]" ::"r"(p) : "r3", "memory"); }
static void load_half(const volatile void *p) { __asm__ volatile("ldrh r3, [%0]" ::"r"(p) : "r3", "memory"); }
static void load_word(const volatile void *p) { __asm__ volatile("ldr r3, [%0]" ::"r"(p) : "r3", "memory"); }
static void store_half(volatile void *p) { __asm__ volatile("strh %0, [%0]" ::"r"(p) : "memory"); }
static void store_byte(volatile void *p) { __asm__ volatile("strb %0, [%0]" ::"r"(p) : "memory"); }

static void identification(void)
{
    printf("id %08x cache %08x control %08x cpar %08x\n", MRC(15, 0, c0, c0, 0), MRC(15, 0, c0, c0, 1),
           MRC(15, 0, c1, c0, 0), MRC(15, 0, c15, c1, 0));
}

static void access_register(void)
{
    /* Bit n opens coprocessor n: 0 shuts CP13, so the next read is undefined, while 0x2000 is bit
       13 and opens it. */
    MCR(15, 0, c15, c1, 0, 0);
    (void)MRC(13, 0, c8, c0, 0);
    printf("cp13 closed: undefined %u\n", undef_count);
    MCR(15, 0, c15, c1, 0, 0x2000);
    /* Writing all ones and reading back shows which bits the register keeps. */
    MCR(13, 0, c8, c0, 0, 0xffffffff);
    unsigned steering = MRC(13, 0, c8, c0, 0);
    printf("cp13 open: steering %08x undefined %u\n", steering, undef_count);
}

static void alignment(void)
{
    char *base = (char *)buffer;
    /* 0x7a is 0x78 with bit 1, the alignment check, set; the write of 0x78 below clears it again. */
    MCR(15, 0, c1, c0, 0, 0x7a);
    load_byte(base + 3);
    store_byte(base + 1);
    load_half(base + 2);
    /* The three accesses so far are aligned for their size. Later counts are differences from this
       one. */
    unsigned small = abort_count;
    load_word(base + 2);
    unsigned word = abort_count - small;
    /* Saved before the odd store, whose own fault would overwrite abort_far. */
    unsigned word_far = abort_far - (unsigned)base;
    store_half(base + 5);
    unsigned half = abort_count - small - word;
    MCR(15, 0, c1, c0, 0, 0x78);
    printf("alignment: small %u word %u far +%u odd half store %u fsr %03x far +%u\n", small, word, word_far,
           half, abort_fsr, abort_far - (unsigned)base);
}

static void clock_counter(void)
{
    MCR(15, 0, c15, c1, 0, 0x2030);
    CDP(5, 5, c0, c0, c1);    /* timer register 1 = cycle total */
    /* 5 sets bit 0 (enable) and bit 2 (reset the clock counter). */
    MCR(14, 0, c0, c0, 0, 5); /* enable and reset */
    unsigned count = 1000;
    __asm__ volatile("1: subs %0, %0, #1\n bne 1b" : "+r"(count));
    CDP(5, 5, c0, c0, c2);
    unsigned ccnt = MRC(14, 0, c1, c0, 0);
    unsigned cycles = MRC(5, 0, c2, c0, 0) - MRC(5, 0, c1, c0, 0);
    MCR(14, 0, c0, c0, 0, 0);
    /* The loop runs two instructions 1000 times, hence the lower bound of 2000; the timer
       difference is the upper bound. */
    printf("clock counter: counted %s\n", ccnt >= 2000 && ccnt <= cycles ? "the loop" : "wrong");
}

static void timer_interrupts(void)
{
    MCR(15, 0, c15, c1, 0, 0x2030);
    MCR(13, 0, c0, c0, 0, 3); /* the interrupt controller lets FIQ and IRQ through */
    unsigned mode = current_cpsr() & 0x1f;
    set_cpsr_control(mode); /* I and F clear */

    MCR(4, 0, c2, c0, 0, 200);
    CDP(5, 1, c0, c0, c2);
    unsigned spins = 0;
    /* The spin limit lets a missing interrupt print a count of 0 instead of hanging the program. */
    while (fiq_count == 0 && spins < 100000)
        spins++;
    printf("fiq after 200 cycles: %u\n", fiq_count);

    set_cpsr_control(mode | 0x40); /* F set: the immediate request ignores it */
    MCR(4, 0, c0, c0, 0, 0);
    CDP(5, 1, c0, c0, c0);
    set_cpsr_control(mode);
    printf("fiq at once: %u\n", fiq_count);

    CDP(5, 5, c0, c0, c1);
    MCR(4, 0, c2, c0, 0, 1500);
    CDP(5, 2, c0, c0, c2);
    spins = 0;
    while (irq_count == 0 && spins < 100000)
        spins++;
    /* irq_handler stored the cycle total in timer register 3, so the time spent leaving the loop
       is not counted; the check allows under 100 cycles beyond 1500. */
    unsigned waited = MRC(5, 0, c3, c0, 0) - MRC(5, 0, c1, c0, 0);
    printf("irq: %u after %s\n", irq_count, waited >= 1500 && waited < 1600 ? "1500 cycles" : "a wrong time");
}

int main(void)
{
    /* Undefined instruction, data abort, IRQ and FIQ vectors. They must be in place before
       access_register, which provokes the first exception. */
    install_vector(0x04, undef_handler);
    install_vector(0x10, abort_handler);
    install_vector(0x18, irq_handler);
    install_vector(0x1c, fiq_handler);
    identification();
    access_register();
    alignment();
    clock_counter();
    timer_interrupts();
    return 0;
}
