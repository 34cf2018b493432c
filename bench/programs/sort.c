/* Sorting: quicksort (median of three, insertion sort for short runs) and
   heapsort of pseudo-random keys, each result checked and hashed. */
#include "bench.h"

/* Each round refills the same array with new keys, sorts it in place with one of two algorithms
   and folds a sample of the result into the hash. Quicksort leaves runs of up to 16 keys to the
   insertion sort; heapsort builds a heap first and then shrinks it from the end. The seed runs on
   across rounds, so each round's keys depend on the number drawn before. */
enum { KEYS = 8192 };

static void insertion_sort(uint32_t *a, int n)
{
    for (int i = 1; i < n; i++) {
        uint32_t v = a[i];
        int j = i - 1;
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            j--;
        }
        a[j + 1] = v;
    }
}

static void swap(uint32_t *a, int i, int j)
{
    uint32_t t = a[i];
    a[i] = a[j];
    a[j] = t;
}

static void quick_sort(uint32_t *a, int n)
{
    while (n > 16) {
        /* The three swaps order first, middle and last key, so the pivot is their median and the
           end keys stop both scans inside the array. */
        int mid = n / 2;
        if (a[mid] < a[0]) swap(a, mid, 0);
        if (a[n - 1] < a[0]) swap(a, n - 1, 0);
        if (a[n - 1] < a[mid]) swap(a, n - 1, mid);
        uint32_t pivot = a[mid];
        int i = 0, j = n - 1;
        /* Both scans also stop at keys equal to the pivot, which keeps the parts balanced when
           many keys are equal. */
        for (;;) {
            while (a[i] < pivot) i++;
            while (a[j] > pivot) j--;
            if (i >= j) break;
            swap(a, i++, j--);
        }
        /* Recurse into the smaller part, loop over the larger. */
        int left = j + 1;
        /* The part recursed into has at most half the keys, so 8192 keys nest at most 9 calls
           deep. */
        if (left < n - left) {
            quick_sort(a, left);
            a += left;
            n -= left;
        } else {
            quick_sort(a + left, n - left);
            n = left;
        }
    }
    insertion_sort(a, n);
}

static void sift_down(uint32_t *a, int root, int n)
{
    for (;;) {
        int child = 2 * root + 1;
        if (child >= n) return;
        if (child + 1 < n && a[child + 1] > a[child]) child++;
        if (a[root] >= a[child]) return;
        swap(a, root, child);
        root = child;
    }
}

static void heap_sort(uint32_t *a, int n)
{
    /* Starts at the last node with a child, 4095 for 8192 keys; going backwards, both subtrees are
       heaps already. */
    for (int i = n / 2 - 1; i >= 0; i--)
        sift_down(a, i, n);
    /* The largest key moves to its final place behind the heap, and the new root sinks. */
    for (int end = n - 1; end > 0; end--) {
        swap(a, 0, end);
        sift_down(a, 0, end);
    }
}

static uint32_t check_and_hash(const uint32_t *a, int n, uint32_t hash)
{
    /* Counts neighbours out of order: 0 after a correct sort, otherwise it changes the checksum. */
    uint32_t disorder = 0;
    for (int i = 1; i < n; i++)
        disorder += a[i - 1] > a[i];
    for (int i = 0; i < n; i += 61)
        hash = bench_mix(hash, a[i]);
    return bench_mix(hash, disorder);
}

uint32_t kernel_sort(uint32_t scale, void *work)
{
    uint32_t *keys = work;
    uint32_t seed = 12345;
    uint32_t hash = BENCH_HASH_START;
    for (uint32_t round = 0; round < scale; round++) {
        /* Small key ranges in some rounds give many equal keys. */
        uint32_t range = (round % 3 == 2) ? 1000 : 0xffffffffu;
        for (int i = 0; i < KEYS; i++)
            keys[i] = bench_random(&seed) % range;
        /* Few-valued rounds are 2, 5, 8 and so on, so both algorithms get them in turn. */
        if (round & 1)
            heap_sort(keys, KEYS);
        else
            quick_sort(keys, KEYS);
        hash = check_and_hash(keys, KEYS, hash);
    }
    return hash;
}
