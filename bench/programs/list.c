/* Pointer chasing: a singly linked list whose nodes lie in shuffled order
   in memory is walked, searched, and reordered (move to front, unlink and
   reinsert), so that nearly every load depends on the one before. */
#include "bench.h"

struct node {
    struct node *next;
    uint32_t value;
};

enum { NODES = 8192 };

uint32_t kernel_list(uint32_t scale, void *work)
{
    struct node *pool = work;
    uint32_t *order = (uint32_t *)(pool + NODES);
    uint32_t seed = 31337;

    /* Link the nodes in a random permutation of their places. */
    for (uint32_t i = 0; i < NODES; i++)
        order[i] = i;
    for (uint32_t i = NODES - 1; i > 0; i--) {
        uint32_t j = bench_random(&seed) % (i + 1);
        uint32_t t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
    for (uint32_t i = 0; i < NODES; i++) {
        struct node *n = &pool[order[i]];
        n->value = bench_random(&seed) & 0xffff;
        n->next = i + 1 < NODES ? &pool[order[i + 1]] : 0;
    }
    struct node *head = &pool[order[0]];

    uint32_t hash = BENCH_HASH_START;
    for (uint32_t round = 0; round < scale; round++) {
        /* Walk it all. */
        uint32_t sum = 0, count = 0;
        for (struct node *n = head; n; n = n->next) {
            sum += n->value ^ count;
            count++;
        }
        hash = bench_mix(bench_mix(hash, sum), count);

        /* Find a few values and move their nodes to the front. */
        for (int k = 0; k < 8; k++) {
            uint32_t wanted = bench_random(&seed) & 0xffff;
            struct node *previous = 0, *n = head;
            uint32_t steps = 0;
            while (n && n->value < wanted) {
                previous = n;
                n = n->next;
                steps++;
            }
            if (n && previous) {
                previous->next = n->next;
                n->next = head;
                head = n;
            }
            hash = bench_mix(hash, steps);
        }

        /* Unlink every 97th node and put it back after its successor. */
        for (struct node *n = head; n && n->next && n->next->next;) {
            struct node *victim = n->next;
            if (victim->value % 97 == round % 97) {
                n->next = victim->next;
                victim->next = n->next->next;
                n->next->next = victim;
            }
            n = n->next;
        }
        /* Values drift so that the searches end in new places. */
        for (struct node *n = head; n; n = n->next)
            n->value = (n->value * 5 + 1) & 0xffff;
    }
    return hash;
}
