/* Matrix arithmetic in double precision (soft-float on ARM): products,
   Gaussian elimination with partial pivoting and a back substitution. Only
   +, -, * and / are used, which IEEE rounds alike everywhere, so the result
   bits are the same on every host. */
#include "bench.h"

#pragma STDC FP_CONTRACT OFF

enum { N = 20 };

typedef double matrix[N][N];

static uint32_t hash_double(uint32_t hash, double value)
{
    union {
        double d;
        uint32_t w[2];
    } u;
    u.d = value;
    return bench_mix(bench_mix(hash, u.w[0]), u.w[1]);
}

static void multiply(matrix c, matrix a, matrix b)
{
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            double sum = 0.0;
            for (int k = 0; k < N; k++)
                sum += a[i][k] * b[k][j];
            c[i][j] = sum;
        }
}

static double magnitude(double x) { return x < 0 ? -x : x; }

/* Solves a x = rhs in place (a and rhs are destroyed); x lands in rhs. */
static void solve(matrix a, double *rhs)
{
    for (int col = 0; col < N; col++) {
        int pivot = col;
        for (int r = col + 1; r < N; r++)
            if (magnitude(a[r][col]) > magnitude(a[pivot][col]))
                pivot = r;
        if (pivot != col) {
            for (int k = 0; k < N; k++) {
                double t = a[col][k];
                a[col][k] = a[pivot][k];
                a[pivot][k] = t;
            }
            double t = rhs[col];
            rhs[col] = rhs[pivot];
            rhs[pivot] = t;
        }
        for (int r = col + 1; r < N; r++) {
            double f = a[r][col] / a[col][col];
            for (int k = col; k < N; k++)
                a[r][k] -= f * a[col][k];
            rhs[r] -= f * rhs[col];
        }
    }
    for (int r = N - 1; r >= 0; r--) {
        double sum = rhs[r];
        for (int k = r + 1; k < N; k++)
            sum -= a[r][k] * rhs[k];
        rhs[r] = sum / a[r][r];
    }
}

uint32_t kernel_matrix(uint32_t scale, void *work)
{
    matrix *m = work;  /* a, b, c */
    double *rhs = (double *)(m + 3);
    uint32_t seed = 271828;
    uint32_t hash = BENCH_HASH_START;
    for (uint32_t round = 0; round < scale; round++) {
        for (int i = 0; i < N; i++)
            for (int j = 0; j < N; j++) {
                m[0][i][j] = (double)(int32_t)(bench_random(&seed) % 2001 - 1000) / 64.0;
                m[1][i][j] = (double)(bench_random(&seed) % 1000) / 1000.0 + (i == j ? N : 0);
            }
        multiply(m[2], m[0], m[1]);
        for (int i = 0; i < N; i++)
            rhs[i] = (double)(i + 1);
        /* Keep c well conditioned: add a strong diagonal. */
        for (int i = 0; i < N; i++)
            m[2][i][i] += 1000.0;
        solve(m[2], rhs);
        for (int i = 0; i < N; i++)
            hash = hash_double(hash, rhs[i]);
        hash = hash_double(hash, m[2][N - 1][N - 1]);
    }
    return hash;
}
