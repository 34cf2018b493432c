/* The floating-point emulator: the FPA instruction set (coprocessors 1 and 2)
   in software, compiled for ARMv4 ARM state into the monitor's emulator image
   (see fpe_image.S for the entry and the image layout).

   The eight registers F0-F7 hold IEEE double-precision values: extended
   precision is accepted and delivered in memory but computed and kept as
   double. Results are rounded to the precision the instruction names (single
   or double; extended rounds as double) in the rounding mode it names.

   The image is copied into target memory word by word and runs in either byte
   order, so this code never reads or writes memory in bytes or halfwords (the
   build checks the image for such instructions). */

typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;

/* The trapped instruction's context, built by the entry code. */
struct frame {
    u32 r[16];     /* the caller's R0-R15; R15 = instruction + 8 */
    u32 psr;       /* the caller's status: N Z C V in bits 31-28, T bit 5 */
    u32 instr;
};

/* FPSR: cumulative flags (bits 0-4), control bits, trap enables (16-20),
   system ID (24-31, read-only). */
enum { IVO = 1, DVZ = 2, OFL = 4, UFL = 8, INX = 16 };
#define FPSR_AC (1u << 12)
#define FPSR_ID 0x01000000u
#define FPSR_WRITABLE 0x001f1f1fu

/* Volatile, like the frame: the compiler must not narrow a word access to
   a byte (the image runs in both byte orders). */
static volatile struct {
    u64 f[8];
    u32 fpsr;
    u32 fpcr;
    u32 rmode; /* of the current instruction: 0 nearest, 1 +inf, 2 -inf, 3 zero */
    u32 exc;   /* exceptions raised by the current instruction */
    u32 trapped; /* of those, the ones whose trap is enabled */
} fpa;

extern u32 saved_vector;

#define SIGN_BIT (1ull << 63)
#define FRAC_MASK 0x000fffffffffffffull
#define QUIET_BIT (1ull << 51)
#define DEFAULT_NAN 0x7ff8000000000000ull
#define INF_BITS 0x7ff0000000000000ull

static u32 sign_of(u64 x) { return (u32)(x >> 63); }
static u32 exp_field(u64 x) { return (u32)(x >> 52) & 0x7ff; }
static int is_nan(u64 x) { return exp_field(x) == 0x7ff && (x & FRAC_MASK); }
static int is_snan(u64 x) { return is_nan(x) && !(x & QUIET_BIT); }
static int is_inf(u64 x) { return (x << 1) == (INF_BITS << 1); }
static int is_zero(u64 x) { return (x << 1) == 0; }

static u32 clz32(u32 x)
{
    u32 n = 0;
    if (!(x & 0xffff0000u)) {
        n += 16;
        x <<= 16;
    }
    if (!(x & 0xff000000u)) {
        n += 8;
        x <<= 8;
    }
    if (!(x & 0xf0000000u)) {
        n += 4;
        x <<= 4;
    }
    if (!(x & 0xc0000000u)) {
        n += 2;
        x <<= 2;
    }
    if (!(x & 0x80000000u))
        n += 1;
    return n;
}

static u32 clz64(u64 x)
{
    u32 hi = (u32)(x >> 32);
    return hi ? clz32(hi) : 32 + clz32((u32)x);
}

/* x >> n with the bits shifted out ORed into bit 0. */
static u64 shift_right_sticky(u64 x, u32 n)
{
    if (n == 0)
        return x;
    if (n >= 64)
        return x != 0;
    return (x >> n) | ((x << (64 - n)) != 0);
}

/* A finite non-zero double as mantissa (leading one at bit 62) and unbiased
   exponent: x = m * 2^(e - 62). */
static s32 unpack(u64 x, u64 *m)
{
    u32 e = exp_field(x);
    u64 fraction = x & FRAC_MASK;
    if (e) {
        *m = (fraction | (1ull << 52)) << 10;
        return (s32)e - 1023;
    }
    u32 s = clz64(fraction) - 1;
    *m = fraction << s;
    return -1012 - (s32)s;
}

static u64 raise_invalid(void)
{
    fpa.exc |= IVO;
    return DEFAULT_NAN;
}

/* The NaN that an operation with NaN operands delivers: the first NaN,
   quietened; a signalling NaN raises invalid operation. */
static u64 nan_result(u64 a, u64 b)
{
    if (is_snan(a) || is_snan(b))
        fpa.exc |= IVO;
    return (is_nan(a) ? a : b) | QUIET_BIT;
}

/* Whether a value whose last kept bit is `odd` and whose dropped bits are
   `rest` (one half being `half`) rounds away from zero. */
static int rounds_up(u32 sign, u64 rest, u64 half, u32 odd)
{
    switch (fpa.rmode) {
    case 0: return rest > half || (rest == half && odd);
    case 1: return rest && !sign;
    case 2: return rest && sign;
    default: return 0;
    }
}

/* Rounds sign * m * 2^(e - 62) (m non-zero, any bits, bit 0 sticky) to single
   (prec 0) or double (otherwise) precision in the current rounding mode and
   delivers the double holding it. */
static u64 round_pack(u32 sign, s32 e, u64 m, u32 prec)
{
    const s32 emin = prec ? -1022 : -126, emax = prec ? 1023 : 127;
    const u32 drop = prec ? 10 : 39; /* bits below the result's last place */
    if (m >> 63) {
        m = shift_right_sticky(m, 1);
        e++;
    } else {
        u32 s = clz64(m) - 1;
        m <<= s;
        e -= (s32)s;
    }
    int tiny = 0;
    if (e < emin) {
        m = shift_right_sticky(m, (u32)(emin - e));
        e = emin;
        tiny = 1;
    }
    const u64 rest = m & ((1ull << drop) - 1), half = 1ull << (drop - 1);
    m >>= drop;
    const int up = rounds_up(sign, rest, half, (u32)m & 1);
    /* Underflow: tiny and inexact, or tiny at all when its trap is enabled */
    if (tiny && (rest || (fpa.fpsr & (UFL << 16))))
        fpa.exc |= UFL;
    if (rest)
        fpa.exc |= INX;
    m += (u64)up;
    if (m >> (63 - drop)) { /* rounded up to the next power of two */
        m >>= 1;
        e++;
    }
    const u64 sbit = (u64)sign << 63;
    if (e > emax) {
        fpa.exc |= OFL | INX;
        const int to_max = fpa.rmode == 3 || (fpa.rmode == 1 && sign) || (fpa.rmode == 2 && !sign);
        if (!to_max)
            return sbit | INF_BITS;
        return prec ? sbit | 0x7fefffffffffffffull : sbit | 0x47efffffe0000000ull;
    }
    if (m == 0)
        return sbit;
    /* value = m * 2^(e - (52 - drop + 10) ...): bring m to 53 bits */
    u32 lead = 63 - clz64(m);
    s32 E = e - (s32)(62 - drop) + (s32)lead; /* exponent of the leading bit */
    if (E < -1022) /* double denormal (only from double precision) */
        return sbit | m;
    m <<= 52 - lead;
    return sbit | ((u64)(E + 1023) << 52) | (m & FRAC_MASK);
}

/* x rounded to the precision (NaNs quietened, signalling ones raising
   invalid operation). */
static u64 round_to(u64 x, u32 prec)
{
    if (is_nan(x))
        return nan_result(x, x);
    if (is_inf(x) || is_zero(x) || prec)
        return x;
    u64 m;
    s32 e = unpack(x, &m);
    return round_pack(sign_of(x), e, m, prec);
}

static u64 fp_add(u64 a, u64 b, u32 prec)
{
    if (is_nan(a) || is_nan(b))
        return nan_result(a, b);
    if (is_inf(a)) {
        if (is_inf(b) && sign_of(a) != sign_of(b))
            return raise_invalid();
        return a;
    }
    if (is_inf(b))
        return b;
    if (is_zero(a) && is_zero(b)) {
        if (sign_of(a) == sign_of(b))
            return a;
        return fpa.rmode == 2 ? SIGN_BIT : 0;
    }
    if (is_zero(a))
        return round_to(b, prec);
    if (is_zero(b))
        return round_to(a, prec);
    u64 ma, mb;
    s32 ea = unpack(a, &ma), eb = unpack(b, &mb);
    u32 sa = sign_of(a), sb = sign_of(b);
    if (ea < eb || (ea == eb && ma < mb)) {
        u64 tm = ma;
        ma = mb;
        mb = tm;
        s32 te = ea;
        ea = eb;
        eb = te;
        u32 ts = sa;
        sa = sb;
        sb = ts;
    }
    mb = shift_right_sticky(mb, (u32)(ea - eb));
    u64 m = sa == sb ? ma + mb : ma - mb;
    if (m == 0)
        return fpa.rmode == 2 ? SIGN_BIT : 0;
    return round_pack(sa, ea, m, prec);
}

static void mul_64x64(u64 a, u64 b, u64 *hi, u64 *lo)
{
    u64 al = (u32)a, ah = a >> 32, bl = (u32)b, bh = b >> 32;
    u64 ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
    u64 mid = (ll >> 32) + (u32)lh + (u32)hl;
    *lo = (mid << 32) | (u32)ll;
    *hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
}

static u64 fp_mul(u64 a, u64 b, u32 prec)
{
    if (is_nan(a) || is_nan(b))
        return nan_result(a, b);
    u64 sbit = (a ^ b) & SIGN_BIT;
    if (is_inf(a) || is_inf(b)) {
        if (is_zero(a) || is_zero(b))
            return raise_invalid();
        return sbit | INF_BITS;
    }
    if (is_zero(a) || is_zero(b))
        return sbit;
    u64 ma, mb, hi, lo;
    s32 ea = unpack(a, &ma), eb = unpack(b, &mb);
    mul_64x64(ma >> 10, mb >> 10, &hi, &lo);
    u64 m = (hi << 22) | (lo >> 42) | ((lo << 22) != 0);
    return round_pack(sign_of(sbit), ea + eb, m, prec);
}

static u64 fp_div(u64 a, u64 b, u32 prec)
{
    if (is_nan(a) || is_nan(b))
        return nan_result(a, b);
    u64 sbit = (a ^ b) & SIGN_BIT;
    if (is_inf(a)) {
        if (is_inf(b))
            return raise_invalid();
        return sbit | INF_BITS;
    }
    if (is_inf(b))
        return sbit;
    if (is_zero(b)) {
        if (is_zero(a))
            return raise_invalid();
        fpa.exc |= DVZ;
        return sbit | INF_BITS;
    }
    if (is_zero(a))
        return sbit;
    u64 ma, mb;
    s32 ea = unpack(a, &ma), eb = unpack(b, &mb);
    u64 q = 0, r = ma;
    for (int k = 0; k < 63; k++) {
        q <<= 1;
        if (r >= mb) {
            r -= mb;
            q |= 1;
        }
        r <<= 1;
    }
    if (!(q >> 62)) {
        q <<= 1;
        ea--;
    }
    return round_pack(sign_of(sbit), ea - eb, q | (r != 0), prec);
}

static u64 fp_sqrt(u64 a, u32 prec)
{
    if (is_nan(a))
        return nan_result(a, a);
    if (is_zero(a))
        return a;
    if (sign_of(a))
        return raise_invalid();
    if (is_inf(a))
        return a;
    u64 m;
    s32 e = unpack(a, &m);
    if (e & 1) {
        m <<= 1;
        e--;
    }
    /* root = floor(sqrt(m * 2^46)), 55 bits, two radicand bits a step */
    u64 root = 0, rem = 0;
    for (int k = 0; k < 55; k++) {
        u32 shift = 126 - 2 * (u32)k; /* position of the pair in m * 2^64 */
        u64 pair = shift >= 64 ? (m >> (shift - 64)) & 3 : 0;
        rem = (rem << 2) | pair;
        u64 trial = (root << 2) | 1;
        root <<= 1;
        if (rem >= trial) {
            rem -= trial;
            root |= 1;
        }
    }
    return round_pack(0, e >> 1, (root << 8) | (rem != 0), prec);
}

/* |x| rounded to an integer in the current rounding mode; *inexact set when
   that changed the value. x is finite. */
static u64 integer_part(u32 sign, s32 e, u64 m, int *inexact)
{
    if (e >= 62) {
        *inexact = 0;
        return m; /* callers check the range before */
    }
    u64 ip, rest, half;
    if (e < -1) {
        ip = 0;
        rest = 1;
        half = 2; /* below one half */
    } else {
        u32 shift = (u32)(62 - e);
        ip = m >> shift;
        rest = m & ((1ull << shift) - 1);
        half = 1ull << (shift - 1);
    }
    const int up = rounds_up(sign, rest, half, (u32)ip & 1);
    *inexact = rest != 0;
    return ip + (u64)up;
}

static u64 fp_round_int(u64 a, u32 prec)
{
    if (is_nan(a) || is_inf(a) || is_zero(a))
        return round_to(a, prec);
    u64 m;
    s32 e = unpack(a, &m);
    if (e >= 52)
        return round_to(a, prec);
    int inexact;
    u64 ip = integer_part(sign_of(a), e, m, &inexact);
    if (inexact)
        fpa.exc |= INX;
    if (ip == 0)
        return a & SIGN_BIT;
    return round_pack(sign_of(a), 62, ip, prec);
}

/* IEEE remainder: a - n * b with n the integer nearest a / b. */
static u64 fp_rem(u64 a, u64 b, u32 prec)
{
    if (is_nan(a) || is_nan(b))
        return nan_result(a, b);
    if (is_inf(a) || is_zero(b))
        return raise_invalid();
    if (is_zero(a) || is_inf(b))
        return round_to(a, prec);
    u64 ma, mb;
    s32 ea = unpack(a, &ma), eb = unpack(b, &mb);
    /* r = ma * 2^(ea-eb) mod mb, by shifts and subtractions */
    u64 r = ma;
    u32 q = 0; /* low quotient bits, enough for the tie decision */
    if (ea < eb - 1)
        return round_to(a, prec); /* |a| < |b| / 2 */
    if (ea >= eb) {
        for (s32 k = ea - eb;; k--) {
            q <<= 1;
            if (r >= mb) {
                r -= mb;
                q |= 1;
            }
            if (k == 0)
                break;
            r <<= 1;
        }
        /* a = q * b + r (r in units of 2^(eb - 62)) */
        u64 twice = r << 1; /* r < mb < 2^63 */
        if (twice > mb || (twice == mb && (q & 1))) {
            r = mb - r;
            a ^= SIGN_BIT;
        }
        if (r == 0)
            return a & SIGN_BIT;
        return round_pack(sign_of(a), eb, r, prec);
    }
    /* ea == eb - 1: |a| in [|b|/4, |b|) */
    if (ma > mb) { /* |a| > |b| / 2: a - b */
        u64 d = (mb << 1) - ma; /* in units of 2^(ea - 62): |b| - |a| */
        return round_pack(sign_of(a) ^ 1, ea, d, prec);
    }
    return round_to(a, prec);
}

/* ---- transcendental functions ------------------------------------------
   Computed in double precision (round to nearest) with the operations above:
   argument reduction and short series. Accurate to a few units in the last
   place of a double (trigonometric arguments are reduced with pi/2 in three
   parts below 2^19, exactly with the bits of 2/pi above; POW and RPW lose
   relative precision in proportion to |y log x|). */

#define ONE 0x3ff0000000000000ull
#define TWO 0x4000000000000000ull
#define LN2_HI 0x3fe62e42fee00000ull
#define LN2_LO 0x3dea39ef35793c76ull
#define INV_LN2 0x3ff71547652b82feull
#define INV_LN10 0x3fdbcb7b1526e50dull
#define SQRT2 0x3ff6a09e667f3bcdull
#define SQRT3 0x3ffbb67ae8584caaull
#define TAN_PI_12 0x3fd126145e9ecd56ull
#define TWO_OVER_PI 0x3fe45f306dc9c883ull
#define PI_OVER_2_1 0x3ff921fb54400000ull
#define PI_OVER_2_2 0x3dd0b4611a600000ull
#define PI_OVER_2_3 0x3ba3198a2e000000ull
#define PI_OVER_2 0x3ff921fb54442d18ull
#define PI_OVER_6 0x3fe0c152382d7365ull
#define PI 0x400921fb54442d18ull
#define EXP_MAX 0x40862e42fefa39efull
#define EXP_MIN 0xc0874910d52d3052ull

static u32 domain_flags; /* IVO, DVZ, OFL, UFL the function itself raises */

static u64 add(u64 a, u64 b) { return fp_add(a, b, 1); }
static u64 sub(u64 a, u64 b) { return fp_add(a, b ^ SIGN_BIT, 1); }
static u64 mul(u64 a, u64 b) { return fp_mul(a, b, 1); }
static u64 dvd(u64 a, u64 b) { return fp_div(a, b, 1); }

static u64 from_int(s32 n)
{
    if (n == 0)
        return 0;
    return round_pack(n < 0, 62, n < 0 ? 0u - (u32)n : (u32)n, 1);
}

/* The integer nearest x (|x| below 2^30). */
static s32 nearest(u64 x)
{
    if (is_zero(x))
        return 0;
    u64 m;
    s32 e = unpack(x, &m);
    int inexact;
    s32 n = (s32)integer_part(sign_of(x), e, m, &inexact);
    return sign_of(x) ? -n : n;
}

/* x * 2^k */
static u64 scale(u64 x, s32 k)
{
    if (is_zero(x))
        return x;
    u64 m;
    s32 e = unpack(x, &m);
    return round_pack(sign_of(x), e + k, m, 1);
}

/* sum over n = 0..terms-1 of x^n / (2n + 1), by Horner */
static u64 odd_series(u64 x, u32 terms)
{
    u64 t = 0;
    for (s32 n = (s32)terms - 1; n >= 0; n--)
        t = add(mul(t, x), dvd(ONE, from_int(2 * n + 1)));
    return t;
}

static u64 k_exp(u64 x)
{
    if (is_nan(x))
        return nan_result(x, x);
    if (is_inf(x))
        return sign_of(x) ? 0 : x;
    if (is_zero(x))
        return ONE;
    if (!sign_of(x) && (x << 1) > (EXP_MAX << 1)) {
        domain_flags |= OFL;
        return INF_BITS;
    }
    if (sign_of(x) && (x << 1) > (EXP_MIN << 1)) {
        domain_flags |= UFL;
        return 0;
    }
    s32 k = nearest(mul(x, INV_LN2));
    u64 kk = from_int(k);
    u64 r = sub(sub(x, mul(kk, LN2_HI)), mul(kk, LN2_LO));
    /* exp(r) = 1 + r (1 + r/2 (1 + r/3 (...))) */
    u64 p = ONE;
    for (s32 n = 14; n >= 1; n--)
        p = add(ONE, dvd(mul(p, r), from_int(n)));
    u64 result = scale(p, k);
    if (exp_field(result) == 0)
        domain_flags |= UFL;
    return result;
}

static u64 k_ln(u64 x)
{
    if (is_nan(x))
        return nan_result(x, x);
    if (is_zero(x)) {
        domain_flags |= DVZ;
        return SIGN_BIT | INF_BITS;
    }
    if (sign_of(x)) {
        domain_flags |= IVO;
        return DEFAULT_NAN;
    }
    if (is_inf(x))
        return x;
    if (x == ONE)
        return 0;
    u64 m;
    s32 e = unpack(x, &m);
    u64 f = ((m >> 10) & FRAC_MASK) | ((u64)1023 << 52); /* [1, 2) */
    if (f > SQRT2) {
        f -= 1ull << 52; /* halved */
        e++;
    }
    /* ln f = 2 atanh(s), s = (f - 1) / (f + 1) */
    u64 sv = dvd(sub(f, ONE), add(f, ONE));
    u64 series = mul(scale(sv, 1), odd_series(mul(sv, sv), 12));
    u64 ee = from_int(e);
    return add(mul(ee, LN2_HI), add(mul(ee, LN2_LO), series));
}

/* sin (which 0) or cos (1) of r, |r| <= pi/4 */
static u64 sin_cos_reduced(u64 r, u32 which)
{
    u64 r2 = mul(r, r), t = ONE;
    for (s32 n = 10; n >= 1; n--) {
        s32 a = which ? 2 * n - 1 : 2 * n;
        t = sub(ONE, dvd(mul(t, r2), from_int(a * (a + 1))));
    }
    return which ? t : mul(r, t);
}

/* The bits of 2/pi after the binary point, most significant first: enough
   for the reduction of the largest double. */
static const u32 two_over_pi_bits[38] = {
    0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599, 0x3c439041, 0xfe5163ab, 0xdebbc561,
    0xb7246e3a, 0x424dd2e0, 0x06492eea, 0x09d1921c, 0xfe1deb1c, 0xb129a73e, 0xe88235f5, 0x2ebb4484,
    0xe99c7026, 0xb45f7e41, 0x3991d639, 0x835339f4, 0x9c845f8b, 0xbdf9283b, 0x1ff897ff, 0xde05980f,
    0xef2f118b, 0x5a0a6d1f, 0x6d367ecf, 0x27cb09b7, 0x4f463f66, 0x9e5fea2d, 0x7527bac7, 0xebe5f17b,
    0x3d0739f7, 0x8a5292ea, 0x6bfb5fb1, 0x1f8d5d08, 0x56033046, 0xfc7b6bab,
};

#define WINDOW_WORDS 6 /* bits of 2/pi used beyond those that add multiples of 4 */
#define PRODUCT_WORDS (WINDOW_WORDS + 2)

static u32 word_bit(const u32 *w, s32 n) { return (w[n >> 5] >> (n & 31)) & 1; }

/* Clears the bits of w from bit n up. */
static void keep_below(u32 *w, s32 n)
{
    for (s32 k = 0; k < PRODUCT_WORDS; k++) {
        s32 low = 32 * k;
        if (low >= n)
            w[k] = 0;
        else if (n - low < 32)
            w[k] &= (1u << (n - low)) - 1;
    }
}

/* A large |x| as k * pi/2 + r, |r| <= pi/4: x * 2/pi from the bits of 2/pi
   that matter (earlier ones only add multiples of 4 to the quotient),
   exactly in integers; answers r and k (mod 4). */
static u64 reduce_large(u64 x, s32 *k)
{
    u64 m;
    s32 e2 = unpack(x, &m) - 52; /* |x| = M * 2^e2 */
    u64 big_m = m >> 10;
    s32 first = e2 - 1 > 1 ? e2 - 1 : 1; /* the bit of 2/pi worth 2M */
    const s32 width = 32 * WINDOW_WORDS;
    volatile u32 window[WINDOW_WORDS]; /* volatile: cleared by hand, no library call */
    u32 p[PRODUCT_WORDS];
    for (u32 w = 0; w < PRODUCT_WORDS; w++) {
        p[w] = 0;
        if (w < WINDOW_WORDS)
            window[w] = 0;
    }
    for (s32 t = 0; t < width; t++) {
        s32 j = first + t - 1;
        if ((two_over_pi_bits[j >> 5] >> (31 - (j & 31))) & 1)
            window[(width - 1 - t) >> 5] |= 1u << ((width - 1 - t) & 31);
    }
    for (u32 a = 0; a < 2; a++) { /* p = M * window */
        u32 factor = (u32)(big_m >> (32 * a));
        u64 carry = 0;
        for (u32 b = 0; b < WINDOW_WORDS; b++) {
            u64 t = (u64)window[b] * factor + p[a + b] + carry;
            p[a + b] = (u32)t;
            carry = t >> 32;
        }
        p[a + WINDOW_WORDS] += (u32)carry;
    }
    /* x * 2/pi = p * 2^-point (mod 4) */
    s32 point = first + width - 1 - e2;
    u32 q = word_bit(p, point) | word_bit(p, point + 1) << 1;
    u32 negative = word_bit(p, point - 1); /* fraction >= 1/2: next quadrant, r < 0 */
    keep_below(p, point);
    if (negative) { /* 1 - fraction */
        u32 carry = 1;
        for (u32 w = 0; w < PRODUCT_WORDS; w++) {
            u32 t = ~p[w] + carry;
            carry = carry && t == 0;
            p[w] = t;
        }
        keep_below(p, point);
        q++;
    }
    *k = (s32)(q & 3);
    s32 lead = point - 1;
    while (lead >= 0 && !word_bit(p, lead))
        lead--;
    if (lead < 0)
        return 0;
    u64 mant = 0, sticky = 0;
    for (s32 n = lead; n >= 0; n--) {
        if (n > lead - 64)
            mant = (mant << 1) | word_bit(p, n);
        else
            sticky |= word_bit(p, n);
    }
    if (lead < 63)
        mant <<= 63 - lead;
    u64 fraction = round_pack(negative, lead - point - 1, mant | sticky, 1);
    return mul(fraction, PI_OVER_2);
}

/* sin (0), cos (1) or tan (2) */
static u64 k_trig(u64 x, u32 which)
{
    if (is_nan(x))
        return nan_result(x, x);
    if (is_inf(x)) {
        domain_flags |= IVO;
        return DEFAULT_NAN;
    }
    if (is_zero(x))
        return which == 1 ? ONE : x;
    s32 k = 0;
    u64 r = x;
    if (exp_field(x) >= 1023 + 19) { /* beyond the three-part pi/2 */
        r = reduce_large(x & ~SIGN_BIT, &k);
        if (sign_of(x)) {
            r ^= SIGN_BIT;
            k = -k;
        }
    } else if (exp_field(x) >= 1023 - 1) { /* |x| >= 0.5: reduce by pi/2 */
        k = nearest(mul(x, TWO_OVER_PI));
        u64 kk = from_int(k);
        r = sub(sub(sub(x, mul(kk, PI_OVER_2_1)), mul(kk, PI_OVER_2_2)), mul(kk, PI_OVER_2_3));
    }
    u64 sn = sin_cos_reduced(r, 0), cs = sin_cos_reduced(r, 1);
    u32 q = (u32)k & 3;
    u64 sin_x = q & 1 ? cs : sn, cos_x = q & 1 ? sn ^ SIGN_BIT : cs;
    if (q & 2) {
        sin_x ^= SIGN_BIT;
        cos_x ^= SIGN_BIT;
    }
    if (which == 0)
        return sin_x;
    if (which == 1)
        return cos_x;
    return dvd(sin_x, cos_x);
}

static u64 k_atan(u64 x)
{
    if (is_nan(x))
        return nan_result(x, x);
    u64 sbit = x & SIGN_BIT, a = x & ~SIGN_BIT;
    if (is_inf(a))
        return sbit | PI_OVER_2;
    if (is_zero(a))
        return x;
    u32 inverted = a > ONE;
    if (inverted)
        a = dvd(ONE, a);
    u32 shifted = a > TAN_PI_12;
    if (shifted) /* atan a = pi/6 + atan((a sqrt3 - 1) / (a + sqrt3)) */
        a = dvd(sub(mul(a, SQRT3), ONE), add(a, SQRT3));
    u64 r = mul(a, odd_series(mul(a, a) ^ SIGN_BIT, 16));
    if (shifted)
        r = add(PI_OVER_6, r);
    if (inverted)
        r = sub(PI_OVER_2, r);
    return sbit | r;
}

static u64 k_asin(u64 x)
{
    if (is_nan(x))
        return nan_result(x, x);
    if ((x << 1) > (ONE << 1)) {
        domain_flags |= IVO;
        return DEFAULT_NAN;
    }
    if (is_zero(x))
        return x;
    if ((x << 1) == (ONE << 1))
        return (x & SIGN_BIT) | PI_OVER_2;
    /* atan(x / sqrt((1 - x)(1 + x))) */
    u64 a = x & ~SIGN_BIT;
    return k_atan(dvd(x, fp_sqrt(mul(sub(ONE, a), add(ONE, a)), 1)));
}

static u64 k_acos(u64 x)
{
    if (is_nan(x))
        return nan_result(x, x);
    if ((x << 1) > (ONE << 1)) {
        domain_flags |= IVO;
        return DEFAULT_NAN;
    }
    if (x == (SIGN_BIT | ONE))
        return PI;
    /* 2 atan(sqrt((1 - x) / (1 + x))) */
    return scale(k_atan(fp_sqrt(dvd(sub(ONE, x), add(ONE, x)), 1)), 1);
}

/* The angle of the point (x, y): atan2(y, x). */
static u64 k_polar(u64 y, u64 x)
{
    if (is_nan(x) || is_nan(y))
        return nan_result(y, x);
    if (is_zero(x)) {
        if (is_zero(y))
            return sign_of(x) ? (y & SIGN_BIT) | PI : y;
        return (y & SIGN_BIT) | PI_OVER_2;
    }
    u64 r;
    if (is_inf(x) && is_inf(y))
        r = sign_of(x) ? dvd(mul(PI, from_int(3)), from_int(4)) : dvd(PI, from_int(4));
    else if (is_inf(x))
        r = sign_of(x) ? PI : 0;
    else
        r = k_atan(dvd(y & ~SIGN_BIT, x & ~SIGN_BIT));
    if (sign_of(x) && !is_inf(x))
        r = sub(PI, r);
    return (y & SIGN_BIT) | r;
}

/* Whether y is an integer (0), an odd integer (1) or not one (2). */
static u32 integer_kind(u64 y)
{
    if (is_zero(y))
        return 0;
    u64 m;
    s32 e = unpack(y, &m);
    if (e >= 63)
        return 0;
    if (e < 0)
        return 2;
    u32 shift = (u32)(62 - e);
    if (shift && (m << (64 - shift)))
        return 2;
    return (u32)(m >> shift) & 1;
}

static u64 k_pow(u64 x, u64 y)
{
    if (is_zero(y) || (x == ONE && !is_snan(y)))
        return ONE;
    if (is_nan(x) || is_nan(y))
        return nan_result(x, y);
    u32 kind = integer_kind(y);
    u64 sbit = 0;
    if (sign_of(x) && !is_zero(x)) {
        if (kind == 2 && !is_inf(y)) {
            domain_flags |= IVO;
            return DEFAULT_NAN;
        }
        if (kind == 1 && !is_inf(y))
            sbit = SIGN_BIT;
        x &= ~SIGN_BIT;
    }
    if (is_zero(x)) {
        if (sign_of(y)) {
            domain_flags |= DVZ;
            return (kind == 1 ? x & SIGN_BIT : 0) | INF_BITS;
        }
        return kind == 1 ? x : 0;
    }
    if (x == ONE)
        return sbit | ONE;
    return sbit | k_exp(mul(y, k_ln(x)));
}

static u64 transcendental(u32 op, int monadic, u64 n, u64 m, u32 prec)
{
    u32 mode = fpa.rmode, exc = fpa.exc;
    fpa.rmode = 0;
    domain_flags = 0;
    u64 r;
    if (monadic) {
        switch (op) {
        case 5: r = mul(k_ln(m), INV_LN10); break; /* LOG */
        case 6: r = k_ln(m); break;               /* LGN */
        case 7: r = k_exp(m); break;              /* EXP */
        case 8: r = k_trig(m, 0); break;          /* SIN */
        case 9: r = k_trig(m, 1); break;          /* COS */
        case 10: r = k_trig(m, 2); break;         /* TAN */
        case 11: r = k_asin(m); break;            /* ASN */
        case 12: r = k_acos(m); break;            /* ACS */
        default: r = k_atan(m); break;            /* ATN */
        }
    } else {
        switch (op) {
        case 6: r = k_pow(n, m); break;           /* POW */
        case 7: r = k_pow(m, n); break;           /* RPW */
        default: r = k_polar(n, m); break;        /* POL */
        }
    }
    u32 signalling = fpa.exc & IVO && (is_snan(n) || is_snan(m));
    fpa.exc = exc | domain_flags | (signalling ? IVO : 0);
    if (!is_nan(r) && !(is_inf(r) && !(domain_flags & OFL)) && !is_zero(r) && r != ONE)
        fpa.exc |= INX;
    if (domain_flags & (OFL | UFL))
        fpa.exc |= INX;
    fpa.rmode = mode;
    return round_to(r, prec);
}

static int commit(void)
{
    fpa.trapped = fpa.exc & (fpa.fpsr >> 16) & 0x1f;
    if (fpa.trapped)
        return 0;
    fpa.fpsr |= fpa.exc;
    return 1;
}

/* Immediate operands 0, 1, 2, 3, 4, 5, 0.5 and 10: their high words. */
static const u32 constant_high[8] = {
    0x00000000, 0x3ff00000, 0x40000000, 0x40080000, 0x40100000, 0x40140000, 0x3fe00000, 0x40240000,
};

static u64 operand_m(u32 i) { return i & 8 ? (u64)constant_high[i & 7] << 32 : fpa.f[i & 7]; }

/* Data operations: Fd := Fn op Fm (dyadic) or op Fm (monadic). */
static int data_operation(u32 i)
{
    u32 code = ((i >> 18) & 2) | ((i >> 7) & 1);
    if (code == 3)
        return 0;
    u32 prec = code != 0; /* extended computes as double */
    u32 op = (i >> 20) & 15;
    u64 n = fpa.f[(i >> 16) & 7], m = operand_m(i), r;
    if (i & (1u << 15)) {
        switch (op) {
        case 0: r = round_to(m, prec); break;                      /* MVF */
        case 1: r = round_to(is_nan(m) ? m : m ^ SIGN_BIT, prec); break;  /* MNF */
        case 2: r = round_to(is_nan(m) ? m : m & ~SIGN_BIT, prec); break; /* ABS */
        case 3: r = fp_round_int(m, prec); break;                  /* RND */
        case 4: r = fp_sqrt(m, prec); break;                       /* SQT */
        case 14: r = fp_round_int(m, prec); break;                 /* URD */
        case 15: r = round_to(m, prec); break;                     /* NRM */
        default: r = transcendental(op, 1, 0, m, prec); break;     /* LOG-ATN */
        }
    } else {
        switch (op) {
        case 0: r = fp_add(n, m, prec); break;                     /* ADF */
        case 1: r = fp_mul(n, m, prec); break;                     /* MUF */
        case 2: r = fp_add(n, m ^ SIGN_BIT, prec); break;          /* SUF */
        case 3: r = fp_add(m, n ^ SIGN_BIT, prec); break;          /* RSF */
        case 4: r = fp_div(n, m, prec); break;                     /* DVF */
        case 5: r = fp_div(m, n, prec); break;                     /* RDF */
        case 8: r = fp_rem(n, m, prec); break;                     /* RMF */
        case 9: r = fp_mul(n, m, 0); break;                        /* FML */
        case 10: r = fp_div(n, m, 0); break;                       /* FDV */
        case 11: r = fp_div(m, n, 0); break;                       /* FRD */
        case 6:
        case 7:
        case 12: /* POW RPW POL */ r = transcendental(op, 0, n, m, prec); break;
        default: return 0;
        }
    }
    if (commit())
        fpa.f[(i >> 12) & 7] = r;
    return 1;
}

/* Compares into N Z C V: less 1000, equal 0110, greater 0010, unordered
   00C1 with C = the FPSR's AC bit. */
static u32 compare_flags(u64 a, u64 b, int signal_quiet)
{
    if (is_nan(a) || is_nan(b)) {
        if (signal_quiet || is_snan(a) || is_snan(b))
            fpa.exc |= IVO;
        return fpa.fpsr & FPSR_AC ? 0x30000000u : 0x10000000u;
    }
    if (is_zero(a) && is_zero(b))
        return 0x60000000u;
    u32 less;
    if (sign_of(a) != sign_of(b))
        less = sign_of(a);
    else if (((a ^ b) << 1) == 0)
        return 0x60000000u;
    else
        less = ((a << 1) < (b << 1)) ^ sign_of(a);
    return less ? 0x80000000u : 0x20000000u;
}

/* FIX: the integer in the rounding mode; out of range or NaN raises invalid
   operation and gives the nearest end of the range (0 for a NaN). */
static u32 fix(u64 a)
{
    if (is_nan(a)) {
        fpa.exc |= IVO;
        return 0;
    }
    u32 sign = sign_of(a);
    const u32 limit = sign ? 0x80000000u : 0x7fffffffu;
    if (is_zero(a))
        return 0;
    if (is_inf(a)) {
        fpa.exc |= IVO;
        return limit;
    }
    u64 m;
    s32 e = unpack(a, &m);
    if (e > 31) {
        fpa.exc |= IVO;
        return limit;
    }
    int inexact;
    u64 ip = integer_part(sign, e, m, &inexact);
    if (ip > limit) {
        fpa.exc |= IVO;
        return limit;
    }
    if (inexact)
        fpa.exc |= INX;
    return sign ? 0u - (u32)ip : (u32)ip;
}

/* Register transfers: FLT, FIX, WFS, RFS, WFC, RFC and the comparisons. */
static int register_transfer(volatile struct frame *f, u32 i)
{
    u32 op = (i >> 20) & 15, rd = (i >> 12) & 15;
    if (op >= 8) {
        if (rd != 15 || !(op & 1))
            return 0;
        u64 n = fpa.f[(i >> 16) & 7], m = operand_m(i);
        if (op == 0xb || op == 0xf) /* CNF, CNFE */
            m ^= SIGN_BIT;
        u32 flags = compare_flags(n, m, op >= 0xd);
        if (commit())
            f->psr = (f->psr & 0x0fffffffu) | flags;
        return 1;
    }
    if (rd == 15 && op != 0)
        return 0;
    switch (op) {
    case 0: { /* FLT */
        u32 code = ((i >> 18) & 2) | ((i >> 7) & 1);
        if (code == 3)
            return 0;
        if (rd == 15)
            return 0;
        s32 v = (s32)f->r[rd];
        u64 r = 0;
        if (v)
            r = round_pack(v < 0, 62, v < 0 ? 0u - (u32)v : (u32)v, code != 0);
        if (commit())
            fpa.f[(i >> 16) & 7] = r;
        return 1;
    }
    case 1: { /* FIX */
        u32 v = fix(fpa.f[i & 7]);
        if (commit())
            f->r[rd] = v;
        return 1;
    }
    case 2: fpa.fpsr = FPSR_ID | (f->r[rd] & FPSR_WRITABLE); return 1; /* WFS */
    case 3: f->r[rd] = FPSR_ID | (fpa.fpsr & FPSR_WRITABLE); return 1; /* RFS */
    case 4: fpa.fpcr = f->r[rd]; return 1;                             /* WFC */
    case 5: f->r[rd] = fpa.fpcr; return 1;                             /* RFC */
    default: return 0;
    }
}

/* ---- memory formats ---------------------------------------------------- */

static u64 from_single(u32 w)
{
    u64 sbit = (u64)(w >> 31) << 63;
    u32 e = (w >> 23) & 0xff, fraction = w & 0x7fffff;
    if (e == 0xff)
        return sbit | INF_BITS | ((u64)fraction << 29);
    if (e)
        return sbit | ((u64)(e - 127 + 1023) << 52) | ((u64)fraction << 29);
    if (!fraction)
        return sbit;
    u32 s = clz32(fraction) - 8; /* leading bit to bit 23 */
    return sbit | ((u64)(1 - 127 - (s32)s + 1023) << 52) | (((u64)fraction << s << 29) & FRAC_MASK);
}

/* Rounds to single precision in the current rounding mode. */
static u32 to_single(u64 x)
{
    u32 sbit = sign_of(x) << 31;
    if (is_nan(x))
        return sbit | 0x7fc00000u | (u32)((x & FRAC_MASK) >> 29);
    x = round_to(x, 0);
    u32 e = exp_field(x);
    u64 fraction = x & FRAC_MASK;
    if (e == 0x7ff)
        return sbit | 0x7f800000u;
    if (e == 0)
        return sbit;
    s32 se = (s32)e - 1023 + 127;
    if (se >= 1)
        return sbit | ((u32)se << 23) | (u32)(fraction >> 29);
    /* single denormal: exact after the rounding above */
    return sbit | (u32)(((fraction | (1ull << 52)) >> 29) >> (1 - se));
}

/* Extended: word 0 sign and 15-bit exponent, words 1-2 the 64-bit mantissa
   with its explicit integer bit. */
static u64 from_extended(u32 w0, u32 w1, u32 w2)
{
    u32 sign = w0 >> 31, e = w0 & 0x7fff;
    u64 m = ((u64)w1 << 32) | w2;
    if (e == 0x7fff) {
        u64 fraction = m << 1;
        if (!fraction)
            return ((u64)sign << 63) | INF_BITS;
        return ((u64)sign << 63) | INF_BITS | (fraction >> 12) | ((fraction >> 12) ? 0 : QUIET_BIT);
    }
    if (!m)
        return (u64)sign << 63;
    /* value = m * 2^(e - 16383 - 63), with e = 1 for denormals */
    return round_pack(sign, (s32)(e ? e : 1) - 16383 - 1, m, 1);
}

static void to_extended(u64 x, u32 *w)
{
    u32 sbit = sign_of(x) << 31;
    if (is_zero(x)) {
        w[0] = sbit;
        w[1] = w[2] = 0;
        return;
    }
    if (exp_field(x) == 0x7ff) {
        u64 fraction = (x & FRAC_MASK) << 11;
        w[0] = sbit | 0x7fff;
        w[1] = (u32)(fraction >> 32);
        w[2] = (u32)fraction;
        return;
    }
    u64 m;
    s32 e = unpack(x, &m);
    m <<= 1;
    w[0] = sbit | (u32)(e + 16383);
    w[1] = (u32)(m >> 32);
    w[2] = (u32)m;
}

/* ---- packed decimal ------------------------------------------------------
   Three words: sign (bit 31), exponent sign (30), four exponent digits (bits
   27-12) and 19 mantissa digits d18 (bits 11-8) to d0 (the last word's low
   nibble), the value d18.d17...d0 * 10^exponent. Infinity and NaN have the
   exponent digits 0xffff (mantissa zero for infinity). Conversions are exact
   before their one rounding (to 19 digits, or to double), by arithmetic on
   integers of up to 2600 bits. */

#define BIG_WORDS 84

struct big {
    u32 w[BIG_WORDS]; /* least significant first */
    u32 len;
};

static void big_set(struct big *b, u64 v)
{
    b->w[0] = (u32)v;
    b->w[1] = (u32)(v >> 32);
    b->len = b->w[1] ? 2 : b->w[0] ? 1 : 0;
}

static void big_mul_small(struct big *b, u32 k)
{
    u64 carry = 0;
    for (u32 i = 0; i < b->len; i++) {
        u64 t = (u64)b->w[i] * k + carry;
        b->w[i] = (u32)t;
        carry = t >> 32;
    }
    if (carry)
        b->w[b->len++] = (u32)carry;
}

static void big_shift_left(struct big *b, u32 n)
{
    if (!b->len)
        return;
    u32 words = n >> 5, bits = n & 31;
    for (s32 i = (s32)b->len - 1; i >= 0; i--) {
        u64 t = (u64)b->w[i] << bits;
        b->w[i + words + 1] = i == (s32)b->len - 1 ? (u32)(t >> 32) : b->w[i + words + 1] | (u32)(t >> 32);
        b->w[i + words] = (u32)t;
    }
    for (u32 i = 0; i < words; i++)
        b->w[i] = 0;
    b->len += words + 1;
    while (b->len && !b->w[b->len - 1])
        b->len--;
}

static u32 big_bits(const struct big *b) { return b->len ? 32 * b->len - clz32(b->w[b->len - 1]) : 0; }

static u32 big_bit(const struct big *b, u32 n) { return (n >> 5) < b->len ? (b->w[n >> 5] >> (n & 31)) & 1 : 0; }

/* n / d with the quotient below 2^32, by shifts and subtractions */
static u32 divide_64_32(u64 n, u32 d, u32 *rest)
{
    u32 q = 0;
    for (s32 k = 31; k >= 0; k--) {
        if ((n >> k) >= d) {
            n -= (u64)d << k;
            q |= 1u << k;
        }
    }
    *rest = (u32)n;
    return q;
}

/* b := b / d, answering the remainder */
static u32 big_divide_small(struct big *b, u32 d)
{
    u32 rest = 0;
    for (s32 i = (s32)b->len - 1; i >= 0; i--)
        b->w[i] = divide_64_32(((u64)rest << 32) | b->w[i], d, &rest);
    while (b->len && !b->w[b->len - 1])
        b->len--;
    return rest;
}

/* a >= b */
static int big_not_less(const struct big *a, const struct big *b)
{
    if (a->len != b->len)
        return a->len > b->len;
    for (s32 i = (s32)a->len - 1; i >= 0; i--)
        if (a->w[i] != b->w[i])
            return a->w[i] > b->w[i];
    return 1;
}

static void big_subtract(struct big *a, const struct big *b)
{
    u32 borrow = 0;
    for (u32 i = 0; i < a->len; i++) {
        u32 bw = i < b->len ? b->w[i] : 0;
        u64 t = (u64)a->w[i] - bw - borrow;
        a->w[i] = (u32)t;
        borrow = (u32)(t >> 32) & 1;
    }
    while (a->len && !a->w[a->len - 1])
        a->len--;
}

static const u32 powers_of_ten[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

/* The decimal digit of v (below 10^(p+1)) at 10^p; v keeps the rest. */
static u32 digit_at(u32 *v, u32 p)
{
    u32 d = 0;
    while (*v >= powers_of_ten[p]) {
        *v -= powers_of_ten[p];
        d++;
    }
    return d;
}

static void put_nibble(u32 *w, u32 position, u32 digit) /* position 18 = d18 .. 0 = d0 */
{
    u32 word = position >= 16 ? 0 : position >= 8 ? 1 : 2;
    w[word] |= digit << ((position & 7) * 4);
}

/* Not inlined: its integers stay off the stack of the other operations. */
__attribute__((noinline)) static void to_packed(u64 x, u32 *w)
{
    w[0] = sign_of(x) << 31;
    w[1] = w[2] = 0;
    if (exp_field(x) == 0x7ff) {
        w[0] |= 0x0ffff000u;
        if (is_nan(x))
            w[1] = 0x40000000u;
        return;
    }
    if (is_zero(x))
        return;
    struct big b;
    u64 m;
    s32 e2 = unpack(x, &m) - 52;
    big_set(&b, m >> 10);
    s32 e10 = 0;
    if (e2 >= 0) {
        big_shift_left(&b, (u32)e2);
    } else { /* M / 2^k = M * 5^k / 10^k */
        s32 k = -e2;
        for (; k >= 13; k -= 13)
            big_mul_small(&b, 1220703125u); /* 5^13 */
        for (; k > 0; k--)
            big_mul_small(&b, 5);
        e10 = e2;
    }
    /* the decimal digits, most significant first, in chunks of nine */
    u32 chunks[BIG_WORDS * 10 / 9 + 2], count = 0;
    while (b.len)
        chunks[count++] = big_divide_small(&b, 1000000000u);
    volatile u32 digits[20]; /* volatile: no byte loads of its words */
    u32 taken = 0, sticky = 0;
    s32 total = 0;
    for (s32 c = (s32)count - 1; c >= 0; c--) {
        u32 v = chunks[c];
        for (s32 p = 8; p >= 0; p--) {
            u32 d = digit_at(&v, (u32)p);
            if (!total && !d)
                continue; /* leading zeros */
            total++;
            if (taken < 20)
                digits[taken++] = d;
            else if (d)
                sticky = 1;
        }
    }
    while (taken < 20)
        digits[taken++] = 0;
    /* round to 19 digits, to nearest (ties to even) */
    u32 next = digits[19];
    if (next || sticky)
        fpa.exc |= INX;
    s32 exponent = total - 1 + e10;
    if (next > 5 || (next == 5 && (sticky || (digits[18] & 1)))) {
        s32 k = 18;
        while (k >= 0 && digits[k] == 9)
            digits[k--] = 0;
        if (k >= 0) {
            digits[k]++;
        } else {
            digits[0] = 1;
            exponent++;
        }
    }
    for (u32 k = 0; k < 19; k++)
        put_nibble(w, 18 - k, digits[k]);
    if (exponent < 0) {
        w[0] |= 1u << 30;
        exponent = -exponent;
    }
    u32 v = (u32)exponent;
    for (s32 p = 3; p >= 0; p--)
        w[0] |= digit_at(&v, (u32)p) << (12 + 4 * p);
}

__attribute__((noinline)) static u64 from_packed(u32 w0, u32 w1, u32 w2)
{
    u32 sign = w0 >> 31;
    u64 sbit = (u64)sign << 63;
    if (((w0 >> 12) & 0xffff) == 0xffff) {
        if (!(w0 & 0xfff) && !w1 && !w2)
            return sbit | INF_BITS;
        return sbit | DEFAULT_NAN;
    }
    u64 digits = 0; /* d18..d0 as an integer */
    for (s32 k = 18; k >= 0; k--) {
        u32 word = k >= 16 ? w0 : k >= 8 ? w1 : w2;
        digits = digits * 10 + ((word >> ((k & 7) * 4)) & 15);
    }
    if (!digits)
        return sbit;
    s32 exponent = 0;
    for (s32 p = 3; p >= 0; p--)
        exponent = exponent * 10 + (s32)((w0 >> (12 + 4 * p)) & 15);
    if (w0 & (1u << 30))
        exponent = -exponent;
    s32 n = exponent - 18; /* value = digits * 10^n */
    struct big work[2]; /* the scaled digits, or the divisor and the remainder */
    struct big *b = &work[0];
    big_set(b, digits);
    if (n > 330)
        return round_pack(sign, 2000, 1ull << 62, 1); /* overflows */
    if (n < -360)
        return round_pack(sign, -2000, 1ull << 62, 1); /* underflows to zero */
    if (n >= 0) {
        for (s32 k = 0; k < n; k++)
            big_mul_small(b, 10);
        u32 length = big_bits(b);
        u64 m = 0, sticky = 0;
        for (u32 k = 0; k < length; k++) {
            if (k < 64)
                m = (m << 1) | big_bit(b, length - 1 - k);
            else
                sticky |= big_bit(b, length - 1 - k);
        }
        if (length < 64)
            m <<= 64 - length;
        return round_pack(sign, (s32)length - 2, m | sticky, 1);
    }
    /* digits * 2^s / 10^-n, with s making the quotient 63 or 64 bits */
    struct big *divisor = &work[0], *rest = &work[1];
    big_set(divisor, 1);
    for (s32 k = 0; k < -n; k++)
        big_mul_small(divisor, 10);
    u32 dbits = 64 - clz64(digits);
    u32 s = 63 - dbits + big_bits(divisor);
    u64 q = 0;
    rest->len = 0;
    for (s32 k = (s32)(dbits + s) - 1; k >= 0; k--) {
        big_shift_left(rest, 1);
        if (k >= (s32)s && ((digits >> (k - (s32)s)) & 1)) {
            if (!rest->len)
                rest->len = 1, rest->w[0] = 0;
            rest->w[0] |= 1;
        }
        q <<= 1;
        if (big_not_less(rest, divisor)) {
            big_subtract(rest, divisor);
            q |= 1;
        }
    }
    return round_pack(sign, 62 - (s32)s, q | (rest->len != 0), 1);
}

/* LDF and STF. */
static int load_store(volatile struct frame *f, u32 i)
{
    u32 pre = (i >> 24) & 1, up = (i >> 23) & 1, wb = (i >> 21) & 1, load = (i >> 20) & 1;
    u32 rn = (i >> 16) & 15, fd = (i >> 12) & 7;
    u32 code = ((i >> 21) & 2) | ((i >> 15) & 1); /* single, double, extended, packed */
    if (!pre && !wb)
        return 0;
    u32 offset = (i & 0xff) << 2, base = f->r[rn];
    u32 moved = up ? base + offset : base - offset;
    volatile u32 *p = (volatile u32 *)(pre ? moved : base);
    fpa.rmode = 0;
    if (load) {
        u64 v;
        if (code == 0)
            v = from_single(p[0]);
        else if (code == 1)
            v = ((u64)p[0] << 32) | p[1];
        else if (code == 2)
            v = from_extended(p[0], p[1], p[2]);
        else
            v = from_packed(p[0], p[1], p[2]);
        if (!commit())
            return 1;
        fpa.f[fd] = v;
    } else {
        u64 v = fpa.f[fd];
        u32 w[3], words = code == 0 ? 1 : code == 1 ? 2 : 3;
        if (code == 0) {
            w[0] = to_single(v);
        } else if (code == 1) {
            w[0] = (u32)(v >> 32);
            w[1] = (u32)v;
        } else if (code == 2) {
            to_extended(v, w);
        } else {
            to_packed(v, w);
        }
        if (!commit())
            return 1;
        for (u32 k = 0; k < words; k++)
            p[k] = w[k];
    }
    if (wb && rn != 15)
        f->r[rn] = moved;
    return 1;
}

/* LFM and SFM: 1-4 registers from Fd on (F7 wraps to F0), three words each
   in the extended format. */
static int load_store_multiple(volatile struct frame *f, u32 i)
{
    u32 pre = (i >> 24) & 1, up = (i >> 23) & 1, wb = (i >> 21) & 1, load = (i >> 20) & 1;
    u32 rn = (i >> 16) & 15, fd = (i >> 12) & 7;
    u32 count = ((i >> 21) & 2) | ((i >> 15) & 1);
    if (!pre && !wb)
        return 0;
    if (count == 0)
        count = 4;
    u32 offset = (i & 0xff) << 2, base = f->r[rn];
    u32 moved = up ? base + offset : base - offset;
    volatile u32 *p = (volatile u32 *)(pre ? moved : base);
    fpa.rmode = 0;
    for (u32 k = 0; k < count; k++, p += 3) {
        u32 reg = (fd + k) & 7;
        if (load) {
            fpa.f[reg] = from_extended(p[0], p[1], p[2]);
        } else {
            u32 w[3];
            to_extended(fpa.f[reg], w);
            p[0] = w[0];
            p[1] = w[1];
            p[2] = w[2];
        }
    }
    fpa.exc = 0; /* the format holds every register exactly */
    if (wb && rn != 15)
        f->r[rn] = moved;
    return 1;
}

/* Where a non-FPA instruction goes: on to the instruction that the
   undefined-instruction vector held, as if it were executed at address 4
   (a branch, or a load of the PC from 12 +- offset). */
static u32 passed_on(void)
{
    u32 v = saved_vector;
    u32 kind = (v >> 24) & 15;
    if (kind == 0xa || kind == 0xb)
        return 12 + (u32)((s32)(v << 8) >> 6);
    u32 offset = v & 0xfff;
    u32 address = (v >> 23) & 1 ? 12 + offset : 12 - offset;
    return *(volatile u32 *)address;
}

/* The monitor's stub behind the undefined-instruction vector: the
   unhandled-instruction stop (SWI 0x91). */
#define MONITOR_UNDEFINED_STUB 0xb90
#define MONITOR_STOP_SWI 0xef000091u

extern const u32 message_invalid[], message_overflow[], message_divide[], message_underflow[], message_inexact[];
extern void fpe_report(const u32 *text);

/* The message block of the first trapped exception, in the order invalid
   operation, divide by zero, overflow, underflow, inexact. */
static const u32 *trap_message(u32 trapped)
{
    if (trapped & IVO)
        return message_invalid;
    if (trapped & DVZ)
        return message_divide;
    if (trapped & OFL)
        return message_overflow;
    if (trapped & UFL)
        return message_underflow;
    return message_inexact;
}

/* Called by the entry code: 0 when the instruction was emulated, otherwise
   the address at which the undefined-instruction exception goes on. */
u32 fpe_emulate(volatile struct frame *f)
{
    u32 i = f->instr;
    int done = 0;
    if (!(f->psr & 0x20) && (i >> 28) != 0xf) { /* ARM state, not the NV space */
        u32 kind = (i >> 24) & 15, cp = (i >> 8) & 15;
        fpa.exc = fpa.trapped = 0;
        fpa.rmode = (i >> 5) & 3;
        if ((kind == 0xc || kind == 0xd) && cp == 1)
            done = load_store(f, i);
        else if ((kind == 0xc || kind == 0xd) && cp == 2)
            done = load_store_multiple(f, i);
        else if (kind == 0xe && cp == 1)
            done = i & 0x10 ? register_transfer(f, i) : data_operation(i);
    }
    if (done && !fpa.trapped)
        return 0;
    /* An exception whose trap is enabled leaves the instruction undone and
       takes it on as an undefined instruction: to the program's own handler,
       or, with the message of the exception, to the monitor's stop. */
    u32 target = passed_on();
    if (fpa.trapped && target == MONITOR_UNDEFINED_STUB && *(volatile u32 *)MONITOR_UNDEFINED_STUB == MONITOR_STOP_SWI)
        fpe_report(trap_message(fpa.trapped) + 1);
    return target;
}
