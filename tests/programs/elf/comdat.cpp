// Template instances and inline functions with static data: the compiler
// puts each into a COMDAT section group, with unwind-index sections that
// link to their code.
template <class T> __attribute__((noinline)) T twice(T x) { return x + x; }

inline __attribute__((noinline)) int bump(int a)
{
    static int calls;
    return a + ++calls;
}

int use_groups(int a) { return twice(a) + bump(a) + static_cast<int>(twice(1.5f)); }
