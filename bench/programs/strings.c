/* String handling: lines of words are formatted, split into words, counted
   in a hash table keyed by the word text, reversed and searched. */
#include "bench.h"

/* Each round empties the table, then builds 64 lines of 12 generated words, splits every line
   again and counts its words in an open-addressed table. Each word's reversed text, each line's
   length, the table's counts and the search hits go into the hash. The table, the line and the
   current word share the work area, and the buffers are reused for each line. */
enum { LINE_WORDS = 12, LINES = 64, TABLE_SLOTS = 1024 };

static const char *const syllables[] = {"ka", "ri", "mo", "ten", "sul", "a", "vor", "in", "e", "lu", "pra", "dos"};

static uint32_t text_length(const char *s)
{
    const char *p = s;
    while (*p) p++;
    return (uint32_t)(p - s);
}

static int text_compare(const char *a, const char *b)
{
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return (uint8_t)*a - (uint8_t)*b;
}

static char *append(char *out, const char *s)
{
    while (*s) *out++ = *s++;
    *out = 0;
    /* Points at the terminator, so the next append continues there without measuring the text. */
    return out;
}

/* Decimal text of a number. */
static char *append_number(char *out, uint32_t value)
{
    /* Ten digits are enough for 32 bits. They come out lowest first, 203 as 3, 0, 2, and are
       copied backwards; the do loop gives 0 its one digit. */
    char digits[11];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) *out++ = digits[--n];
    *out = 0;
    return out;
}

static const char *find(const char *haystack, const char *needle)
{
    for (; *haystack; haystack++) {
        const char *h = haystack, *n = needle;
        while (*n && *h == *n) {
            h++;
            n++;
        }
        if (!*n) return haystack;
    }
    return 0;
}

/* A count of 0 marks a free slot, whatever text is left in it. A word has at most three syllables
   of three letters and three digits, 12 characters, so it fits. */
struct slot {
    char word[24];
    uint32_t count;
};

static uint32_t word_hash(const char *s)
{
    uint32_t h = BENCH_HASH_START;
    while (*s) h = (h ^ (uint8_t)*s++) * 0x01000193u;
    return h;
}

static void count_word(struct slot *table, const char *word)
{
    /* Linear probing ends at the word or at a free slot. A free one exists, since a round has at
       most 64 * 12 = 768 words for 1024 slots. */
    uint32_t i = word_hash(word) % TABLE_SLOTS;
    while (table[i].count && text_compare(table[i].word, word) != 0)
        i = (i + 1) % TABLE_SLOTS;
    if (!table[i].count) {
        char *w = table[i].word;
        while ((*w++ = *word++)) {}
    }
    table[i].count++;
}

static void reverse(char *s)
{
    uint32_t n = text_length(s);
    for (uint32_t i = 0; i < n / 2; i++) {
        char t = s[i];
        s[i] = s[n - 1 - i];
        s[n - 1 - i] = t;
    }
}

uint32_t kernel_strings(uint32_t scale, void *work)
{
    struct slot *table = work;
    char *line = (char *)(table + TABLE_SLOTS);
    char *word = line + 512;
    uint32_t seed = 4242;
    uint32_t hash = BENCH_HASH_START;
    for (uint32_t round = 0; round < scale; round++) {
        /* Clearing the counts is enough to empty the table, as the text is read only where the
           count is not 0. */
        for (uint32_t i = 0; i < TABLE_SLOTS; i++)
            table[i].count = 0;
        uint32_t found = 0;
        for (uint32_t l = 0; l < LINES; l++) {
            char *end = line;
            *end = 0;
            for (uint32_t w = 0; w < LINE_WORDS; w++) {
                uint32_t r = bench_random(&seed);
                /* One random number decides the whole word: one to three syllables from separate
                   shifts, and in some words a number of up to 255. */
                uint32_t parts = 1 + r % 3;
                for (uint32_t p = 0; p < parts; p++)
                    end = append(end, syllables[(r >> (4 + 4 * p)) % 12]);
                if ((r >> 20) % 7 == 0)
                    end = append_number(end, r >> 24);
                end = append(end, w + 1 < LINE_WORDS ? " " : "");
            }
            /* Split the line into words and count them. */
            const char *p = line;
            while (*p) {
                char *out = word;
                while (*p && *p != ' ') *out++ = *p++;
                *out = 0;
                if (*p) p++;
                count_word(table, word);
                /* Only after counting, because the table is keyed by the unreversed text. */
                reverse(word);
                hash = bench_mix(hash, word_hash(word));
            }
            /* Adds 1 for a line with a match, however many it holds. */
            found += find(line, "rimo") != 0;
            found += find(line, "sula") != 0;
            hash = bench_mix(hash, text_length(line));
        }
        /* Mixing in the slot index makes the hash depend on where the words landed, and so on the
           probing too. */
        for (uint32_t i = 0; i < TABLE_SLOTS; i++)
            if (table[i].count)
                hash = bench_mix(hash, i * 131 + table[i].count);
        hash = bench_mix(hash, found);
    }
    return hash;
}
