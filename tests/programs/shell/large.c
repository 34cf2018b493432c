/* A program with a 160 KB data section: the loader copies it in pieces, and
   every word must arrive. Word i of the table holds i * 0x9e3779b9. */
#include "armsim_test.h"

__attribute__((section(".text.start"), naked, target("arm"))) void _start(void)
{
    __asm__ volatile("ldr sp, =0x80000\n\tbl main\n\t");
}

#define TABLE_WORDS 40000

__asm__(".section .rodata\n.balign 4\n.global table\ntable:\n"
        ".set value, 0\n"
        ".rept 40000\n.word value\n.set value, (value + 0x9e3779b9) & 0xffffffff\n.endr\n"
        ".text\n");
extern const unsigned table[TABLE_WORDS];

int main(void)
{
    unsigned expected = 0;
    for (unsigned i = 0; i < TABLE_WORDS; i++, expected += 0x9e3779b9u)
        if (table[i] != expected) {
            angel_write0("word ");
            angel_write_hex(i);
            angel_write0(" differs\n");
            angel_exit(0);
        }
    angel_write0("all 40000 words arrived\n");
    angel_exit(1);
}
