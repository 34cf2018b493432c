/* A CoreMark-like mix, for the interleaved comparison with qemu: each unit
   of work runs the three usual embedded workloads on small data and folds
   their results into a CRC-16: a linked list (find, reverse, merge sort by
   two keys), 16-bit matrices (add, scale, matrix-vector, matrix-matrix,
   bit-field products) and a state machine scanning a text of numbers. */
#include "bench.h"

/* Chains three workloads through one 16-bit CRC: each takes the CRC so far and answers it updated,
   so a wrong result in an early step carries on into the unit's final value. The kernel carves the
   nodes, three matrices and the text out of the work area and advances one seed per unit. The list
   and matrix steps draw from their own copies of that seed, so the number of draws they make does
   not affect later units. */
enum { LIST_NODES = 96, MATRIX_N = 12, TEXT_BYTES = 384 };

struct node {
    struct node *next;
    int16_t key, value;
};

static uint16_t crc16_byte(uint16_t crc, uint8_t byte)
{
    for (int i = 0; i < 8; i++) {
        /* Bits go in lowest first: the bit shifted out of the CRC, xored with the data bit,
           decides whether the polynomial is applied. */
        const uint16_t carry = (crc ^ byte) & 1;
        crc >>= 1;
        byte >>= 1;
        if (carry)
            crc ^= 0xa001;
    }
    return crc;
}

static uint16_t crc16_word(uint16_t crc, uint32_t word)
{
    for (int i = 0; i < 4; i++)
        crc = crc16_byte(crc, (uint8_t)(word >> (8 * i)));
    return crc;
}

/* Merge sort of a list by `value` (by_value) or by `key`: the bottom-up
   form with runs of doubling length, no recursion. */
static struct node *list_sort(struct node *list, int by_value)
{
    /* Each pass merges neighbouring runs of `run` nodes. For 96 nodes the merges per pass are 48,
       24, 12, 6, 3, 2 and 1, so the seventh pass, with runs of 64, is the last. */
    for (int run = 1;; run *= 2) {
        struct node *p = list, *tail = 0;
        list = 0;
        int merges = 0;
        while (p) {
            merges++;
            struct node *q = p;
            int psize = 0;
            /* Moves q to the start of the second run; psize ends up below `run` when the list runs
               out first. */
            for (int i = 0; i < run && q; i++) {
                psize++;
                q = q->next;
            }
            /* Only an upper bound, since the second run may be short or missing; the tests of q
               below catch that. */
            int qsize = run;
            while (psize > 0 || (qsize > 0 && q)) {
                struct node *e;
                if (psize == 0) {
                    e = q, q = q->next, qsize--;
                } else if (qsize == 0 || !q) {
                    e = p, p = p->next, psize--;
                } else {
                    const int a = by_value ? p->value : p->key, b = by_value ? q->value : q->key;
                    /* Taking from the first run on a tie keeps the sort stable. */
                    if (a <= b)
                        e = p, p = p->next, psize--;
                    else
                        e = q, q = q->next, qsize--;
                }
                if (tail)
                    tail->next = e;
                else
                    list = e;
                tail = e;
            }
            p = q;
        }
        /* The last node may still point to its old successor, so the list has to be closed here.
           An empty list would leave tail null: callers pass at least one node. */
        tail->next = 0;
        if (merges <= 1)
            return list;
    }
}

static struct node *list_reverse(struct node *list)
{
    struct node *done = 0;
    while (list) {
        struct node *next = list->next;
        list->next = done;
        done = list;
        list = next;
    }
    return done;
}

static uint16_t list_work(struct node *nodes, uint32_t seed, uint16_t crc)
{
    struct node *list = 0;
    /* Building from the back puts the nodes in the list by rising key, 0 to 95. */
    for (int i = LIST_NODES - 1; i >= 0; i--) {
        nodes[i].key = (int16_t)i;
        /* i stays below 128, so the xor leaves the value in 0 to 32767. */
        nodes[i].value = (int16_t)((bench_random(&seed) & 0x7fff) ^ i);
        nodes[i].next = list;
        list = &nodes[i];
    }
    for (int round = 0; round < 4; round++) {
        /* The remainder keeps the key in the list, so the search succeeds: with seed & 63 = 63,
           round 3 looks for (51 + 63) % 96 = 18. */
        const int16_t wanted = (int16_t)((round * 17 + (int)(seed & 63)) % LIST_NODES);
        int found = -1, at = 0;
        for (struct node *p = list; p; p = p->next, at++)
            if (p->key == wanted) {
                found = at;
                break;
            }
        crc = crc16_word(crc, (uint32_t)found);
        list = list_reverse(list);
        list = list_sort(list, 1);
        /* The cast to 16 unsigned bits keeps a negative value from being sign-extended into the
           CRC word. */
        crc = crc16_word(crc, (uint32_t)(uint16_t)list->value);
        for (struct node *p = list; p; p = p->next)
            p->value = (int16_t)(p->value * 3 + p->key);
        /* Sorting by key restores the order the next round's search starts from; the node hashed
           below is the one with key 1. */
        list = list_sort(list, 0);
        crc = crc16_word(crc, (uint32_t)(uint16_t)list->next->value);
    }
    return crc;
}

static uint16_t matrix_work(int16_t *a, int16_t *b, int32_t *c, uint32_t seed, uint16_t crc)
{
    const int n = MATRIX_N;
    /* a gets 0 to 255 and b gets -256 to 255. Separate statements fix the order of the two draws. */
    for (int i = 0; i < n * n; i++) {
        a[i] = (int16_t)(bench_random(&seed) & 0xff);
        b[i] = (int16_t)((bench_random(&seed) & 0x1ff) - 0x100);
    }
    /* Taken from the seed after the draws, 0 to 127, so a stays at or below 382 and its 16 bits
       suffice. */
    const int16_t k = (int16_t)(seed & 0x7f);
    for (int i = 0; i < n * n; i++)
        a[i] = (int16_t)(a[i] + k);
    for (int i = 0; i < n * n; i++)
        c[i] = (int32_t)a[i] * k;
    /* Unsigned, so that a sum too large would wrap instead of being undefined. */
    uint32_t sum = 0;
    for (int i = 0; i < n * n; i++)
        sum += (uint32_t)c[i];
    crc = crc16_word(crc, sum);
    for (int i = 0; i < n; i++) {  /* matrix times the first column of b */
        int32_t s = 0;
        for (int j = 0; j < n; j++)
            s += (int32_t)a[i * n + j] * b[j * n];
        c[i] = s;
    }
    for (int i = 0; i < n; i++)
        crc = crc16_word(crc, (uint32_t)c[i]);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            int32_t s = 0;
            for (int m = 0; m < n; m++)
                s += (int32_t)a[i * n + m] * b[m * n + j];
            c[i * n + j] = s;
        }
    sum = 0;
    /* The factor 31 makes the sum depend on the order of the elements, not just on their values. */
    for (int i = 0; i < n * n; i++)
        sum = sum * 31 + (uint32_t)c[i];
    crc = crc16_word(crc, sum);
    for (int i = 0; i < n; i++)  /* products of bit fields */
        for (int j = 0; j < n; j++) {
            int32_t s = 0;
            for (int m = 0; m < n; m++) {
                /* The two fields are bits 2 to 5 and 5 to 11 of the product, sharing bit 5. For x
                   = 100 they are 9 and 3, which adds 27. */
                const int32_t x = (int32_t)a[i * n + m] * b[m * n + j];
                s += ((x >> 2) & 0xf) * ((x >> 5) & 0x7f);
            }
            c[i * n + j] = s;
        }
    /* A step of 7 samples 21 of the 144 elements, spread over different columns. */
    for (int i = 0; i < n * n; i += 7)
        crc = crc16_word(crc, (uint32_t)c[i]);
    return crc;
}

/* Fills `text` with comma-separated numbers: integers, decimals, numbers
   with exponents, and some malformed ones. */
static void make_text(char *text, uint32_t seed)
{
    int at = 0;
    /* One number takes at most 9 bytes: sign, four digits, a suffix of three and the comma.
       Starting at 367 or below, it ends by 376, which leaves room for the terminator. */
    while (at < TEXT_BYTES - 16) {
        const uint32_t r = bench_random(&seed);
        if (r & 1)
            text[at++] = (r & 2) ? '-' : '+';
        const int digits = 1 + (int)((r >> 2) & 3);
        for (int i = 0; i < digits; i++)
            text[at++] = (char)('0' + ((r >> (4 + 3 * i)) % 10));
        switch ((r >> 16) & 7) {
        case 0: case 1: text[at++] = '.'; text[at++] = (char)('0' + ((r >> 19) % 10)); break;
        case 2: text[at++] = 'e'; text[at++] = (char)('0' + ((r >> 19) % 10)); break;
        case 3: text[at++] = 'E'; text[at++] = '-'; text[at++] = '7'; break;
        case 4: text[at++] = 'x'; break;
        default: break;
        }
        text[at++] = ',';
    }
    text[at] = '\0';
}

enum state { S_START, S_SIGN, S_INT, S_POINT, S_FRACTION, S_EXP, S_EXP_SIGN, S_EXP_DIGITS, S_BAD, S_STATES };

/* Runs the state machine over the text; counts the numbers of each kind
   and every transition into `counts`. */
static uint16_t scan_work(const char *text, uint16_t crc)
{
    /* The first half counts the state in which each token ended, the second half the entries into
       each state. */
    uint32_t counts[2 * S_STATES] = {0};
    enum state s = S_START;
    for (const char *p = text;; p++) {
        const char ch = *p;
        /* The terminator closes a token too. As make_text ends with a comma, that last token is
           empty and counts under S_START. */
        if (ch == ',' || ch == '\0') {
            counts[s]++;
            s = S_START;
            if (ch == '\0')
                break;
            continue;
        }
        const int digit = ch >= '0' && ch <= '9';
        enum state next;
        /* "12e5" goes through S_INT, S_EXP and S_EXP_DIGITS and is counted under the last; "12x"
           ends in S_BAD, which is left only at the next comma. */
        switch (s) {
        case S_START: next = digit ? S_INT : (ch == '+' || ch == '-') ? S_SIGN : ch == '.' ? S_POINT : S_BAD; break;
        case S_SIGN: next = digit ? S_INT : ch == '.' ? S_POINT : S_BAD; break;
        case S_INT: next = digit ? S_INT : ch == '.' ? S_POINT : (ch == 'e' || ch == 'E') ? S_EXP : S_BAD; break;
        case S_POINT: next = digit ? S_FRACTION : S_BAD; break;
        case S_FRACTION: next = digit ? S_FRACTION : (ch == 'e' || ch == 'E') ? S_EXP : S_BAD; break;
        case S_EXP: next = digit ? S_EXP_DIGITS : (ch == '+' || ch == '-') ? S_EXP_SIGN : S_BAD; break;
        case S_EXP_SIGN:
        case S_EXP_DIGITS: next = digit ? S_EXP_DIGITS : S_BAD; break;
        default: next = S_BAD; break;
        }
        /* Staying in a state is no transition: the second digit of "12" adds nothing. */
        if (next != s)
            counts[S_STATES + next]++;
        s = next;
    }
    for (int i = 0; i < 2 * S_STATES; i++)
        crc = crc16_word(crc, counts[i]);
    return crc;
}

uint32_t kernel_coremark(uint32_t scale, void *work)
{
    struct node *nodes = work;
    /* The arrays lie back to back, and both 16-bit matrices together fill a multiple of four
       bytes, so c stays aligned. */
    int16_t *a = (int16_t *)(nodes + LIST_NODES);
    int16_t *b = a + MATRIX_N * MATRIX_N;
    int32_t *c = (int32_t *)(b + MATRIX_N * MATRIX_N);
    char *text = (char *)(c + MATRIX_N * MATRIX_N);
    uint32_t seed = 0x66;
    uint32_t checksum = BENCH_HASH_START;
    for (uint32_t unit = 0; unit < scale; unit++) {
        bench_random(&seed);
        uint16_t crc = list_work(nodes, seed, (uint16_t)unit);
        crc = matrix_work(a, b, c, seed ^ 0x5a5a5a5a, crc);
        /* Unit 0 makes the first text before it is scanned; the seven units after each new text
           scan it again with another starting CRC. */
        if ((unit & 7) == 0)
            make_text(text, seed);
        crc = scan_work(text, crc);
        checksum = bench_mix(checksum, crc);
    }
    return checksum;
}
