/* Freestanding program that exercises the monitor directly: exceptions and
   vectors, unknown SWIs, protocol selection, the command-line and memory
   calls, descriptors, console input and the start-up image. The first
   program argument names the scenario; when no served protocol gives the
   command line, the scenario is "protocols". Built little- and big-endian,
   ARM and Thumb. */

#define WORD(address) (*(volatile unsigned *)(address))

/* Entry is in ARM state even in a Thumb build, and naked keeps the compiler from pushing registers
   before there is a stack. No code follows the branch, so the run has to end through an exit call
   made from main or a scenario. */
__attribute__((section(".text.start"), naked, target("arm"))) void _start(void)
{
    __asm__ volatile("ldr sp, =0x80000\n\tbl main\n\t");
}

#ifdef SHELL_MACHINE_NOTE
/* The ARM architecture note that selects the processor variant. */
__asm__(".pushsection .note.gnu.arm.ident, \"\", %note\n"
        ".word 8, 2f - 1f, 1\n"
        ".ascii \"arch: \\0\\0\"\n"
        "1: .asciz \"" SHELL_MACHINE_NOTE "\"\n"
        "2: .balign 4\n"
        ".popsection\n");
#endif

/* libgcc's division by zero report needs it; nothing here divides by zero. */
int raise(int signal_number) { return signal_number; }

/* ---- monitor calls ------------------------------------------------------

   Every call goes through an ARM wrapper that survives a refused SWI: the
   monitor reports it and takes the SWI exception through the default vector,
   whose stub continues at the second word of the block that r11 points to,
   that is right behind the SWI. A served call simply returns. The wrappers
   answer r0 and r1 as the SWI left them (as one 64-bit value). */
__asm__(".macro tolerant name, number\n"
        " .text\n .arm\n .global \\name\n .type \\name, %function\n"
        "\\name:\n"
        " push {r4-r11, lr}\n"
        " ldr r11, =.Lchain\\@\n"
        " svc \\number\n"
        ".Lresume\\@:\n"
        " pop {r4-r11, lr}\n"
        " bx lr\n"
        " .ltorg\n"
        " .data\n .balign 4\n"
        ".Lchain\\@: .word 0, .Lresume\\@\n"
        " .text\n"
        ".endm\n"
        "tolerant svc_angel, 0x123456\n"
        "tolerant svc_demon_write0, 0x02\n"
        "tolerant svc_demon_getenv, 0x10\n"
        "tolerant svc_demon_exit, 0x11\n"
        "tolerant svc_demon_errno, 0x60\n"
        "tolerant svc_demon_remove, 0x64\n"
        "tolerant svc_demon_rename, 0x65\n"
        "tolerant svc_demon_open, 0x66\n"
        "tolerant svc_demon_close, 0x68\n"
        "tolerant svc_demon_write, 0x69\n"
        "tolerant svc_demon_read, 0x6a\n"
        "tolerant svc_demon_seek, 0x6b\n"
        "tolerant svc_demon_length, 0x6c\n"
        "tolerant svc_redboot, 0x180001\n"
        "tolerant svc_unknown, 0x42\n");

/* The procedure call standard returns a 64-bit value in r0 and r1, so C code gets both registers
   without inline assembly. */
typedef unsigned long long pair;
/* The wrappers leave r0 to r3 alone before the SWI, so C arguments reach the monitor in the
   registers where the call standard puts them. */
extern pair svc_angel(unsigned reason, const void *block);
extern pair svc_demon_write0(const char *text);
extern pair svc_demon_getenv(unsigned r0);
extern pair svc_demon_exit(unsigned status);
extern pair svc_demon_errno(void);
extern pair svc_demon_remove(const char *name);
extern pair svc_demon_rename(const char *old_name, const char *new_name);
extern pair svc_demon_open(const char *name, unsigned mode);
extern pair svc_demon_close(unsigned fd);
extern pair svc_demon_write(unsigned fd, const void *data, unsigned count);
extern pair svc_demon_read(unsigned fd, void *data, unsigned count);
extern pair svc_demon_seek(unsigned fd, unsigned offset);
extern pair svc_demon_length(unsigned fd);
/* The call number travels in r0 and its arguments in r1 to r3. Used here are 1 (exit), 5 (write)
   and 6 (seek). */
extern pair svc_redboot(unsigned number, unsigned a1, unsigned a2, unsigned a3);
extern pair svc_unknown(void);

#ifdef __ARMEB__
/* Big-endian code holds the high word of a 64-bit value in r0: with r0 = 5 and r1 = 9 the pair is
   0x0000000500000009, and the shift gives 5. */
#define R0(value) ((unsigned)((value) >> 32))
#define R1(value) ((unsigned)(value))
#else
/* Little-endian code holds the low word in r0, so the same registers form 0x0000000900000005 and
   the halves swap roles. */
#define R0(value) ((unsigned)(value))
#define R1(value) ((unsigned)((value) >> 32))
#endif

static int angel(unsigned reason, const void *block) { return (int)R0(svc_angel(reason, block)); }

/* The block holds the name's address, the mode and the name's length without its final zero, so
   ":tt" passes 3. */
static int angel_open(const char *name, int mode)
{
    unsigned block[3] = {(unsigned)name, (unsigned)mode, 0};
    for (const char *p = name; *p; p++)
        block[2]++;
    return angel(0x01, block);
}

static int angel_close(int fd)
{
    unsigned block[1] = {(unsigned)fd};
    return angel(0x02, block);
}

/* The answer is the number of bytes not written: 0 means that all went out. */
static int angel_write(int fd, const void *data, unsigned count)
{
    unsigned block[3] = {(unsigned)fd, (unsigned)data, count};
    return angel(0x05, block);
}

/* As with writing, the answer counts what is missing: asking for 10 bytes when 7 are left gives 3.
   Callers subtract it from the count to find the end of the data. */
static int angel_read(int fd, void *data, unsigned count)
{
    unsigned block[3] = {(unsigned)fd, (unsigned)data, count};
    return angel(0x06, block);
}

/* Callers store this value before they print, because each put is itself a monitor call and could
   change it. */
static int angel_errno(void) { return angel(0x13, 0); }

/* The second block word works both ways: it carries the buffer size in and the text length out, so
   it is read back only after the call. */
static int angel_command_line(char *buffer, unsigned size, unsigned *length)
{
    unsigned block[2] = {(unsigned)buffer, size};
    int result = angel(0x15, block);
    *length = block[1];
    return result;
}

/* This call takes the reason code itself in r1, not the address of a block. It returns if the
   monitor refuses the SWI, which the protocols scenario relies on. */
static void angel_exit(int ok) { angel(0x18, (const void *)(ok ? 0x20026 : 0x20023)); }

/* ---- output ------------------------------------------------------------ */

static void put(const char *text) { angel(0x04, text); }

/* The output always has eight digits, leading zeros included, so the buffer needs 2 + 8 + 1 bytes. */
static void put_hex(unsigned value)
{
    char text[11] = "0x";
    for (int i = 0; i < 8; i++) {
        /* The shift falls from 28 to 0, highest digit first. For 0xbeef, i = 4 shifts by 12 and
           leaves 11, which becomes 'b' at text[6]. */
        unsigned digit = (value >> (28 - 4 * i)) & 15;
        text[2 + i] = (char)(digit < 10 ? '0' + digit : 'a' + digit - 10);
    }
    text[10] = 0;
    put(text);
}

/* Digits are made lowest first, so the buffer fills from its end: -42 puts '2' at 10, '4' at 9 and
   '-' at 8, and printing starts there. Twelve bytes hold a sign, ten digits and the final zero. */
static void put_dec(int value)
{
    char text[12];
    int i = 11;
    /* Negating as unsigned avoids signed overflow for the smallest int: -2147483648 gives
       2147483648. */
    unsigned magnitude = value < 0 ? 0u - (unsigned)value : (unsigned)value;
    text[i] = 0;
    /* The body runs at least once, so that 0 prints as "0" and not as an empty string. */
    do {
        text[--i] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        text[--i] = '-';
    put(text + i);
}

static unsigned length_of(const char *text)
{
    unsigned n = 0;
    while (text[n])
        n++;
    return n;
}

/* The scan stops at the first difference or at the end of a, and the last comparison then requires
   both to be at their final zero. "flood" against "flood-demon" compares zero with '-' and answers
   0. */
static int same(const char *a, const char *b)
{
    while (*a && *a == *b)
        a++, b++;
    return *a == *b;
}

/* ---- code that must be placed exactly ---------------------------------- */

extern void undefined_instruction(void);
/* The load goes to r2 and r3, which a called function may overwrite, so nothing needs saving and
   the value is dropped. */
extern void misaligned_doubleword(unsigned address);
/* This is entered through a vector, not called from C. It pushes on the banked stack of the
   exception mode, and movs pc, lr also restores the interrupted status register. */
extern void undefined_handler(void);
/* Bit 0x20 of the saved status tells Thumb from ARM. A Thumb svc 0x42 is the halfword 0xdf42 at lr
   - 2, an ARM one the word 0xef000042 at lr - 4; clearing the opcode bits leaves 0x42 in both
   cases. */
extern void swi_handler(void);
/* The handlers write these behind the compiler's back. They are reread correctly because the
   faulting code is an external function and the inline svc declares a memory clobber. */
extern unsigned handled_undefined, last_swi;

#if defined(__thumb__)
/* The .thumb_func mark sets bit 0 of the symbol's address, so that calls through it stay in Thumb
   state. */
__asm__(".thumb\n.global undefined_instruction\n.type undefined_instruction, %function\n.thumb_func\n"
        "undefined_instruction: .inst.n 0xde00\n bx lr\n");
#else
__asm__(".arm\n.global undefined_instruction\n.type undefined_instruction, %function\n"
        "undefined_instruction: .inst 0xe7f000f0\n bx lr\n");
#endif

/* Exceptions enter in ARM state on these processors, so the handlers are assembled as ARM code
   even when the C code is Thumb. */
__asm__(".text\n.arm\n"
        ".global misaligned_doubleword\n.type misaligned_doubleword, %function\n"
        "misaligned_doubleword: ldrd r2, r3, [r0]\n bx lr\n"
        /* Handlers a program installs itself: both return past the
           instruction that entered them, in the state it came from. */
        ".global undefined_handler\n.type undefined_handler, %function\n"
        "undefined_handler: push {r0, r1}\n"
        " ldr r0, =handled_undefined\n ldr r1, [r0]\n add r1, r1, #1\n str r1, [r0]\n"
        " pop {r0, r1}\n movs pc, lr\n"
        ".global swi_handler\n.type swi_handler, %function\n"
        "swi_handler: push {r0, r1}\n"
        " mrs r1, spsr\n tst r1, #0x20\n"
        " ldrhne r0, [lr, #-2]\n bicne r0, r0, #0xff00\n"
        " ldreq r0, [lr, #-4]\n biceq r0, r0, #0xff000000\n"
        " ldr r1, =last_swi\n str r0, [r1]\n"
        " pop {r0, r1}\n movs pc, lr\n"
        ".ltorg\n"
        ".data\n.balign 4\n"
        ".global handled_undefined, last_swi\n"
        "handled_undefined: .word 0\nlast_swi: .word 0\n"
        ".text\n");

/* Vector k loads the PC from 0x20 + 4k (LDR pc, [pc, #0x18]). */
static void install_vector(unsigned vector, void (*handler)(void))
{
    /* The address slot is filled before the instruction that reads it. For vector 0x04 the PC
       reads as 0x0c, and 0x0c + 0x18 is 0x24, which is 0x20 + 4. */
    WORD(0x20 + vector) = (unsigned)handler;
    WORD(vector) = 0xe59ff018;
}

/* ---- scenarios --------------------------------------------------------- */

static void scenario_undefined(void)
{
    put("undefined at ");
    /* The address is printed first, since the run may end at the instruction. Clearing bit 0
       removes the Thumb mark and leaves the real address. */
    put_hex((unsigned)undefined_instruction & ~1u);
    put("\n");
    undefined_instruction();
    put("went on\n");
}

static void scenario_undefined_empty(void)
{
    /* With the undefined-instruction vector cleared, the exception finds no branch to a handler
       there. */
    WORD(0x04) = 0;
    undefined_instruction();
    put("went on\n");
}

static void scenario_data_abort(void)
{
    /* The 64-bit element type aligns the array to 8 bytes, so its start is a proper doubleword
       address and start + 4 is aligned for words only. */
    static unsigned long long pair_of_words[2];
    WORD(0x10) = 0;
    misaligned_doubleword((unsigned)pair_of_words);
    put("aligned\n");
    misaligned_doubleword((unsigned)pair_of_words + 4);
    put("no abort\n");
}

static void scenario_breakpoint(void)
{
    put("before\n");
    __asm__ volatile("bkpt 0");
    put("after\n");
}

/* The program's own handlers recover; the run ends with its own status. */
static void scenario_handlers(void)
{
    install_vector(0x04, undefined_handler);
    install_vector(0x08, swi_handler);
    undefined_instruction();
    undefined_instruction();
    /* If the program runs in supervisor mode, the SWI overwrites the very lr in use, hence the
       clobber. */
    __asm__ volatile("svc 0x42" ::: "memory", "lr");
    put("undefined handled ");
    put_dec((int)handled_undefined);
    put(" times, swi ");
    put_hex(last_swi);
    put("\n");
    /* The two faults and the SWI above should have printed a count of 2 and 0x00000042. If this
       exit is refused, the scenario returns and main ends the run through Angel. */
    svc_demon_exit(3);
}

static void scenario_unknown_swi(void)
{
    svc_unknown();
    put("resumed\n");
}

/* Each protocol prints when it is served; the first exit that is served
   ends the run: Angel 0, Demon 3, RedBoot 4, else the breakpoint (5). */
static void scenario_protocols(void)
{
    /* All three prints come before the first exit, because a served exit does not return. With a
       refused call, control just reaches the next line. */
    put("angel\n");
    svc_demon_write0("demon\n");
    svc_redboot(5, 1, (unsigned)"redboot\n", 8);
    angel_exit(1);
    svc_demon_exit(3);
    svc_redboot(1, 4, 0, 0);
    __asm__ volatile("bkpt 0");
}

static void scenario_command_line(void)
{
    char buffer[300];
    unsigned length = 0;
    /* A size of 8 is meant to be too small for the text; the second call then starts over with the
       whole buffer. */
    int result = angel_command_line(buffer, 8, &length);
    put("small buffer: ");
    put_dec(result);
    put("\n");
    result = angel_command_line(buffer, sizeof buffer, &length);
    put("full: ");
    put_dec(result);
    put(" length ");
    put_dec((int)length);
    put(" measured ");
    put_dec((int)length_of(buffer));
    put("\n");
}

static void scenario_demon_command_line(void)
{
    /* The word is sampled before the command line is requested, so that the comparison at the end
       shows whether that call changed it. */
    unsigned before = WORD(0x2000);
    unsigned address = R0(svc_demon_getenv(0));
    put("at ");
    put_hex(address);
    put(" length ");
    put_dec((int)length_of((const char *)address));
    put(WORD(0x2000) == before ? " emulator intact\n" : " emulator overwritten\n");
}

static void scenario_memory(void)
{
    /* The block holds only a pointer, and the four answers are stored through it. Starting from 1
       makes a field that was not written show up as 0x00000001. */
    unsigned info[4] = {1, 1, 1, 1};
    unsigned block[1] = {(unsigned)info};
    angel(0x16, block);
    for (int i = 0; i < 4; i++) {
        put_hex(info[i]);
        put(" ");
    }
    put_hex(R1(svc_demon_getenv(0)));
    put("\n");
}

static void scenario_open_modes(void)
{
    /* Valid modes run from 0 to 11, so 12 is the first one out of range. */
    int fd = angel_open("mode12.txt", 12);
    int error = angel_errno();
    put("mode 12: ");
    put_dec(fd);
    put(" errno ");
    put_dec(error);
    put("\ntt modes 0 3 4 7 8 11: ");
    static const int tt_modes[] = {0, 3, 4, 7, 8, 11};
    for (unsigned i = 0; i < sizeof tt_modes / sizeof tt_modes[0]; i++) {
        put_dec(angel_open(":tt", tt_modes[i]));
        put(i + 1 < sizeof tt_modes / sizeof tt_modes[0] ? " " : "");
    }
    /* Static storage starts as zeros and the loop leaves the last byte alone, so the name is 4099
       letters and a final zero, just over the limit. */
    static char long_name[4100];
    for (unsigned i = 0; i < sizeof long_name - 1; i++)
        long_name[i] = 'n';
    fd = angel_open(long_name, 0);
    error = angel_errno();
    put("\nname beyond 4096 bytes: ");
    put_dec(fd);
    put(" errno ");
    put_dec(error);
    put("\n");
}

/* The semihosting extensions file: magic and one feature byte, through the
   usual file calls; read modes only. Then an extended exit that is no
   application exit (status 255). */
static void scenario_features(void)
{
    unsigned char data[8] = {0};
    int fd = angel_open(":semihosting-features", 0);
    /* One block serves two calls: the length call uses only the handle, the seek also takes
       position 4, right behind the magic. */
    unsigned block[2] = {(unsigned)fd, 4};
    put("fd ");
    put_dec(fd);
    put(" length ");
    put_dec(angel(0x0c, block));
    put(" left ");
    /* The file has 5 bytes, so asking for 8 leaves 3. */
    put_dec(angel_read(fd, data, 8));
    put(" magic ");
    /* Adding 4 points at the string's final zero, so a wrong magic prints nothing. */
    put((const char *)"SHFB" + (data[0] == 'S' && data[1] == 'H' && data[2] == 'F' && data[3] == 'B' ? 0 : 4));
    put(" seek ");
    put_dec(angel(0x0a, block));
    /* Clearing the byte makes sure that the value printed below comes from the read after the seek
       and not from the first one. */
    data[4] = 0;
    put(" left ");
    put_dec(angel_read(fd, data + 4, 4));
    put(" features ");
    put_hex(data[4]);
    put(" close ");
    put_dec(angel_close(fd));
    int refused = angel_open(":semihosting-features", 4);
    int error = angel_errno();
    put("\nwrite mode ");
    put_dec(refused);
    put(" errno ");
    put_dec(error);
    put("\n");
    /* The extended exit takes a block of reason and status. The reason here is not 0x20026, so the
       7 does not become the exit status. */
    unsigned exit_block[2] = {0x20023, 7};
    angel(0x20, exit_block);
    put("went on\n");
}

/* One string of 1 MB (built above the program, in memory nobody else uses)
   through the write-string call of Angel or Demon. */
static void flood(int demon)
{
    /* The text fills 0x100000 to 0x1fffff and its final zero lies at 0x200000, so memory must
       reach beyond that address. */
    char *text = (char *)0x100000;
    for (unsigned i = 0; i < 0x100000; i++)
        text[i] = (char)('a' + i % 26);
    text[0x100000] = 0;
    /* The empty file appears on the host only when the text is complete, which marks the moment
       just before the big write. */
    angel_close(angel_open("flooding", 4));
    if (demon)
        svc_demon_write0(text);
    else
        put(text);
}

static void scenario_flood(void) { flood(0); }
static void scenario_flood_demon(void) { flood(1); }

/* Standard output refuses what the program writes: the write reports it. */
static void scenario_console_full(void)
{
    int left = angel_write(1, "abc", 3);
    int error = angel_errno();
    /* A local array, not a pointer to a literal, so the question marks at 15, 23 and 24 can be
       overwritten. The minus sign is fixed text: an answer of -1 shows as "-1", one of 3 as "-3". */
    char text[] = "console write -? errno ??\n";
    text[15] = left < 0 ? '1' : left == 3 ? '3' : '0';
    text[23] = (char)('0' + error / 10 % 10);
    text[24] = (char)('0' + error % 10);
    /* Handle 1 is the one that refuses data, so the result goes out through handle 2. */
    angel_write(2, text, sizeof text - 1);
}

/* A file of 4 GiB (made sparse by the test): its length has no 32-bit
   answer; RedBoot's seek refuses a position beyond the signed answer and
   keeps the old one. */
static void scenario_big_file(void)
{
    /* The same handle is passed to the Angel, Demon and RedBoot calls below, so the three must
       share one handle table. */
    int fd = angel_open("big.bin", 0);
    unsigned block[1] = {(unsigned)fd};
    int length = angel(0x0c, block);
    int error = angel_errno();
    put("angel length ");
    put_dec(length);
    put(" errno ");
    put_dec(error);
    length = (int)R0(svc_demon_length((unsigned)fd));
    error = (int)R0(svc_demon_errno());
    put("\ndemon length ");
    put_dec(length);
    put(" errno ");
    put_dec(error);
    put("\nredboot seek 100 ");
    put_dec((int)R0(svc_redboot(6, (unsigned)fd, 100, 0)));
    /* The last argument picks the origin: 0 the start, 1 the current position, 2 the end. The
       later seek of 0 from the current position moves nothing and should report 100 again. */
    int end = (int)R0(svc_redboot(6, (unsigned)fd, 0, 2));
    error = angel_errno();
    put(" end ");
    put_dec(end);
    put(" errno ");
    put_dec(error);
    put(" then at ");
    put_dec((int)R0(svc_redboot(6, (unsigned)fd, 0, 1)));
    put("\n");
    angel_close(fd);
}

static void scenario_closed_standard(void)
{
    /* The three closes run from left to right and before the open, so the handle printed later
       shows which number is given out once the standard ones are closed. */
    int a = angel_close(0), b = angel_close(1), c = angel_close(2);
    int fd = angel_open("after.txt", 4);
    angel_write(fd, "x", 1);
    angel_close(fd);
    /* Printing still works here because put uses a call that takes no handle. */
    put("closed ");
    put_dec(a);
    put(" ");
    put_dec(b);
    put(" ");
    put_dec(c);
    put(" then opened ");
    put_dec(fd);
    put("\nconsole still open\n");
}

static void scenario_input(void)
{
    char line[64];
    put("name? ");
    int left = angel_read(0, line, sizeof line - 1);
    if (left < 0)
        return;
    /* The read asked for 63 bytes, which leaves room for the zero. "Ann" and a newline leave 59,
       so the zero goes to line[4]; at end of input 63 are left and the line is empty. */
    line[sizeof line - 1 - left] = 0;
    put("hello, ");
    put(line);
}

static void scenario_files(void)
{
    char data[16] = {0};
    int fd = angel_open("note.txt", 4);
    angel_write(fd, "big endian\n", 11);
    angel_close(fd);
    fd = angel_open("note.txt", 0);
    unsigned block[1] = {(unsigned)fd};
    put("length ");
    put_dec(angel(0x0c, block));
    /* Position 4 skips "big ", so 7 of the 11 bytes remain and the read of 10 leaves 3. The zeroed
       array ends the text. */
    unsigned seek[2] = {(unsigned)fd, 4};
    angel(0x0a, seek);
    put(" left ");
    put_dec(angel_read(fd, data, 10));
    put(" read ");
    put(data);
    angel_close(fd);
}

/* The Demon file calls, each answer printed as it comes. */
static void scenario_demon_files(void)
{
    char data[16] = {0};
    unsigned fd = R0(svc_demon_open("demon.txt", 4));
    put("write ");
    put_dec((int)R0(svc_demon_write(fd, "abcdefgh\n", 9)));
    svc_demon_close(fd);
    fd = R0(svc_demon_open("demon.txt", 0));
    put(" length ");
    put_dec((int)R0(svc_demon_length(fd)));
    put(" seek ");
    /* Position 3 leaves "defgh" and the newline, 6 bytes, for a read that asks for 10. */
    put_dec((int)R0(svc_demon_seek(fd, 3)));
    put(" read ");
    put_dec((int)R0(svc_demon_read(fd, data, 10)));
    put(" ");
    put(data);
    put("close ");
    put_dec((int)R0(svc_demon_close(fd)));
    put(" rename ");
    put_dec((int)R0(svc_demon_rename("demon.txt", "moved.txt")));
    put(" remove ");
    put_dec((int)R0(svc_demon_remove("gone.txt")));
    /* Both answers are stored before anything is printed, so the error number belongs to this
       open. */
    int missing = (int)R0(svc_demon_open("missing.txt", 0));
    int error = (int)R0(svc_demon_errno());
    put(" missing ");
    put_dec(missing);
    put(" errno ");
    put_dec(error);
    put("\n");
}

static void scenario_emulator(void)
{
    /* The search goes down word by word and has no lower limit, so a word of all ones must exist
       at or below this address. The text printed last starts 8 bytes above it. */
    unsigned marker = 0x72fc;
    while (WORD(marker) != 0xffffffffu)
        marker -= 4;
    put("vector ");
    put_hex(WORD(4));
    put(" saved ");
    put_hex(WORD(0x2184));
    put(" marker ");
    put_hex(marker);
    put("\n");
    put((const char *)(marker + 8));
    put("\n");
}

static void scenario_loop(void)
{
    /* The file shows on the host that the endless loop is about to start; main's exit is not
       reached. */
    angel_close(angel_open("looping", 4));
    for (;;)
        __asm__ volatile("");
}

/* A scenario that returns counts as a success, because main then exits with 1. One that needs
   another status must end the run itself. */
struct scenario {
    const char *name;
    void (*run)(void);
};

/* The first equal name wins. A name must have no spaces and at most 31 characters, because main
   cuts the argument there. */
static const struct scenario scenarios[] = {
    {"undefined", scenario_undefined},
    {"undefined-empty", scenario_undefined_empty},
    {"data-abort", scenario_data_abort},
    {"breakpoint", scenario_breakpoint},
    {"handlers", scenario_handlers},
    {"unknown-swi", scenario_unknown_swi},
    {"protocols", scenario_protocols},
    {"command-line", scenario_command_line},
    {"demon-command-line", scenario_demon_command_line},
    {"memory", scenario_memory},
    {"open-modes", scenario_open_modes},
    {"closed-standard", scenario_closed_standard},
    {"features", scenario_features},
    {"big-file", scenario_big_file},
    {"flood", scenario_flood},
    {"flood-demon", scenario_flood_demon},
    {"console-full", scenario_console_full},
    {"input", scenario_input},
    {"files", scenario_files},
    {"demon-files", scenario_demon_files},
    {"emulator", scenario_emulator},
    {"loop", scenario_loop},
};

int main(void)
{
    static char line[8192];
    const char *text = line;
    unsigned length;
    /* Angel is asked first. If the SWI is refused and leaves r0 alone, r0 still holds the reason
       0x15, which is not 0 and so counts as failure. */
    if (angel_command_line(line, sizeof line, &length) != 0) {
        /* The argument 0 doubles as a test: a refused SWI that leaves r0 alone gives back 0, and
           the built-in command line is used. */
        unsigned address = R0(svc_demon_getenv(0));
        text = address != 0 ? (const char *)address : "program protocols";
    }
    /* The second word names the scenario. */
    const char *word = text;
    while (*word && *word != ' ')
        word++;
    while (*word == ' ')
        word++;
    /* Being static, the array starts as zeros, and the loop writes at most 31 characters, so the
       name is terminated without a separate store. */
    static char name[32];
    unsigned n = 0;
    while (word[n] && word[n] != ' ' && n < sizeof name - 1) {
        name[n] = word[n];
        n++;
    }
    for (unsigned i = 0; i < sizeof scenarios / sizeof scenarios[0]; i++)
        if (same(name, scenarios[i].name)) {
            scenarios[i].run();
            angel_exit(1);
            return 0;
        }
    /* A command line without a second word also ends here, because the empty name matches no
       entry. */
    put("unknown scenario\n");
    angel_exit(0);
    return 0;
}
