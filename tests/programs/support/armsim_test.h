/* Helpers for freestanding ARM test programs (RUNTIME none): Angel
   semihosting calls made directly, so a program needs no C library. */
#ifndef ARMSIM_TEST_H
#define ARMSIM_TEST_H

#if defined(__thumb__)
#define ARMSIM_ANGEL_SWI "svc 0xab"
#else
#define ARMSIM_ANGEL_SWI "svc 0x123456"
#endif

static inline int angel_call(int reason, const void *block)
{
    register int r0 __asm__("r0") = reason;
    register const void *r1 __asm__("r1") = block;
    __asm__ volatile(ARMSIM_ANGEL_SWI : "+r"(r0) : "r"(r1) : "memory", "lr");
    return r0;
}

static inline void angel_write0(const char *text) { angel_call(0x04, text); }

/* Exit through Angel: 0x20026 (application exit) reports success. */
static inline void __attribute__((noreturn)) angel_exit(int ok)
{
    angel_call(0x18, (const void *)(ok ? 0x20026 : 0x20023));
    for (;;) {}
}

static inline void angel_write_hex(unsigned value)
{
    char text[11] = "0x";
    for (int i = 0; i < 8; i++) {
        unsigned digit = (value >> (28 - 4 * i)) & 15;
        text[2 + i] = (char)(digit < 10 ? '0' + digit : 'a' + digit - 10);
    }
    text[10] = 0;
    angel_write0(text);
}

#endif
