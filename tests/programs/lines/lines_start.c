/* Entry of the freestanding builds: set a stack, run main, stop. */
int main(void);

__attribute__((section(".text.start"), naked, target("arm"))) void _start(void)
{
    __asm__ volatile("ldr sp, =0x80000\n\tbl main\n\tb .\n\t");
}
