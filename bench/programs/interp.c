/* A small interpreter: a stack machine with locals, jumps and calls, in a
   switch-dispatch loop, runs a program that counts primes by trial
   division and sums a recursive function. */
#include "bench.h"

/* Assembles a fixed program once into the work area and then runs it once per round on a machine
   placed behind the code. Operands pass over a value stack, return addresses over a separate one,
   and named values live in the locals, through which the kernel hands in the limit and reads back
   the results. The assembler emits forward jumps with a placeholder target and patches them when
   the target address is known. The step count goes into the hash with the results, so a wrong path
   shows even if the answers agree. */
enum op {
    OP_PUSH, OP_LOAD, OP_STORE, OP_ADD, OP_SUB, OP_MUL, OP_MOD, OP_LT,
    OP_JUMP, OP_JUMP_IF_ZERO, OP_CALL, OP_RETURN, OP_DUP, OP_HALT,
};

/* One instruction of the interpreted program. Locals: 0 n, 1 candidate,
   2 divisor, 3 primes found, 4 sum of tri(candidate % 50) over the primes,
   where tri(x) = x == 0 ? 0 : x + tri(x - 1) is an interpreted function
   taking its argument on the stack. */
struct insn {
    int32_t op, arg;
};

static int emit(struct insn *code, int at, int32_t op, int32_t arg)
{
    code[at].op = op;
    code[at].arg = arg;
    return at + 1;
}

/* Builds the program; answers its length. */
static int assemble(struct insn *code)
{
    int pc = 0;
    pc = emit(code, pc, OP_PUSH, 2);
    pc = emit(code, pc, OP_STORE, 1);
    int outer = pc;                               /* while candidate < n */
    pc = emit(code, pc, OP_LOAD, 1);
    pc = emit(code, pc, OP_LOAD, 0);
    pc = emit(code, pc, OP_LT, 0);
    /* Remembers where the jump sits, as its target is not known yet; the argument is filled in
       once the loop has been emitted. */
    int exit_outer = pc;
    pc = emit(code, pc, OP_JUMP_IF_ZERO, 0);
    pc = emit(code, pc, OP_PUSH, 2);
    pc = emit(code, pc, OP_STORE, 2);
    int inner = pc;                               /* while divisor^2 < candidate + 1 */
    /* The strict comparison with candidate + 1 stands for divisor^2 <= candidate. For 9, 3 * 3 <
       10 lets divisor 3 be tried, which finds it composite; for 2, 4 < 3 fails at once and it
       counts as prime. */
    pc = emit(code, pc, OP_LOAD, 2);
    pc = emit(code, pc, OP_DUP, 0);
    pc = emit(code, pc, OP_MUL, 0);
    pc = emit(code, pc, OP_LOAD, 1);
    pc = emit(code, pc, OP_PUSH, 1);
    pc = emit(code, pc, OP_ADD, 0);
    pc = emit(code, pc, OP_LT, 0);
    int prime = pc;
    pc = emit(code, pc, OP_JUMP_IF_ZERO, 0);
    pc = emit(code, pc, OP_LOAD, 1);              /* candidate % divisor == 0? */
    pc = emit(code, pc, OP_LOAD, 2);
    pc = emit(code, pc, OP_MOD, 0);
    int composite = pc;
    pc = emit(code, pc, OP_JUMP_IF_ZERO, 0);
    pc = emit(code, pc, OP_LOAD, 2);
    pc = emit(code, pc, OP_PUSH, 1);
    pc = emit(code, pc, OP_ADD, 0);
    pc = emit(code, pc, OP_STORE, 2);
    pc = emit(code, pc, OP_JUMP, inner);
    code[prime].arg = pc;                         /* prime: count it, add tri(candidate % 50) */
    pc = emit(code, pc, OP_LOAD, 3);
    pc = emit(code, pc, OP_PUSH, 1);
    pc = emit(code, pc, OP_ADD, 0);
    pc = emit(code, pc, OP_STORE, 3);
    pc = emit(code, pc, OP_LOAD, 1);
    pc = emit(code, pc, OP_PUSH, 50);
    pc = emit(code, pc, OP_MOD, 0);
    int call = pc;
    /* The argument on the stack is replaced by the result, which the next instructions add to
       local 4. */
    pc = emit(code, pc, OP_CALL, 0);
    pc = emit(code, pc, OP_LOAD, 4);
    pc = emit(code, pc, OP_ADD, 0);
    pc = emit(code, pc, OP_STORE, 4);
    code[composite].arg = pc;                     /* next candidate */
    pc = emit(code, pc, OP_LOAD, 1);
    pc = emit(code, pc, OP_PUSH, 1);
    pc = emit(code, pc, OP_ADD, 0);
    pc = emit(code, pc, OP_STORE, 1);
    pc = emit(code, pc, OP_JUMP, outer);
    code[exit_outer].arg = pc;
    pc = emit(code, pc, OP_HALT, 0);
    /* Has to be patched before the recursive call below is emitted, because that call copies the
       address from here. */
    code[call].arg = pc;                          /* tri(x) */
    /* The conditional jump pops what it tests, so a copy is tested and x stays. For x = 0 that x
       is already the result; for tri(3) the stack grows to 3, 2, 1, 0 and the returns add it up to
       6. */
    pc = emit(code, pc, OP_DUP, 0);
    int base = pc;
    pc = emit(code, pc, OP_JUMP_IF_ZERO, 0);
    pc = emit(code, pc, OP_DUP, 0);
    pc = emit(code, pc, OP_PUSH, 1);
    pc = emit(code, pc, OP_SUB, 0);
    pc = emit(code, pc, OP_CALL, code[call].arg);
    pc = emit(code, pc, OP_ADD, 0);
    code[base].arg = pc;
    pc = emit(code, pc, OP_RETURN, 0);
    return pc;
}

/* Indices are not checked, so the program has to fit: the argument of tri is at most 49, which
   needs 50 return addresses and 51 stack entries. */
struct machine {
    int32_t stack[256];
    int32_t returns[128];
    int32_t locals[8];
};

/* Answers the number of instructions executed. */
static uint32_t execute(const struct insn *code, struct machine *m)
{
    int sp = 0, rp = 0, pc = 0;
    uint32_t steps = 0;
    for (;;) {
        /* pc already points past the instruction when it executes, so a call saves the right
           return address and a jump simply overwrites pc. */
        const struct insn *i = &code[pc++];
        steps++;
        switch (i->op) {
        case OP_PUSH: m->stack[sp++] = i->arg; break;
        case OP_LOAD: m->stack[sp++] = m->locals[i->arg]; break;
        case OP_STORE: m->locals[i->arg] = m->stack[--sp]; break;
        /* Unsigned arithmetic makes an overflow wrap, where signed would be undefined. The left
           operand is the deeper one, which matters for the non-commutative operations below. */
        case OP_ADD: sp--; m->stack[sp - 1] = (int32_t)((uint32_t)m->stack[sp - 1] + (uint32_t)m->stack[sp]); break;
        case OP_SUB: sp--; m->stack[sp - 1] = (int32_t)((uint32_t)m->stack[sp - 1] - (uint32_t)m->stack[sp]); break;
        case OP_MUL: sp--; m->stack[sp - 1] = (int32_t)((uint32_t)m->stack[sp - 1] * (uint32_t)m->stack[sp]); break;
        /* The right operand must not be zero; the program divides by 50 or by a divisor that
           starts at 2 and grows. */
        case OP_MOD: sp--; m->stack[sp - 1] %= m->stack[sp]; break;
        case OP_LT: sp--; m->stack[sp - 1] = m->stack[sp - 1] < m->stack[sp]; break;
        case OP_JUMP: pc = i->arg; break;
        case OP_JUMP_IF_ZERO: if (m->stack[--sp] == 0) pc = i->arg; break;
        case OP_CALL: m->returns[rp++] = pc; pc = i->arg; break;
        case OP_RETURN: pc = m->returns[--rp]; break;
        case OP_DUP: m->stack[sp] = m->stack[sp - 1]; sp++; break;
        case OP_HALT: return steps;
        }
    }
}

uint32_t kernel_interp(uint32_t scale, void *work)
{
    struct insn *code = work;
    /* 256 instructions are set aside for the code; the program takes 50. */
    struct machine *m = (struct machine *)(code + 256);
    assemble(code);
    uint32_t hash = BENCH_HASH_START;
    for (uint32_t round = 0; round < scale; round++) {
        /* The prime count and the sum add to what their locals hold, so they must start from 0
           each round. */
        for (int i = 0; i < 8; i++)
            m->locals[i] = 0;
        /* The limit cycles through 400, 410 and so on to 460. */
        m->locals[0] = 400 + (int32_t)(round % 7) * 10;
        uint32_t steps = execute(code, m);
        hash = bench_mix(bench_mix(bench_mix(hash, (uint32_t)m->locals[3]), (uint32_t)m->locals[4]), steps);
    }
    return hash;
}
