/* Freestanding program that runs FPA floating-point instructions (assembled
   here as words: no compiler emits them) through the monitor's emulator and
   prints operands, results and status for the host to check. Each
   instruction is written into a slot in RAM and called, so one loop covers
   every operation, precision and rounding mode. The first program argument
   names the scenario. Built little- and big-endian. */

typedef unsigned u32;

#define WORD(address) (*(volatile u32 *)(address))

__attribute__((section(".text.start"), naked)) void _start(void)
{
    __asm__ volatile("ldr sp, =0x80000\n\tbl main\n\t");
}

#ifdef FPA_MACHINE_NOTE
/* The ARM architecture note that selects the processor variant. */
__asm__(".pushsection .note.gnu.arm.ident, \"\", %note\n"
        ".word 8, 2f - 1f, 1\n"
        ".ascii \"arch: \\0\\0\"\n"
        "1: .asciz \"" FPA_MACHINE_NOTE "\"\n"
        "2: .balign 4\n"
        ".popsection\n");
#endif

/* libgcc's division by zero report needs it; nothing here divides by zero. */
int raise(int signal_number) { return signal_number; }

__asm__(".text\n.arm\n"
        ".global angel\n.type angel, %function\n"
        "angel: svc 0x123456\n mov pc, lr\n");
extern int angel(u32 reason, const void *block);

/* ---- output ------------------------------------------------------------ */

static char line[256];
static u32 used;

static void put(const char *text)
{
    while (*text)
        line[used++] = *text++;
}

static void put_hex(u32 value)
{
    for (int i = 0; i < 8; i++) {
        u32 digit = (value >> (28 - 4 * i)) & 15;
        line[used++] = (char)(digit < 10 ? '0' + digit : 'a' + digit - 10);
    }
}

static void put_word(u32 value)
{
    line[used++] = ' ';
    put_hex(value);
}

static void end_line(void)
{
    line[used++] = '\n';
    line[used] = 0;
    angel(0x04, line);
    used = 0;
}

static void say(const char *text)
{
    put(text);
    end_line();
}

static void stop(int ok) { angel(0x18, (const void *)(ok ? 0x20026 : 0x20023)); }

/* The word at a (ended by a space or the end) is b. */
static int same(const char *a, const char *b)
{
    while (*b && *a == *b)
        a++, b++;
    return !*b && (*a == ' ' || !*a);
}

/* ---- running instructions ---------------------------------------------- */

/* The slot: the instruction, then MRS r0, CPSR when the flags are wanted,
   then MOV pc, lr. R0 goes in and comes out. */
static volatile u32 slot[4];
typedef u32 (*slot_code)(u32);

static u32 run(u32 instruction, u32 r0)
{
    slot[0] = instruction;
    slot[1] = 0xe1a0f00e;
    return ((slot_code)slot)(r0);
}

static u32 run_flags(u32 instruction)
{
    slot[0] = instruction;
    slot[1] = 0xe10f0000;
    slot[2] = 0xe1a0f00e;
    return ((slot_code)slot)(0) & 0xf0000000u;
}

enum { S = 0, D = 1, E = 2 };

/* LDF/STF Fd, [r0] */
static u32 transfer(int load, int precision, u32 fd)
{
    static const u32 bits[4] = {0, 0x8000, 0x400000, 0x408000}; /* S D E P */
    return (load ? 0xed900100u : 0xed800100u) | bits[precision] | fd << 12;
}

/* A data operation Fd := Fn op Fm (Fm an immediate when m >= 8). */
static u32 data_op(u32 op, int monadic, int precision, u32 rmode, u32 fd, u32 fn, u32 m)
{
    static const u32 bits[3] = {0, 0x80, 0x80000};
    return 0xee000100u | op << 20 | fn << 16 | (monadic ? 0x8000u : 0) | fd << 12 | bits[precision]
           | rmode << 5 | m;
}

#define WFS 0xee200110u
#define RFS 0xee300110u
#define WFC 0xee400110u
#define RFC 0xee500110u

static void load(int precision, u32 fd, const u32 *words) { run(transfer(1, precision, fd), (u32)words); }
static void store(int precision, u32 fd, u32 *words) { run(transfer(0, precision, fd), (u32)words); }
static u32 status(void) { return run(RFS, 0); }
static void clear_status(void) { run(WFS, 0); }

/* ---- operands ---------------------------------------------------------- */

/* Doubles as {high word, low word}: normal, zero, negative zero, infinity,
   NaN, denormal, large and small; most of them exact in single precision. */
static const u32 values[][2] = {
    {0x00000000, 0x00000000}, /* 0 */
    {0x80000000, 0x00000000}, /* -0 */
    {0x3ff00000, 0x00000000}, /* 1 */
    {0xbff80000, 0x00000000}, /* -1.5 */
    {0x40080000, 0x00000000}, /* 3 */
    {0x3fd55555, 0x60000000}, /* 1/3 in single */
    {0x47efffff, 0xe0000000}, /* the largest single */
    {0x3800b4d4, 0x00000000}, /* a single denormal */
    {0x7ff00000, 0x00000000}, /* inf */
    {0xfff00000, 0x00000000}, /* -inf */
    {0x7ff80000, 0x00000000}, /* quiet NaN */
    {0x3fb99999, 0x9999999a}, /* 0.1 */
    {0x7e37e43c, 0x8800759c}, /* 1e300 */
    {0x80000000, 0x00000001}, /* the smallest negative denormal */
    {0x00100000, 0x00000000}, /* the smallest normal */
    {0xc1e00000, 0x00200000}, /* about -2^31 */
};
#define VALUE_COUNT (sizeof values / sizeof values[0])

/* Immediate operands: 0, 1, 2, 3, 4, 5, 0.5, 10. */
static const u32 constants[8][2] = {
    {0, 0}, {0x3ff00000, 0}, {0x40000000, 0}, {0x40080000, 0},
    {0x40100000, 0}, {0x40140000, 0}, {0x3fe00000, 0}, {0x40240000, 0},
};

static const char *const dyadic_names[] = {"ADF", "MUF", "SUF", "RSF", "DVF", "RDF", "POW", "RPW",
                                           "RMF", "FML", "FDV", "FRD", "POL"};
static const char *const monadic_names[] = {"MVF", "MNF", "ABS", "RND", "SQT", "LOG", "LGN", "EXP",
                                            "SIN", "COS", "TAN", "ASN", "ACS", "ATN", "URD", "NRM"};
static const char precision_letter[3] = {'S', 'D', 'E'};

static void put_head(const char *kind, const char *name, int precision, u32 rmode)
{
    put(kind);
    put(" ");
    put(name);
    line[used++] = ' ';
    line[used++] = precision_letter[precision];
    line[used++] = ' ';
    line[used++] = (char)('0' + rmode);
}

/* "dyadic OP P R a b result fpsr" */
static void dyadic(u32 op, int precision, u32 rmode, const u32 *a, const u32 *b, u32 m)
{
    u32 result[2];
    clear_status();
    load(D, 1, a);
    if (m < 8)
        load(D, 2, b);
    run(data_op(op, 0, precision, rmode, 0, 1, m), 0);
    store(D, 0, result);
    put_head("dyadic", dyadic_names[op], precision, rmode);
    put_word(a[0]); put_word(a[1]);
    put_word(b[0]); put_word(b[1]);
    put_word(result[0]); put_word(result[1]);
    put_word(status());
    end_line();
}

static void scenario_dyadic(void)
{
    static const u32 all_modes[] = {0, 1, 2, 4, 5, 8, 9, 10, 11};
    for (u32 k = 0; k < sizeof all_modes / sizeof all_modes[0]; k++) {
        u32 op = all_modes[k];
        u32 modes = op <= 5 && op != 3 ? 4 : 1;
        for (int precision = S; precision <= D; precision++)
            for (u32 rmode = 0; rmode < modes; rmode++)
                for (u32 i = 0; i < VALUE_COUNT; i++)
                    for (u32 j = 0; j < VALUE_COUNT; j++)
                        dyadic(op, precision, rmode, values[i], values[j], 2);
    }
    /* extended precision computes as double; immediate operands */
    for (u32 i = 0; i < VALUE_COUNT; i++)
        dyadic(0, E, 0, values[i], values[(i + 3) % VALUE_COUNT], 2);
    for (u32 c = 0; c < 8; c++) {
        dyadic(0, D, 0, values[3], constants[c], 8 | c);
        dyadic(4, D, 0, values[4], constants[c], 8 | c);
    }
}

/* "monadic OP P R a result fpsr" */
static void scenario_monadic(void)
{
    static const u32 ops[] = {0, 1, 2, 3, 4, 14, 15};
    for (u32 k = 0; k < sizeof ops / sizeof ops[0]; k++)
        for (int precision = S; precision <= D; precision++)
            for (u32 rmode = 0; rmode < 4; rmode++)
                for (u32 i = 0; i < VALUE_COUNT; i++) {
                    u32 result[2];
                    clear_status();
                    load(D, 3, values[i]);
                    run(data_op(ops[k], 1, precision, rmode, 5, 0, 3), 0);
                    store(D, 5, result);
                    put_head("monadic", monadic_names[ops[k]], precision, rmode);
                    put_word(values[i][0]); put_word(values[i][1]);
                    put_word(result[0]); put_word(result[1]);
                    put_word(status());
                    end_line();
                }
}

/* "flt P R integer result fpsr" and "fix R a integer fpsr" */
static void scenario_convert(void)
{
    static const u32 integers[] = {0, 1, 0xffffffffu, 0x7fffffffu, 0x80000000u, 16777217, 0xfefffffdu, 12345};
    static const u32 reals[][2] = {
        {0x3fe00000, 0}, {0x3ff80000, 0}, {0x40040000, 0}, {0xbfe00000, 0}, {0xbff80000, 0},
        {0xc0040000, 0}, {0x3fd00000, 0}, {0xbfe80000, 0}, {0x41dfffff, 0xffc00000},
        {0x41e00000, 0}, {0xc1e00000, 0}, {0xc1e00000, 0x00100000}, {0x7ff00000, 0},
        {0xfff00000, 0}, {0x7ff80000, 0}, {0x80000000, 0}, {0x41d00000, 0x00000001},
    };
    for (int precision = S; precision <= D; precision++)
        for (u32 rmode = 0; rmode < 4; rmode++)
            for (u32 i = 0; i < sizeof integers / sizeof integers[0]; i++) {
                static const u32 bits[2] = {0, 0x80};
                u32 result[2];
                clear_status();
                run(0xee000110u | 4 << 16 | bits[precision] | rmode << 5, integers[i]); /* FLT F4, r0 */
                store(D, 4, result);
                put_head("flt", "FLT", precision, rmode);
                put_word(integers[i]);
                put_word(result[0]); put_word(result[1]);
                put_word(status());
                end_line();
            }
    for (u32 rmode = 0; rmode < 4; rmode++)
        for (u32 i = 0; i < sizeof reals / sizeof reals[0]; i++) {
            clear_status();
            load(D, 6, reals[i]);
            u32 value = run(0xee100110u | rmode << 5 | 6, 0); /* FIX r0, F6 */
            put_head("fix", "FIX", D, rmode);
            put_word(reals[i][0]); put_word(reals[i][1]);
            put_word(value);
            put_word(status());
            end_line();
        }
}

/* "compare OP a b flags fpsr" with AC clear and set */
static void scenario_compare(void)
{
    static const char *const names[] = {"CMF", "CNF", "CMFE", "CNFE"};
    for (u32 ac = 0; ac < 2; ac++)
        for (u32 k = 0; k < 4; k++)
            for (u32 i = 0; i < VALUE_COUNT; i++)
                for (u32 j = 0; j < VALUE_COUNT; j += ac ? 3 : 1) {
                    run(WFS, ac << 12);
                    load(D, 1, values[i]);
                    load(D, 7, values[j]);
                    u32 flags = run_flags(0xee90f110u | k << 21 | 1 << 16 | 7);
                    put_head("compare", names[k], D, ac);
                    put_word(values[i][0]); put_word(values[i][1]);
                    put_word(values[j][0]); put_word(values[j][1]);
                    put_word(flags);
                    put_word(status() & 0xffffefffu);
                    end_line();
                }
}

/* "memory a single double extended0 extended1 extended2 back" : a double
   stored in each precision, and the extended words loaded back as double */
static void scenario_memory(void)
{
    static const u32 singles[] = {0x3f800000, 0x80000001, 0x7f800000, 0x7fc00001, 0x00400000, 0xc2f6e979};
    static const u32 extendeds[][3] = {
        {0x3fff, 0x80000000, 0}, {0x8000c000, 0xc0000000, 0x00000001}, {0x3c00, 0x80000000, 0x00000800},
        {0x7fff, 0, 0}, {0x43ff, 0xffffffff, 0xffffffff}, {0x0000, 0x40000000, 0},
    };
    for (u32 i = 0; i < VALUE_COUNT; i++) {
        u32 single[1], twice[2], extended[3], back[2];
        clear_status();
        load(D, 2, values[i]);
        store(S, 2, single);
        store(D, 2, twice);
        store(E, 2, extended);
        load(E, 3, extended);
        store(D, 3, back);
        put("memory");
        put_word(values[i][0]); put_word(values[i][1]);
        put_word(single[0]);
        put_word(twice[0]); put_word(twice[1]);
        put_word(extended[0]); put_word(extended[1]); put_word(extended[2]);
        put_word(back[0]); put_word(back[1]);
        put_word(status());
        end_line();
    }
    /* "packed a w0 w1 w2 back": stored as packed decimal and loaded back */
    for (u32 i = 0; i < VALUE_COUNT; i++) {
        u32 packed[3], back[2];
        load(D, 2, values[i]);
        run(0xedc0a100u, (u32)packed);                      /* STFP F2, [r0] */
        run(0xedd0b100u, (u32)packed);                      /* LDFP F3, [r0] */
        store(D, 3, back);
        put("packed");
        put_word(values[i][0]); put_word(values[i][1]);
        put_word(packed[0]); put_word(packed[1]); put_word(packed[2]);
        put_word(back[0]); put_word(back[1]);
        end_line();
    }
    /* "decimal w0 w1 w2 value": packed decimal words loaded */
    static const u32 decimals[][3] = {
        {0x00000001, 0x23456789, 0x01234567}, {0x80123001, 0x00000000, 0x00000000},
        {0x40400009, 0x99999999, 0x99999999}, {0x00308179, 0x76931348, 0x62315708},
        {0x00308179, 0x76931348, 0x62315808}, {0x40324494, 0x06564584, 0x12465442},
        {0x40324247, 0x03282292, 0x06232720}, {0x49999001, 0x00000000, 0x00000000},
        {0x0ffff000, 0x00000000, 0x00000000}, {0x8ffff000, 0x40000000, 0x00000000},
        {0x00000005, 0x00000000, 0x00000000}, {0x40010001, 0x50000000, 0x00000000},
        {0x00022001, 0x00000000, 0x00000001}, {0x40307222, 0x50738585, 0x07201383},
    };
    for (u32 i = 0; i < sizeof decimals / sizeof decimals[0]; i++) {
        u32 result[2];
        load(3, 0, decimals[i]);
        store(D, 0, result);
        put("decimal");
        put_word(decimals[i][0]); put_word(decimals[i][1]); put_word(decimals[i][2]);
        put_word(result[0]); put_word(result[1]);
        end_line();
    }
    for (u32 i = 0; i < sizeof singles / sizeof singles[0]; i++) {
        u32 result[2];
        load(S, 0, &singles[i]);
        store(D, 0, result);
        put("single");
        put_word(singles[i]);
        put_word(result[0]); put_word(result[1]);
        end_line();
    }
    for (u32 i = 0; i < sizeof extendeds / sizeof extendeds[0]; i++) {
        u32 result[2];
        clear_status();
        load(E, 0, extendeds[i]);
        store(D, 0, result);
        put("extended");
        put_word(extendeds[i][0]); put_word(extendeds[i][1]); put_word(extendeds[i][2]);
        put_word(result[0]); put_word(result[1]);
        put_word(status());
        end_line();
    }
    /* addressing: pre-indexed with write-back, post-indexed, down */
    static u32 area[8];
    u32 base = (u32)&area[2];
    load(D, 1, values[2]);
    u32 post = run(0xec209102u, base);    /* STFD F1, [r0], #-8 */
    u32 after = run(0xeda01106u, post);   /* STFS F1, [r0, #24]! */
    put("addressing");
    put_word(post - base);
    put_word(after - base);
    for (u32 i = 0; i < 8; i++)
        put_word(area[i]);
    end_line();
}

/* "multiple" words stored by SFM and the registers loaded back by LFM */
static void scenario_multiple(void)
{
    static u32 area[16];
    u32 result[2];
    load(D, 6, values[2]);                                /* 1 */
    load(D, 7, values[3]);                                /* -1.5 */
    load(D, 0, values[4]);                                /* 3 */
    load(D, 1, constants[6]);                             /* 0.5 */
    run(0xed806200u, (u32)area);                          /* SFM F6, 4, [r0] */
    put("stored");
    for (u32 i = 0; i < 12; i++)
        put_word(area[i]);
    end_line();
    u32 moved = run(0xedf0a203u, (u32)area);              /* LFM F2, 3, [r0, #12]! */
    put("loaded");
    put_word(moved - (u32)area);
    for (u32 f = 2; f <= 4; f++) {
        store(D, f, result);
        put_word(result[0]); put_word(result[1]);
    }
    end_line();
}

/* Transcendental functions: "monadic" and "dyadic" lines as above. */
static void scenario_functions(void)
{
    static const u32 arguments[][2] = {
        {0x00000000, 0}, {0x80000000, 0}, {0x3fe00000, 0}, {0xbfe80000, 0}, {0x3ff00000, 0},
        {0x40000000, 0}, {0x40240000, 0}, {0x40590000, 0}, {0xc0080000, 0}, {0x3ee4f8b5, 0x88e368f1},
        {0x3fb99999, 0x9999999a}, {0x7ff00000, 0}, {0xfff00000, 0}, {0x7ff80000, 0}, {0x4085e000, 0},
        {0xc085e000, 0}, {0x412e8480, 0}, {0xbfefffff, 0xffffffff}, {0x3feccccc, 0xcccccccd},
        {0x00000000, 0x00000003}, {0x40c38800, 0},
        /* beyond the short reduction of trigonometric arguments */
        {0x416312d0, 0}, {0x4480f0cf, 0x064dd592}, {0xfe37e43c, 0x8800759c}, {0x43300000, 0x00000001},
        {0x7fefffff, 0xffffffff}, {0x41e65a0b, 0xc0000000}, {0x41200001, 0},
    };
    static const u32 pairs[][4] = {
        {0x40000000, 0, 0x40240000, 0}, {0x40000000, 0, 0x3fe00000, 0}, {0xc0000000, 0, 0x40080000, 0},
        {0xc0000000, 0, 0x3fe00000, 0}, {0x00000000, 0, 0xbff00000, 0}, {0x40240000, 0, 0xc0080000, 0},
        {0x3ff80000, 0, 0x40590000, 0}, {0x3fe00000, 0, 0x00000000, 0}, {0x7ff00000, 0, 0x40000000, 0},
        {0x40080000, 0, 0xbfd00000, 0}, {0xbff00000, 0, 0xbff00000, 0}, {0x3fb99999, 0x9999999a, 0x40140000, 0},
        {0x80000000, 0, 0xc0080000, 0}, {0x7ff80000, 0, 0x3ff00000, 0}, {0x3ff00000, 0, 0x7ff80000, 0},
    };
    for (u32 op = 5; op <= 13; op++)
        for (int precision = S; precision <= D; precision++)
            for (u32 i = 0; i < sizeof arguments / sizeof arguments[0]; i++) {
                u32 result[2];
                clear_status();
                load(D, 3, arguments[i]);
                run(data_op(op, 1, precision, 0, 5, 0, 3), 0);
                store(D, 5, result);
                put_head("monadic", monadic_names[op], precision, 0);
                put_word(arguments[i][0]); put_word(arguments[i][1]);
                put_word(result[0]); put_word(result[1]);
                put_word(status());
                end_line();
            }
    static const u32 ops[] = {6, 7, 12};
    for (u32 k = 0; k < 3; k++)
        for (u32 i = 0; i < sizeof pairs / sizeof pairs[0]; i++) {
            dyadic(ops[k], D, 0, &pairs[i][0], &pairs[i][2], 2);
            dyadic(ops[k], D, 0, &pairs[i][2], &pairs[i][0], 2);
        }
}

/* An enabled trap with no handler of the program's: the message, then the
   monitor's stop. */
static void trap(u32 enable, const u32 *a, const u32 *b, u32 instruction)
{
    load(D, 1, a);
    load(D, 2, b);
    run(WFS, enable);
    run(instruction, 0);
    say("went on");
}

/* Status and control registers; a mix of FPA and non-FPA undefined
   instructions with the program's own handler. */
extern void undefined_handler(void);
extern u32 handled_undefined;
__asm__(".text\n.arm\n"
        ".global undefined_handler\n.type undefined_handler, %function\n"
        "undefined_handler: stmfd sp!, {r0, r1}\n"
        " ldr r0, =handled_undefined\n ldr r1, [r0]\n add r1, r1, #1\n str r1, [r0]\n"
        " ldmfd sp!, {r0, r1}\n movs pc, lr\n"
        ".ltorg\n"
        ".data\n.balign 4\n"
        ".global handled_undefined\nhandled_undefined: .word 0\n"
        ".text\n");

static void scenario_registers(void)
{
    run(WFS, 0xffffffffu);
    put("fpsr");
    put_word(status());
    run(WFS, 0x00010000u);
    put_word(status());
    run(WFC, 0x12345678u);
    put_word(run(RFC, 0));
    end_line();

    /* the program's own handler behind the emulator (soft vector of 4) */
    WORD(0x844) = (u32)undefined_handler;
    u32 result[2];
    clear_status();
    run(0xe7f000f0u, 0);                                 /* not FPA */
    load(D, 1, values[2]);
    run(data_op(0, 0, D, 0, 0, 1, 8 | 2), 0);            /* ADFD F0, F1, #2 */
    run(0xee000200u, 0);                                 /* coprocessor 2 CDP: not FPA */
    store(D, 0, result);
    put("mixed");
    put_word(handled_undefined);
    put_word(result[0]); put_word(result[1]);
    end_line();
    /* an enabled trap: the instruction is passed on undone */
    run(WFS, 0x00020000u);                               /* divide-by-zero trap */
    load(D, 2, constants[0]);
    run(data_op(4, 0, D, 0, 0, 1, 2), 0);                /* DVFD F0, F1, F2 */
    store(D, 0, result);
    put("trapped");
    put_word(handled_undefined);
    put_word(result[0]); put_word(result[1]);
    put_word(status());
    end_line();
}

/* The same instructions from 26-bit supervisor mode, then the
   unhandled-instruction stop for a non-FPA instruction. */
static void scenario_mode26(void)
{
    u32 result[2];
    __asm__ volatile("msr cpsr_c, #0xd3\n\tmsr cpsr_c, #0xc3" ::: "memory");
    load(D, 1, values[4]);
    run(data_op(1, 0, D, 0, 0, 1, 8 | 6), 0);            /* MUFD F0, F1, #0.5 */
    u32 flags = run_flags(0xee90f110u | 1 << 16 | 8 | 3); /* CMF F1, #3 */
    u32 fixed = run(0xee100110u | 0 << 5 | 0, 0);         /* FIX r0, F0 */
    store(D, 0, result);
    __asm__ volatile("msr cpsr_c, #0xd3" ::: "memory");
    put("mode26");
    put_word(result[0]); put_word(result[1]);
    put_word(flags);
    put_word(fixed);
    end_line();
}

/* On a processor without the 32-bit program space (the control register's
   P bit cleared): the emulator runs in 26-bit supervisor mode with the
   status in R14. The instructions stand inline, R14 saved around them (the
   exception entry overwrites it in this mode). */
extern void mode26_only_ops(u32 *block);
__asm__(".text\n.arm\n"
        ".global mode26_only_ops\n.type mode26_only_ops, %function\n"
        "mode26_only_ops: stmfd sp!, {r4, lr}\n"
        " .word 0xed909100\n"             /* LDFD F1, [r0] */
        " .word 0xee11018e\n"             /* MUFD F0, F1, #0.5 */
        " .word 0xee91f10b\n"             /* CMF F1, #3 */
        " mrs r4, cpsr\n str r4, [r0, #16]\n"
        " .word 0xee101110\n"             /* FIX r1, F0 */
        " str r1, [r0, #20]\n"
        " .word 0xed808102\n"             /* STFD F0, [r0, #8] */
        " ldmfd sp!, {r4, pc}\n");

/* Then from 26-bit user mode: SFM with write-back of the user SP, FIX into
   R8, CMF into the user's flags; back to supervisor mode through the
   program's own undefined handler. Block: [0] user SP after the SFM, [1] the
   FIX, [2] the flags, [5] the user SP before. */
extern void user26_ops(u32 *block, const u32 *value);
extern void back_to_supervisor26(void);
__asm__(".text\n.arm\n"
        ".global user26_ops\n.type user26_ops, %function\n"
        "user26_ops: stmfd sp!, {r4-r11, lr}\n"
        " ldr r2, =back_sp\n str sp, [r2]\n"
        " .word 0xed919100\n"            /* LDFD F1, [r1] */
        " ldr r2, =user_stack_top\n str r2, [r0, #20]\n"
        " add r3, r0, #20\n ldmia r3, {r13}^\n mov r0, r0\n"
        " msr cpsr_c, #0xc0\n"            /* 26-bit user */
        " .word 0xed2d9203\n"            /* SFM F1, 1, [sp, #-12]! */
        " str sp, [r0]\n"
        " .word 0xee108110\n"            /* FIX r8, F0 */
        " str r8, [r0, #4]\n"
        " .word 0xee91f118\n"            /* CMF F1, #0 */
        " mrs r4, cpsr\n str r4, [r0, #8]\n"
        " .inst 0xe7f000f0\n"            /* not FPA: back through the handler */
        ".global back_to_supervisor26\n"
        "back_to_supervisor26: msr cpsr_c, #0xc3\n"
        " ldr r2, =back_sp\n ldr sp, [r2]\n"
        " ldmfd sp!, {r4-r11, pc}\n"
        ".ltorg\n");

static void scenario_mode26_only(void)
{
    u32 block[6] = {values[4][0], values[4][1], 0, 0, 0, 0}, user[6] = {0, 0, 0, 0, 0, 0};
    WORD(0x844) = (u32)back_to_supervisor26;
    __asm__ volatile("msr cpsr_c, #0xc3\n\t"
                     "mrc p15, 0, r1, c1, c0, 0\n\tbic r1, r1, #0x10\n\tmcr p15, 0, r1, c1, c0, 0"
                     ::: "r1", "memory");
    mode26_only_ops(block);
    user26_ops(user, values[3]);                          /* F1 = -1.5, F0 = 1.5 */
    __asm__ volatile("mrc p15, 0, r1, c1, c0, 0\n\torr r1, r1, #0x10\n\tmcr p15, 0, r1, c1, c0, 0\n\t"
                     "msr cpsr_c, #0xd3" ::: "r1", "memory");
    put("mode26-only");
    put_word(block[2]); put_word(block[3]);
    put_word(block[4] & 0xf0000000u);
    put_word(block[5]);
    put_word(user[5] - user[0]);
    put_word(user[1]);
    put_word(user[2] & 0xf0000000u);
    for (u32 k = 0; k < 3; k++)
        put_word(WORD(user[0] + 4 * k));
    end_line();
}

/* The registers of the mode the instruction ran in. User mode: SFM with
   write-back of the user bank's SP, FIX into R8; it comes back to
   supervisor mode through the program's own undefined handler. FIQ mode: its
   own R9 as the base, FIX into its own R10, while the other modes' R8-R12
   stay as they were. Block: [0] user SP after the SFM, [1] its FIX, [2] FIQ
   FIX, [3] R8 and [4] R12 of supervisor mode after the FIQ part, [5] the
   user SP before. */
extern void bank_ops(u32 *block, const u32 *value);
__asm__(".text\n.arm\n"
        ".global bank_ops\n.type bank_ops, %function\n"
        "bank_ops: stmfd sp!, {r4-r11, lr}\n"
        " ldr r2, =back_sp\n str sp, [r2]\n"
        " ldr r2, =back_block\n str r0, [r2]\n"
        " .word 0xed919100\n"            /* LDFD F1, [r1] */
        " mov r8, #0x88\n mov r12, #0xcc\n"
        " msr cpsr_c, #0xd1\n"            /* FIQ */
        " mov r9, r1\n mov r10, #0\n mov r8, #0\n mov r12, #0\n"
        " .word 0xed99a100\n"            /* LDFD F2, [r9] */
        " .word 0xee10a112\n"            /* FIX r10, F2 */
        " str r10, [r0, #8]\n"
        " msr cpsr_c, #0xd3\n"
        " str r8, [r0, #12]\n str r12, [r0, #16]\n"
        " ldr r2, =user_stack_top\n str r2, [r0, #20]\n"
        " msr cpsr_c, #0xdf\n mov sp, r2\n"  /* the user bank's SP, from system mode */
        " msr cpsr_c, #0xd0\n"            /* user */
        " .word 0xed2d9203\n"            /* SFM F1, 1, [sp, #-12]! */
        " str sp, [r0]\n"
        " .word 0xee108110\n"            /* FIX r8, F0 */
        " str r8, [r0, #4]\n"
        " .inst 0xe7f000f0\n"            /* not FPA: back through the handler */
        ".global back_to_supervisor\n"
        "back_to_supervisor: msr cpsr_c, #0xd3\n"
        " ldr r2, =back_sp\n ldr sp, [r2]\n"
        " ldmfd sp!, {r4-r11, pc}\n"
        ".ltorg\n"
        ".data\n.balign 4\nback_sp: .word 0\nback_block: .word 0\n"
        ".space 256\nuser_stack_top:\n"
        ".text\n");
extern void back_to_supervisor(void);

static void scenario_banks(void)
{
    u32 block[6] = {0, 0, 0, 0, 0, 0};
    WORD(0x844) = (u32)back_to_supervisor;
    load(D, 0, values[4]);                                /* F0 = 3 */
    bank_ops(block, values[3]);                           /* F1 = F2 = -1.5 */
    put("banks");
    put_word(block[5] - block[0]);
    put_word(block[1]);
    put_word(block[2]);
    put_word(block[3]);
    put_word(block[4]);
    for (u32 k = 0; k < 3; k++)
        put_word(WORD(block[0] + 4 * k));
    end_line();
}

/* Random FPA words (data operations, register transfers into R0, loads and
   stores of every kind through R0 into a buffer of random words), traps
   caught by the program's own handler: the run must come through. */
static void scenario_random(void)
{
    static u32 buffer[64];
    u32 seed = 12345, handled_before = handled_undefined;
    WORD(0x844) = (u32)undefined_handler;
    for (u32 n = 0; n < 20000; n++) {
        seed = seed * 1103515245u + 12345u;
        u32 r = seed ^ (seed >> 15);
        for (u32 k = 0; k < 64; k++)
            buffer[k] ^= (r << (k & 15)) + k * 0x9e3779b9u;
        u32 word;
        switch (r & 3) {
        case 0: word = 0xee000100u | (r & 0x00fff0efu); break;             /* CPDO */
        case 1: word = 0xee000110u | (r & 0x00ff00efu); break;             /* CPRT, Rd = r0 */
        default:                                                          /* CPDT, Rn = r0 */
            word = 0xec000000u | (r & 0x01f0f00fu) | ((r & 0x10) ? 0x200u : 0x100u);
            break;
        }
        run(word, (u32)&buffer[32]);
    }
    put("random");
    put_word(handled_undefined - handled_before > 0);
    end_line();
}

/* A Thumb undefined instruction at a word address, with the XScale's
   alignment checking on: the emulator must not read a word at the halfword
   address behind it; the program's own handler gets it. (XScale build.) */
#ifdef FPA_THUMB
extern void thumb_undefined(void);
__asm__(".text\n.balign 4\n.thumb\n.global thumb_undefined\n.type thumb_undefined, %function\n"
        ".thumb_func\nthumb_undefined: .inst.n 0xde00\n bx lr\n.arm\n");

static void scenario_thumb_aligned(void)
{
    WORD(0x844) = (u32)undefined_handler;
    __asm__ volatile("mov r1, #0x7a\n\tmcr p15, 0, r1, c1, c0, 0" ::: "r1");
    thumb_undefined();
    __asm__ volatile("mov r1, #0x78\n\tmcr p15, 0, r1, c1, c0, 0" ::: "r1");
    put("thumb");
    put_word(handled_undefined);
    end_line();
}
#endif

/* The emulator entered again while it runs: its own load faults (XScale
   alignment checking), and the program's abort handler uses an FPA
   instruction before it turns the checking off and retries the load. */
#ifdef FPA_THUMB
extern void abort_handler(void);
extern u32 aborts;
__asm__(".text\n.arm\n"
        ".global abort_handler\n.type abort_handler, %function\n"
        "abort_handler: stmfd sp!, {r0, r1, lr}\n"
        " .word 0xee033189\n"            /* ADFD F3, F3, #1 */
        " mov r0, #0x78\n mcr p15, 0, r0, c1, c0, 0\n"
        " ldr r0, =aborts\n ldr r1, [r0]\n add r1, r1, #1\n str r1, [r0]\n"
        " ldmfd sp!, {r0, r1, lr}\n"
        " subs pc, lr, #8\n"
        ".ltorg\n"
        ".data\n.balign 4\n.global aborts\naborts: .word 0\n"
        ".text\n");

static void scenario_nested(void)
{
    static u32 area[4] = {0x3ff00000, 0, 0, 0};
    u32 result[2];
    WORD(0x850) = (u32)abort_handler;
    load(D, 3, constants[1]);                             /* F3 = 1 */
    __asm__ volatile("mov r1, #0x7a\n\tmcr p15, 0, r1, c1, c0, 0" ::: "r1");
    run(transfer(1, D, 1), (u32)area + 2);                 /* LDFD F1, [r0] misaligned */
    store(D, 3, result);
    put("nested");
    put_word(aborts);
    put_word(result[0]); put_word(result[1]);
    end_line();
}
#endif

static void scenario_unhandled(void)
{
    load(D, 1, values[2]);
    say("before");
    run(0xe7f000f0u, 0);
    say("after");
}

static char command_line[256];

int main(void)
{
    u32 block[2] = {(u32)command_line, sizeof command_line};
    angel(0x15, block);
    const char *arg = command_line;
    while (*arg && *arg != ' ')
        arg++;
    while (*arg == ' ')
        arg++;
    if (same(arg, "dyadic"))
        scenario_dyadic();
    else if (same(arg, "monadic"))
        scenario_monadic();
    else if (same(arg, "convert"))
        scenario_convert();
    else if (same(arg, "compare"))
        scenario_compare();
    else if (same(arg, "memory"))
        scenario_memory();
    else if (same(arg, "registers"))
        scenario_registers();
    else if (same(arg, "mode26"))
        scenario_mode26();
    else if (same(arg, "unhandled"))
        scenario_unhandled();
#ifdef FPA_THUMB
    else if (same(arg, "thumb-aligned"))
        scenario_thumb_aligned();
    else if (same(arg, "nested"))
        scenario_nested();
#endif
    else if (same(arg, "random"))
        scenario_random();
    else if (same(arg, "banks"))
        scenario_banks();
    else if (same(arg, "multiple"))
        scenario_multiple();
    else if (same(arg, "functions"))
        scenario_functions();
    else if (same(arg, "trap-invalid"))
        trap(0x10000, constants[0], constants[0], 0xee410182u);   /* DVFD 0 / 0 */
    else if (same(arg, "trap-divide"))
        trap(0x20000, constants[1], constants[0], 0xee410182u);   /* DVFD 1 / 0 */
    else if (same(arg, "trap-overflow"))
        trap(0x40000, values[12], values[12], 0xee110182u);      /* MUFD 1e300 * 1e300 */
    else if (same(arg, "trap-underflow"))
        trap(0x80000, values[14], values[5], 0xee110182u);       /* MUFD tiny * 1/3 */
    else if (same(arg, "trap-inexact"))
        trap(0x100000, constants[1], constants[3], 0xee410182u);  /* DVFD 1 / 3 */
    else if (same(arg, "mode26-only"))
        scenario_mode26_only();
    else
        say("unknown scenario");
    stop(1);
    return 0;
}
