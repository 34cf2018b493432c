// Names for the demangler's corpus: templates, lambdas, operators, ABI
// tags, nested and local entities, special members. Compiled for the host
// (with the standard library's containers) and for ARM (freestanding);
// make_corpus.sh collects the symbols of both objects.
#include <stddef.h>

namespace corpus {

struct point {
    int x, y;
    point operator+(const point& o) const { return {x + o.x, y + o.y}; }
    point& operator+=(const point& o) { x += o.x; y += o.y; return *this; }
    bool operator==(const point& o) const { return x == o.x && y == o.y; }
    // Orders by x alone, unlike ==, so {1, 2} and {1, 3} are neither equal nor ordered.
    bool operator<(const point& o) const { return x < o.x; }
    int operator[](int i) const { return i ? y : x; }
    int operator()(int a, int b) const { return a * x + b * y; }
    explicit operator bool() const { return x || y; }
    operator long() const { return x; }
    point operator-() const { return {-x, -y}; }
    point& operator++() { ++x; return *this; }
    point operator++(int) { point p = *this; ++x; return p; }
    // Placement form: the caller supplies and keeps the storage, so delete has nothing to free.
    // Declaring it here hides the global operator new for plain new expressions on point.
    void* operator new(size_t n, void* where) { (void)n; return where; }
    void operator delete(void*) {}
};

// An aggregate with no constructor, so the empty braces in make() zero the items. The two at()
// overloads differ only in const, which the mangled name records; neither checks the index.
template <class T, int N> struct buffer {
    T items[N];
    T& at(int i) { return items[i]; }
    const T& at(int i) const { return items[i]; }
    template <class U> U convert(int i) const { return static_cast<U>(items[i]); }
    static buffer make();
};
template <class T, int N> buffer<T, N> buffer<T, N>::make() { return buffer<T, N>{}; }

struct base {
    virtual ~base() {}
    virtual int value() const { return 1; }
};
struct other {
    virtual ~other() {}
    virtual int more() { return 2; }
};
// The second base sits at a nonzero offset, so overrides called through it need thunks that adjust
// this, and those have symbols of their own.
struct derived : base, other {
    ~derived() override {}
    int value() const override { return 3; }
    int more() override { return 4; }
};
// A virtual base makes the compiler emit a VTT, the table of vtables used during construction.
struct virtual_derived : virtual base {
    int value() const override { return 5; }
};

inline namespace __attribute__((abi_tag("v2"))) tagged {
struct __attribute__((abi_tag("cxx11"))) tagged_type {
    int n;
};
// The return type's tag would not otherwise show in this function's mangled name, so the compiler
// adds it to the name.
tagged_type make_tagged(int n) { return {n}; }
}

template <class... Ts> int count_of(Ts... ts) { return sizeof...(ts); }
// The trailing decltype depends on the template parameters, so the whole expression is encoded in
// the symbol.
template <class F, class... Args> auto apply(F f, Args... args) -> decltype(f(args...)) { return f(args...); }
template <class T> auto twice(T t) -> decltype(t + t) { return t + t; }
template <int N> int shift(int v) { return v << N; }
template <bool B, char C, unsigned long U> int literals() { return B + C + static_cast<int>(U); }
// Every parameter must deduce the same T. An lvalue for T&& would deduce int& and clash with the
// others, hence the cast to int&& in instantiate.
template <class T> void take_pointer(T*, const T&, T&&, volatile T*) {}
template <class R, class C> R call_member(C* c, R (C::*m)() const) { return (c->*m)(); }
template <template <class, int> class B> int template_template(B<int, 2>& b) { return b.at(0); }

int (*pick(int which))(int, int);
int add(int a, int b) { return a + b; }
// Returns a null pointer when which is 0, so a caller must test it before calling.
int (*pick(int which))(int, int) { return which ? add : nullptr; }
// The bodies here and below are empty because only the parameter types matter to the mangled
// names.
void arrays(int (&)[4], char (*)[8], const int (&)[2][3]) {}
void functions(void (*)(), int (*)(char, ...), void (point::*)(), int point::*) {}
void qualifiers(const volatile int*, int* const*, const char* const&) {}
void builtins(bool, signed char, unsigned char, short, unsigned short, long, unsigned long, long long,
              unsigned long long, float, double, long double, wchar_t, char16_t, char32_t, decltype(nullptr)) {}

namespace {
// Internal linkage: these leave symbols only if something uses them, which uses_lambdas does.
int hidden(int v) { return v * 3; }
struct anon_type { int v; };
}

// The static counter makes the result depend on earlier calls: v = 1 gives 16 the first time and
// 17 the second. generic is called with int and with long to get two instances of its call
// operator.
int uses_lambdas(int v) {
    auto square = [](int x) { return x * x; };
    auto add_v = [v](int x) { return x + v; };
    auto generic = [](auto a, auto b) { return a + b; };
    struct local { static int f(int x) { return x + 1; } };
    static int counter;
    return apply(square, v) + apply(add_v, v) + generic(v, 2) + generic(1L, 2L) + local::f(v) + ++counter +
           hidden(v) + anon_type{v}.v;
}

// Uses each template so that it is instantiated; removing a call can remove its symbols from the
// corpus.
int instantiate() {
    buffer<int, 4> b = buffer<int, 4>::make();
    buffer<point, 2> p = buffer<point, 2>::make();
    // The const reference selects the const overload of at().
    const buffer<int, 4>& cb = b;
    int n = b.at(0) + cb.at(1) + b.convert<char>(2) + static_cast<int>(b.convert<double>(3));
    // Adds 3 + 0 + 6 + 3, so n is 12 here.
    n += count_of(1, 'a', 2.0) + count_of() + twice(3) + static_cast<int>(twice(1.5f));
    // Adds 12 << 3 = 96 and 1 + 120 + 7 = 128, which brings n to 236.
    n += shift<3>(n) + literals<true, 'x', 7ul>();
    int i = 0;
    take_pointer(&i, i, static_cast<int&&>(i), &i);
    point pt{1, 2};
    n += call_member(&pt, &point::operator long) ? 1 : 0;
    n += p.at(0)[0] + pt(1, 2) + static_cast<int>(static_cast<bool>(pt));
    buffer<int, 2> b2{};
    n += template_template(b2);
    derived d;
    virtual_derived vd;
    n += d.value() + d.more() + vd.value();
    n += make_tagged(1).n;
    return n + uses_lambdas(n);
}

} // namespace corpus

#ifdef CORPUS_HOSTED
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corpus {

// Yields one piece more than there are separators: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty string.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last piece has no separator after it, so the loop has not stored it.
    out.push_back(cur);
    return out;
}

// Maps each word to its positions in ascending order: {"a", "b", "a"} gives a: 0, 2 and b: 1.
std::map<std::string, std::vector<int>> index_words(const std::vector<std::string>& words) {
    std::map<std::string, std::vector<int>> m;
    for (size_t i = 0; i < words.size(); ++i)
        m[words[i]].push_back(static_cast<int>(i));
    return m;
}

// A zero answer from check returns null and destroys the object. Otherwise ownership moves to a
// base pointer, which relies on base's virtual destructor for deletion.
std::unique_ptr<base> make_base(std::function<int(const base&)> check) {
    auto p = std::make_unique<derived>();
    return check(*p) ? std::move(p) : nullptr;
}

std::shared_ptr<point> share(point p) { return std::make_shared<point>(p); }

} // namespace corpus
#endif
