// V3-ABI demangler, first pass: a recursive-descent parser that turns an
// Itanium C++ ABI mangled name into a tree of v3_node records.
//
// The node array (2 x the name's length) and the substitution table (the
// name's length) are the only storage; both come from the heap because
// their size follows the input. Recursion is bounded by a depth limit and
// by the host stack actually used, so hostile names end in a clean failure.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "utility/demangle_v3.h"
#include "utility/demangle_v3_internal.h"

// Reads a mangled name from left to right with one cursor and hands the finished tree to the
// printer. v3_demangle_core sorts the input into a _GLOBAL_ name, a _Z name or a bare type, lends
// a v3_parser its storage, runs the matching production and frees the storage only after printing,
// because the nodes point at one another and into the input text. The productions call each other
// and signal failure with null, which travels up to the entry. Two pieces of shared state make the
// reading order matter: the substitution table, whose entries are numbered as they are added, and
// last_name, which names a later constructor or destructor. The v3_fill functions build single
// nodes in the caller's memory without any parser.
const v3_builtin_row v3_builtin_rows[] = {
    {"signed char", "signed char", 0},        // a
    {"bool", "boolean", 7},                   // b
    {"char", "byte", 0},                      // c
    {"double", "double", 8},                  // d
    {"long double", "long double", 8},        // e
    {"float", "float", 8},                    // f
    {"__float128", "__float128", 8},          // g
    {"unsigned char", "unsigned char", 0},    // h
    {"int", "int", 1},                        // i
    {"unsigned int", "unsigned", 2},          // j
    {nullptr, nullptr, 0},                    // k
    {"long", "long", 3},                      // l
    {"unsigned long", "unsigned long", 4},    // m
    {"__int128", "__int128", 0},              // n
    {"unsigned __int128", "unsigned __int128", 0}, // o
    {nullptr, nullptr, 0},                    // p
    {nullptr, nullptr, 0},                    // q
    {nullptr, nullptr, 0},                    // r
    {"short", "short", 0},                    // s
    {"unsigned short", "unsigned short", 0},  // t
    {nullptr, nullptr, 0},                    // u
    {"void", "void", 9},                      // v
    {"wchar_t", "char", 0},                   // w
    {"long long", "long", 5},                 // x
    {"unsigned long long", "unsigned long long", 6}, // y
    {"...", "...", 0},                        // z
    {"decimal32", "decimal32", 0},            // 26 Df
    {"decimal64", "decimal64", 0},            // 27 Dd
    {"decimal128", "decimal128", 0},          // 28 De
    {"half", "half", 8},                      // 29 Dh
    {"char16_t", "char16_t", 0},              // 30 Ds
    {"char32_t", "char32_t", 0},              // 31 Di
    // Types of later compilers.
    {"decltype(nullptr)", "decltype(nullptr)", 0}, // 32 Dn
    {"auto", "auto", 0},                      // 33 Da
    {"decltype(auto)", "decltype(auto)", 0},  // 34 Dc
    {"char8_t", "char8_t", 0},                // 35 Du
    {"std::bfloat16_t", "std::bfloat16_t", 8}, // 36 DF16b
};

// Sorted by code: looked up by bisection.
const v3_operator_row v3_operator_rows[] = {
    {"aN", "&=", 2},        {"aS", "=", 2},         {"aa", "&&", 2},
    {"ad", "&", 1},         {"an", "&", 2},         {"at", "alignof ", 1},
    {"aw", "co_await ", 1}, {"az", "alignof ", 1},  {"cc", "const_cast", 2},
    {"cl", "()", 2},        {"cm", ",", 2},         {"co", "~", 1},
    {"dV", "/=", 2},        {"da", "delete[] ", 1}, {"dc", "dynamic_cast", 2},
    {"de", "*", 1},         {"dl", "delete ", 1},   {"ds", ".*", 2},
    {"dt", ".", 2},         {"dv", "/", 2},         {"eO", "^=", 2},
    {"eo", "^", 2},         {"eq", "==", 2},        {"ge", ">=", 2},
    {"gt", ">", 2},         {"ix", "[]", 2},        {"lS", "<<=", 2},
    {"le", "<=", 2},        {"ls", "<<", 2},        {"lt", "<", 2},
    {"mI", "-=", 2},        {"mL", "*=", 2},        {"mi", "-", 2},
    {"ml", "*", 2},         {"mm", "--", 1},        {"na", "new[]", 3},
    {"ne", "!=", 2},        {"ng", "-", 1},         {"nt", "!", 1},
    {"nw", "new", 3},       {"nx", "noexcept", 1},  {"oR", "|=", 2},
    {"oo", "||", 2},        {"or", "|", 2},         {"pL", "+=", 2},
    {"pl", "+", 2},         {"pm", "->*", 2},       {"pp", "++", 1},
    {"ps", "+", 1},         {"pt", "->", 2},        {"qu", "?", 3},
    {"rM", "%=", 2},        {"rS", ">>=", 2},       {"rc", "reinterpret_cast", 2},
    {"rm", "%", 2},         {"rs", ">>", 2},        {"sc", "static_cast", 2},
    {"ss", "<=>", 2},       {"st", "sizeof ", 1},   {"sz", "sizeof ", 1},
    {"te", "typeid ", 1},   {"ti", "typeid ", 1},   {"tw", "throw ", 1},
};
// Upper bound of the bisection in v3_find_operator, so a new row is counted without further edits.
// The row must still go in character-code order, where upper case sorts before lower case: "aN"
// and "aS" stand before "aa".
const std::size_t v3_operator_count = sizeof v3_operator_rows / sizeof v3_operator_rows[0];

namespace {

// Plain range tests: they depend on no locale and accept a negative char, for which the <cctype>
// functions would be undefined. '\0' fails all three, so a peek at the end of the input matches no
// class.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

// One row for each letter that may follow 'S' in place of a numbered back-reference.
// substitution() chooses between the short and the full spelling and points last_name at the last
// field.
struct std_abbreviation {
    char code;
    const char* simple;
    const char* full;
    // Null for "std", which is a namespace: last_name then keeps its earlier value. For 's' it is
    // "basic_string" and not "string", as the constructor takes the name of the class template
    // behind the typedef.
    const char* last; // names a following constructor or destructor
};

// Searched from the top by substitution(). The codes are lower-case letters, so they can't be
// confused with the digits, upper-case letters or '_' that open a numbered back-reference.
const std_abbreviation std_abbreviations[] = {
    {'t', "std", "std", nullptr},
    {'a', "std::allocator", "std::allocator", "allocator"},
    {'b', "std::basic_string", "std::basic_string", "basic_string"},
    {'s', "std::string", "std::basic_string<char, std::char_traits<char>, std::allocator<char> >", "basic_string"},
    {'i', "std::istream", "std::basic_istream<char, std::char_traits<char> >", "basic_istream"},
    {'o', "std::ostream", "std::basic_ostream<char, std::char_traits<char> >", "basic_ostream"},
    {'d', "std::iostream", "std::basic_iostream<char, std::char_traits<char> >", "basic_iostream"},
};

// Qualifiers of the object a member function is called on.
struct this_qualifiers {
    // Flags and not nodes, because the qualifiers are read before the function type they belong to
    // exists. wrap_this turns them into nodes later.
    bool is_const = false, is_volatile = false, is_restrict = false;
    int ref = 0; // 1 &, 2 &&
};

// Carries facts about a name from name() and its helpers back to the caller, beside the returned
// node.
struct name_info {
    // Filled by nested_name and applied by encoding. In _ZNK1A1fEv the K is read ahead of A::f,
    // yet it must end up on the function type built from the final 'v'.
    this_qualifiers quals;
    bool is_template = false; // the name ends in template arguments
};

} // namespace

// ---- the parser ------------------------------------------------------------

struct v3_parser;

// A list of nodes of one list kind (L item, R rest) built front to back.
struct v3_list {
    // The head is what callers store in the tree. The tail is kept non-const so that append can
    // link the next node in constant time and without a walk from the head.
    const v3_node* first = nullptr;
    v3_node* last = nullptr;
    bool append(v3_parser& p, v3_kind kind, const v3_node* item);
};

// Holds the whole state of one parse. The arrays are borrowed: the function that sets up the
// parser allocates and frees them. A production that succeeds leaves the cursor just behind what
// it read; one that fails leaves it wherever it stopped.
struct v3_parser {
    const char* start;
    const char* end;
    int options;
    const char* cursor;
    // Filled from the front and never moved or grown, so a pointer to a node stays valid for as
    // long as the array does.
    v3_node* nodes;
    std::size_t nodes_used, node_capacity;
    // Back-reference targets in the order they were added; the position is the number the mangled
    // name uses. One entry too many or too few shifts all later references to the wrong node.
    const v3_node** subs;
    std::size_t subs_used, sub_capacity;
    std::size_t subs_referenced;
    // The latest source name read, or the class name of a standard abbreviation. C1 or D1 in the
    // input carries no name of its own, so ctor_dtor_name takes it from here; null means there is
    // none yet.
    const v3_node* last_name;
    v3_depth depth;

    // The cursor may step one past the end after reading the terminator.
    char peek(std::size_t k = 0) const {
        // The cursor is compared first because a negative distance cast to size_t would look huge
        // and let the read through. Beyond the end the answer is '\0', which lets callers look
        // several characters ahead without a length check.
        return cursor<end&& static_cast<std::size_t>(end - cursor)> k ? cursor[k] : '\0';
    }
    bool at_end() const { return cursor >= end; }
    // The next character ('\0' at the end, where the cursor stays).
    char next() {
        char c = peek();
        if (cursor < end)
            ++cursor;
        return c;
    }
    // Consumes c only if it is next, so optional parts can be tried in turn. c must not be '\0':
    // at the end peek() also gives '\0', and the cursor would then step past the end.
    bool eat(char c) {
        if (peek() != c)
            return false;
        ++cursor;
        return true;
    }
    // Takes both characters or neither, so a failed test leaves the cursor in place for the next
    // alternative. With one character left peek(1) gives '\0' and the test fails.
    bool eat2(char a, char b) {
        if (peek() != a || peek(1) != b)
            return false;
        cursor += 2;
        return true;
    }

    // The only place that takes nodes from the array. A full array gives null, which callers treat
    // as a failed parse. Nodes aren't handed back: one whose parent later fails just stays used.
    v3_node* make(v3_kind kind) {
        if (nodes_used >= node_capacity)
            return nullptr;
        v3_node* n = &nodes[nodes_used++];
        // The array comes from malloc, so this is what makes unset operands null and the printer's
        // cycle mark zero.
        std::memset(n, 0, sizeof *n);
        n->kind = kind;
        return n;
    }
    // Builds a two-operand node and refuses a null left operand. Callers can therefore pass the
    // result of another production straight in, and its failure becomes theirs.
    const v3_node* pair(v3_kind kind, const v3_node* left, const v3_node* right) {
        if (!left)
            return nullptr;
        // A null right operand means failure for the kinds listed here and "absent" for the
        // others. A new kind whose right operand is mandatory has to join the list, or a failed
        // operand would pass for a missing one.
        switch (kind) {
        // Forms whose second operand is required.
        case v3_kind::qualified_name:
        case v3_kind::local_name:
        case v3_kind::typed_name:
        case v3_kind::template_:
        case v3_kind::construction_vtable:
        case v3_kind::vendor_qualifier:
        case v3_kind::pointer_to_member:
        case v3_kind::vector_type:
        case v3_kind::binary:
        case v3_kind::binary_args:
        case v3_kind::trinary:
        case v3_kind::trinary_arg1:
        case v3_kind::trinary_arg2:
        case v3_kind::unary:
        case v3_kind::abi_tag:
        case v3_kind::compound_name:
        case v3_kind::clone:
        case v3_kind::member_scope:
        case v3_kind::requires_clause:
            if (!right)
                return nullptr;
            break;
        default: break;
        }
        v3_node* n = make(kind);
        if (!n)
            return nullptr;
        n->u.pair.left = left;
        n->u.pair.right = right;
        return n;
    }
    // Forms whose first operand may be absent (function types without a
    // return type, arrays without a dimension, empty lists).
    const v3_node* pair_opt(v3_kind kind, const v3_node* left, const v3_node* right) {
        // Nothing is checked here, so a caller whose operand comes from another production has to
        // test it for null itself, as array_type does with its element type.
        v3_node* n = make(kind);
        if (!n)
            return nullptr;
        n->u.pair.left = left;
        n->u.pair.right = right;
        return n;
    }
    // Stores the pointer and the length without copying. The characters, part of the input or of a
    // string literal, must outlive the tree and need no terminator after len.
    const v3_node* text(const char* s, std::size_t len) {
        v3_node* n = make(v3_kind::name);
        if (!n)
            return nullptr;
        n->u.name.text = s;
        n->u.name.length = len;
        return n;
    }
    const v3_node* text(const char* s) { return text(s, std::strlen(s)); }
    const v3_node* number_node(long value) {
        v3_node* n = make(v3_kind::number);
        if (!n)
            return nullptr;
        n->u.number = value;
        return n;
    }
    // Also refuses a null node, so callers can test a production and record its result in one
    // condition. The table has one slot per input character; when it is full the parse fails.
    bool add_sub(const v3_node* n) {
        if (!n || subs_used >= sub_capacity)
            return false;
        subs[subs_used++] = n;
        return true;
    }

    // <number> ::= [n] <decimal>; answers false on overflow or no digits.
    bool number(long& value) {
        // The sign is consumed even if no digit follows, and value is written only on success, so
        // callers must not read it after a false.
        bool negative = eat('n');
        if (!is_digit(peek()))
            return false;
        long v = 0;
        while (is_digit(peek())) {
            int d = *cursor++ - '0';
            // Tests before multiplying, since signed overflow is undefined. With a 64-bit long and
            // v = 922337203685477580, the digit 7 still fits and gives LONG_MAX, while for 8 the
            // bound drops to 922337203685477579 and the number is refused.
            if (v > (LONG_MAX - d) / 10)
                return false;
            v = v * 10 + d;
        }
        value = negative ? -v : v;
        return true;
    }
    // <seq-id> in base 36, digits then upper-case letters.
    bool seq_id(long& value) {
        long v = 0;
        bool any = false;
        for (;;) {
            char c = peek();
            int d;
            if (is_digit(c))
                d = c - '0';
            else if (is_upper(c))
                d = c - 'A' + 10;
            else
                break;
            // The same test before the multiplication as in number(), for base 36. "Z" reads as 35
            // and "10" as 36.
            if (v > (LONG_MAX - d) / 36)
                return false;
            v = v * 36 + d;
            ++cursor;
            any = true;
        }
        // With no digit at all value becomes 0 and the answer is false. After an overflow the
        // answer is false too, but value is left unwritten.
        value = v;
        return any;
    }

    const v3_node* mangled_name(bool top);
    const v3_node* encoding(bool top);
    const v3_node* special_name();
    bool call_offset(char kind);
    const v3_node* name(name_info& info);
    const v3_node* nested_name(name_info& info);
    const v3_node* local_name(name_info& info);
    const v3_node* unqualified_name(name_info* info);
    const v3_node* abi_tags(const v3_node* n);
    const v3_node* source_name();
    const v3_node* identifier(long length);
    const v3_node* operator_name(name_info* info);
    const v3_node* ctor_dtor_name();
    const v3_node* lambda_or_unnamed();
    bool discriminator();
    const v3_node* type();
    const v3_node* qualified_type(const v3_node* inner, bool r, bool v, bool k);
    const v3_node* function_type();
    const v3_node* bare_function_type(bool has_return, bool top);
    const v3_node* array_type();
    const v3_node* pointer_to_member();
    const v3_node* template_param();
    const v3_node* indexed(v3_kind kind);
    const v3_node* template_args();
    bool template_param_decl();
    const v3_node* template_arg();
    const v3_node* substitution(bool prefix);
    const v3_node* expression();
    const v3_node* expression_list(char terminator);
    const v3_node* expr_primary();
    const v3_node* unresolved_name();
    const v3_node* base_unresolved_name();
    const v3_node* function_param();
    const v3_node* d_type();
    const v3_node* wrap_this(const v3_node* fn, const this_qualifiers& q);
};

// Takes the raw result of a production: a null item gives false, so callers needn't test it first.
bool v3_list::append(v3_parser& p, v3_kind kind, const v3_node* item) {
    if (!item)
        return false;
    // The cast removes a const that only pair_opt's return type adds; the node itself lies in the
    // parser's writable array. It is needed because the next append writes this node's right link.
    v3_node* n = const_cast<v3_node*>(p.pair_opt(kind, item, nullptr));
    if (!n)
        return false;
    if (last)
        last->u.pair.right = n;
    else
        first = n;
    last = n;
    return true;
}

namespace {

// Strips the qualifier and ABI-tag wrappers that do not change what a
// name ends in.
const v3_node* last_component(const v3_node* n) {
    // Follows the right side of a scope and the left side of a tag. A::f and a tagged f both lead
    // to f, while a template node is returned as it is. Null goes in and comes out unchanged.
    while (n) {
        switch (n->kind) {
        case v3_kind::qualified_name:
        case v3_kind::local_name: n = n->u.pair.right; break;
        case v3_kind::abi_tag: n = n->u.pair.left; break;
        default: return n;
        }
    }
    return n;
}

// A function's first parameter type is its return type when its name is a
// template other than a constructor, destructor or conversion operator.
bool has_return_type(const v3_node* n) {
    // In _Z1fIiEvT_ the name is f<int>, so 'v' is the return type and T_ the first parameter. In
    // _Z1fi the name is no template, and 'i' is already a parameter.
    n = last_component(n);
    if (!n || n->kind != v3_kind::template_)
        return false;
    // The second descent is needed because nested_name puts the arguments around the whole scoped
    // name: A::A<int> is a template node over A::A, and the constructor only shows on the right
    // side of that.
    const v3_node* t = last_component(n->u.pair.left);
    if (!t)
        return false;
    return t->kind != v3_kind::constructor && t->kind != v3_kind::destructor && t->kind != v3_kind::cast;
}

} // namespace

const v3_node* v3_parser::mangled_name(bool top) {
    v3_depth_guard g(depth);
    if (!g)
        return nullptr;
    // A top-level name needs the full "_Z" prefix; with top false a lone 'Z' does as well.
    if (!eat2('_', 'Z')) {
        if (top || !eat('Z'))
            return nullptr;
    }
    return encoding(top);
}

// Each qualifier becomes a node around the previous one, const innermost and the reference
// qualifier outermost. fn must not be null: pair_opt doesn't check its left operand, so a
// qualifier would hide the failure.
const v3_node* v3_parser::wrap_this(const v3_node* fn, const this_qualifiers& q) {
    if (q.is_const)
        fn = pair_opt(v3_kind::const_this, fn, nullptr);
    if (fn && q.is_volatile)
        fn = pair_opt(v3_kind::volatile_this, fn, nullptr);
    if (fn && q.is_restrict)
        fn = pair_opt(v3_kind::restrict_this, fn, nullptr);
    if (fn && q.ref)
        fn = pair_opt(q.ref == 1 ? v3_kind::reference_this : v3_kind::rvalue_reference_this, fn, nullptr);
    return fn;
}

const v3_node* v3_parser::encoding(bool top) {
    v3_depth_guard g(depth);
    if (!g)
        return nullptr;
    // No ordinary name begins with either letter, so one character decides between the two
    // grammars.
    char c = peek();
    if (c == 'G' || c == 'T')
        return special_name();
    name_info info;
    const v3_node* n = name(info);
    if (!n)
        return nullptr;
    // A name with nothing behind it is a variable or other entity without parameters. 'E' closes
    // an enclosing construct, and '.' starts a clone suffix, which v3_demangle_core reads.
    if (at_end() || peek() == 'E' || peek() == '.')
        return n;
    // Only the outermost name may stop early. A nested encoding has to read its parameters
    // whatever the options say, because its caller expects the cursor on what follows them.
    if (top && !(options & demangle_params)) {
        // The bare name: parameters are neither read nor printed.
        return n;
    }
    // The name decides how the next type is understood, so the tree of the name must be complete
    // before this call.
    const v3_node* fn = bare_function_type(has_return_type(n), top);
    if (!fn)
        return nullptr;
    fn = wrap_this(fn, info.quals);
    const v3_node* typed = pair(v3_kind::typed_name, n, fn);
    if (typed && eat('Q')) {
        // A trailing requires-clause.
        const v3_node* constraint = expression();
        return constraint ? pair(v3_kind::requires_clause, typed, constraint) : nullptr;
    }
    return typed;
}

// Checks the form of a thunk's offsets and moves past them; the values go nowhere. 'h' has one
// number, as in "16_" or "n16_" for a negative one, and 'v' has two, each closed by '_'. The
// caller has already consumed the letter.
bool v3_parser::call_offset(char kind) {
    long value;
    if (kind == 'h')
        return number(value) && eat('_');
    if (kind == 'v')
        return number(value) && eat('_') && number(value) && eat('_');
    return false;
}

const v3_node* v3_parser::special_name() {
    // Letters followed by a plain type only set kind and share the type() call behind the switch.
    // The other letters have operands of their own and return from inside their case.
    if (eat('T')) {
        char c = next();
        v3_kind kind;
        switch (c) {
        case 'V': kind = v3_kind::vtable; break;
        case 'T': kind = v3_kind::vtt; break;
        case 'I': kind = v3_kind::typeinfo; break;
        case 'S': kind = v3_kind::typeinfo_name; break;
        case 'F': kind = v3_kind::typeinfo_fn; break;
        case 'J': kind = v3_kind::java_class; break;
        case 'h':
            if (!call_offset('h'))
                return nullptr;
            {
                const v3_node* e = encoding(false);
                return e ? pair(v3_kind::thunk, e, nullptr) : nullptr;
            }
        case 'v':
            if (!call_offset('v'))
                return nullptr;
            {
                const v3_node* e = encoding(false);
                return e ? pair(v3_kind::virtual_thunk, e, nullptr) : nullptr;
            }
        // A covariant thunk has two offsets, one for the object and one for the result, and each
        // brings its own 'h' or 'v'.
        case 'c': {
            char k1 = next();
            if (!call_offset(k1))
                return nullptr;
            char k2 = next();
            if (!call_offset(k2))
                return nullptr;
            const v3_node* e = encoding(false);
            return e ? pair(v3_kind::covariant_thunk, e, nullptr) : nullptr;
        }
        // _ZTC1D0_1B gives the pair D and B. The offset 0 between them is checked and dropped. The
        // types are read in separate steps, as the order of their substitution entries has to
        // follow the input.
        case 'C': {
            const v3_node* derived = type();
            long offset;
            if (!derived || !number(offset) || !eat('_'))
                return nullptr;
            const v3_node* base = type();
            return pair(v3_kind::construction_vtable, derived, base);
        }
        case 'H': {
            name_info info;
            const v3_node* n = name(info);
            return n ? pair(v3_kind::tls_init, n, nullptr) : nullptr;
        }
        case 'A': {
            const v3_node* a = template_arg();
            return a ? pair(v3_kind::template_param_object, a, nullptr) : nullptr;
        }
        case 'W': {
            name_info info;
            const v3_node* n = name(info);
            return n ? pair(v3_kind::tls_wrapper, n, nullptr) : nullptr;
        }
        default: return nullptr;
        }
        const v3_node* t = type();
        return t ? pair(kind, t, nullptr) : nullptr;
    }
    if (eat('G')) {
        char c = next();
        switch (c) {
        case 'V': {
            name_info info;
            const v3_node* n = name(info);
            return n ? pair(v3_kind::guard, n, nullptr) : nullptr;
        }
        case 'R': {
            name_info info;
            const v3_node* n = name(info);
            if (!n)
                return nullptr;
            // An optional sequence number of the temporary, then '_'.
            long seq;
            // The number is read for its length only: "_" and "0_" lead to the same node.
            if (peek() != '_' && !seq_id(seq))
                return nullptr;
            eat('_');
            return pair(v3_kind::reference_temporary, n, nullptr);
        }
        case 'A': {
            const v3_node* e = encoding(false);
            return e ? pair(v3_kind::hidden_alias, e, nullptr) : nullptr;
        }
        case 'T': {
            char k = next();
            if (k != 't' && k != 'n')
                return nullptr;
            const v3_node* e = encoding(false);
            return e ? pair(k == 't' ? v3_kind::transaction_clone : v3_kind::non_transaction_clone, e, nullptr)
                     : nullptr;
        }
        case 'r': {
            long len;
            // The order of the tests matters: once '_' is consumed the cursor stands on the first
            // character of the resource name, so the last test compares len with exactly the
            // characters that remain.
            if (!number(len) || len <= 0 || !eat('_') || len > end - cursor)
                return nullptr;
            const v3_node* t = text(cursor, static_cast<std::size_t>(len));
            cursor += len;
            return t ? pair(v3_kind::java_resource, t, nullptr) : nullptr;
        }
        default: return nullptr;
        }
    }
    return nullptr;
}

const v3_node* v3_parser::name(name_info& info) {
    v3_depth_guard g(depth);
    if (!g)
        return nullptr;
    // 'N' and 'Z' open names that carry their own closing 'E'. What is left is an unscoped name,
    // one in std, or a substitution.
    char c = peek();
    if (c == 'N')
        return nested_name(info);
    if (c == 'Z')
        return local_name(info);
    const v3_node* n;
    if (c == 'S') {
        if (peek(1) == 't') {
            cursor += 2;
            const v3_node* u = unqualified_name(&info);
            n = pair(v3_kind::qualified_name, text("std", 3), u);
            if (!n)
                return nullptr;
        } else {
            n = substitution(false);
            if (!n)
                return nullptr;
            // Without arguments the substitution is the whole name. With them it gets no new entry
            // as the template's name, unlike an unscoped name below, because it is either in the
            // table already or a standard abbreviation.
            if (peek() != 'I')
                return n;
            const v3_node* args = template_args();
            info.is_template = true;
            return pair(v3_kind::template_, n, args);
        }
    } else {
        n = unqualified_name(&info);
        if (!n)
            return nullptr;
    }
    if (peek() == 'I') {
        // An unscoped template name is a candidate before its arguments.
        if (!add_sub(n))
            return nullptr;
        const v3_node* args = template_args();
        info.is_template = true;
        n = pair(v3_kind::template_, n, args);
    }
    return n;
}

const v3_node* v3_parser::nested_name(name_info& info) {
    if (!eat('N'))
        return nullptr;
    // The three letters are accepted in this order only, each at most once; a letter out of order
    // is left for the loop below, which doesn't know it as a qualifier.
    info.quals.is_restrict = eat('r');
    info.quals.is_volatile = eat('V');
    info.quals.is_const = eat('K');
    if (eat('R'))
        info.quals.ref = 1;
    else if (eat('O'))
        info.quals.ref = 2;
    // The scope read so far. Each component is joined on its right, so A::B::f grows as A, then
    // (A::B), then ((A::B)::f).
    const v3_node* prefix = nullptr;
    for (;;) {
        char c = peek();
        if (c == 'E') {
            ++cursor;
            // For "NE" prefix is still null, so an empty nested name fails.
            return prefix;
        }
        if (c == '\0')
            return nullptr;
        if (c == 'M') {
            // The scope of a closure in a data member's initializer.
            if (!prefix)
                return nullptr;
            ++cursor;
            continue;
        }
        const v3_node* comp;
        // Set for substitutions, which must not be entered a second time. This also keeps a
        // leading "St" out of the table, since std itself gets no number.
        bool from_sub = false;
        // Cleared for each component, so after the loop the flag speaks of the last one only.
        info.is_template = false;
        if (c == 'S') {
            // A substitution, a template parameter or a decltype can only begin a nested name.
            // Later components have to be unqualified names or argument lists.
            if (prefix)
                return nullptr;
            // Passing true tells substitution() that a constructor or destructor may follow, for
            // which the abbreviation is spelled out.
            comp = substitution(true);
            from_sub = true;
        } else if (c == 'I') {
            if (!prefix)
                return nullptr;
            const v3_node* args = template_args();
            prefix = pair(v3_kind::template_, prefix, args);
            if (!prefix)
                return nullptr;
            info.is_template = true;
            // The complete name, recognised by the closing 'E', isn't entered here: type() enters
            // it if it serves as a type, and a function name gets no entry. For _ZN1A1B1fEv the
            // table holds A and A::B but not A::B::f.
            if (peek() != 'E' && !add_sub(prefix))
                return nullptr;
            continue;
        } else if (c == 'T') {
            if (prefix)
                return nullptr;
            comp = template_param();
        } else if (c == 'D' && (peek(1) == 'T' || peek(1) == 't')) {
            if (prefix)
                return nullptr;
            comp = d_type();
        } else {
            comp = unqualified_name(&info);
        }
        if (!comp)
            return nullptr;
        prefix = prefix ? pair(v3_kind::qualified_name, prefix, comp) : comp;
        if (!prefix)
            return nullptr;
        if (!from_sub && peek() != 'E' && !add_sub(prefix))
            return nullptr;
    }
}

// Tells apart entities of the same name in one function. None at all is fine, "_3" has a single
// digit and "__12_" a longer number. The value is dropped, so such entities look alike in the
// tree.
bool v3_parser::discriminator() {
    if (peek() != '_')
        return true;
    ++cursor;
    if (eat('_')) {
        long value;
        return number(value) && value >= 0 && eat('_');
    }
    if (!is_digit(peek()))
        return false;
    ++cursor;
    return true;
}

const v3_node* v3_parser::local_name(name_info& info) {
    if (!eat('Z'))
        return nullptr;
    // The enclosing function is read in full, parameters included, since its 'E' comes only behind
    // them.
    const v3_node* function = encoding(false);
    if (!function || !eat('E'))
        return nullptr;
    if (eat('s')) {
        if (!discriminator())
            return nullptr;
        return pair(v3_kind::local_name, function, text("string literal"));
    }
    if (eat('d')) {
        // Starting at -1 makes the missing number the first: "d_" is stored as 0 and "d0_" as 1.
        // The same scheme is used for unnamed types and lambdas.
        long num = -1;
        if (peek() != '_' && (!number(num) || num < 0))
            return nullptr;
        if (!eat('_'))
            return nullptr;
        const v3_node* entity = name(info);
        if (!entity)
            return nullptr;
        v3_node* d = make(v3_kind::default_arg);
        if (!d)
            return nullptr;
        // A default argument shares the lambda member of the union, with params holding the entity
        // and not a parameter list. Code that reads the node must go by its kind.
        d->u.lambda.params = entity;
        d->u.lambda.number = num + 1;
        return pair(v3_kind::local_name, function, d);
    }
    const v3_node* entity = name(info);
    if (!entity)
        return nullptr;
    const v3_node* last = last_component(entity);
    // Lambdas and unnamed types carry their own number, so no discriminator is read behind them.
    if (last && last->kind != v3_kind::lambda && last->kind != v3_kind::unnamed_type && !discriminator())
        return nullptr;
    return pair(v3_kind::local_name, function, entity);
}

const v3_node* v3_parser::identifier(long length) {
    // The length comes from the input, so it is compared with what remains before the cursor moves
    // or a character is read.
    if (length <= 0 || length > end - cursor)
        return nullptr;
    const char* s = cursor;
    cursor += length;
    if ((options & demangle_java) && peek() == '$')
        ++cursor;
    // "_GLOBAL_" and a joiner and 'N': the anonymous namespace.
    if (length >= 10 && std::memcmp(s, "_GLOBAL_", 8) == 0 && (s[8] == '.' || s[8] == '_' || s[8] == '$') &&
        s[9] == 'N')
        return text("(anonymous namespace)");
    return text(s, static_cast<std::size_t>(length));
}

const v3_node* v3_parser::source_name() {
    long length;
    if (!number(length) || length <= 0)
        return nullptr;
    const v3_node* n = identifier(length);
    // Each source name replaces the previous one. Where a name must not take this role, as with
    // tags and template arguments, the caller saves last_name and puts it back.
    if (n)
        last_name = n;
    return n;
}

const v3_node* v3_parser::abi_tags(const v3_node* n) {
    while (n && peek() == 'B') {
        ++cursor;
        // A tag is spelled like a name but names no class. In N1AB5cxx11C1Ev the constructor must
        // be called A and not cxx11, so the value from before the tag is restored.
        const v3_node* saved = last_name;
        const v3_node* tag = source_name();
        last_name = saved;
        // A failed tag makes n null, which ends the loop and is returned as the failure.
        n = pair(v3_kind::abi_tag, n, tag);
    }
    return n;
}

const v3_node* v3_parser::unqualified_name(name_info* info) {
    v3_depth_guard g(depth);
    if (!g)
        return nullptr;
    // The first character picks the form; only 'D' needs a second one, as "DC" is a structured
    // binding and other D codes here are destructors. Tags may follow any of the forms, so they
    // are handled once at the end.
    char c = peek();
    const v3_node* n = nullptr;
    if (is_digit(c)) {
        n = source_name();
    } else if (is_lower(c)) {
        n = operator_name(info);
    } else if (c == 'C' || (c == 'D' && peek(1) != 'C')) {
        n = ctor_dtor_name();
    } else if (c == 'D' && peek(1) == 'C') {
        // Structured binding: DC <source-name>+ E.
        cursor += 2;
        v3_list list;
        // The body runs before 'E' is looked for, so a binding without names fails.
        do {
            const v3_node* s = source_name();
            if (!list.append(*this, v3_kind::arglist, s))
                return nullptr;
        } while (!eat('E'));
        n = pair(v3_kind::structured_binding, list.first, nullptr);
    } else if (c == 'U') {
        n = lambda_or_unnamed();
    } else if (c == 'L') {
        ++cursor;
        n = source_name();
        if (!n || !discriminator())
            return nullptr;
    } else {
        return nullptr;
    }
    return abi_tags(n);
}

const v3_node* v3_parser::operator_name(name_info* info) {
    // Three forms are handled ahead of the operator table because a digit, a type or a name
    // follows their code: vendor operators, conversions and literal operators.
    char c1 = peek(), c2 = peek(1);
    if (c1 == 'v' && is_digit(c2)) {
        cursor += 2;
        const v3_node* s = source_name();
        if (!s)
            return nullptr;
        v3_node* n = make(v3_kind::extended_operator);
        if (!n)
            return nullptr;
        // The digit behind 'v' is the operand count, so c2 - '0' gives 0 to 9.
        n->u.ext_op.args = c2 - '0';
        n->u.ext_op.name = s;
        return n;
    }
    if (c1 == 'c' && c2 == 'v') {
        cursor += 2;
        const v3_node* t = type();
        (void)info;
        // The cast kind is more than a label: has_return_type looks for it, because a templated
        // conversion operator encodes no separate return type.
        return t ? pair(v3_kind::cast, t, nullptr) : nullptr;
    }
    if (c1 == 'l' && c2 == 'i') {
        cursor += 2;
        const v3_node* s = source_name();
        return s ? pair(v3_kind::compound_name, text("operator\"\" "), s) : nullptr;
    }
    const v3_operator_row* row = v3_find_operator(c1, c2);
    if (!row)
        return nullptr;
    cursor += 2;
    v3_node* n = make(v3_kind::operator_);
    if (!n)
        return nullptr;
    n->u.op = row;
    return n;
}

const v3_node* v3_parser::ctor_dtor_name() {
    // Taken before anything else is read: the type behind "CI" may contain source names that
    // overwrite last_name. Without any earlier name, as in _ZC1v, the parse fails.
    const v3_node* last = last_name;
    if (!last)
        return nullptr;
    if (eat('C')) {
        bool inheriting = eat('I');
        char k = peek();
        if (k < '1' || k > '5')
            return nullptr;
        ++cursor;
        // The base class of an inherited constructor is parsed and left out of the tree. Its
        // substitution entries remain and count for later references.
        if (inheriting && !type())
            return nullptr;
        v3_node* n = make(v3_kind::constructor);
        if (!n)
            return nullptr;
        n->u.xtor.kind = k - '0';
        n->u.xtor.name = last;
        return n;
    }
    if (eat('D')) {
        char k = peek();
        // Accepted are 0, 1, 2, 4 and 5. The digit is stored as it stands, and xtor_kind later
        // maps it to the public numbering.
        if (k < '0' || k > '5' || k == '3')
            return nullptr;
        ++cursor;
        v3_node* n = make(v3_kind::destructor);
        if (!n)
            return nullptr;
        n->u.xtor.kind = k - '0';
        n->u.xtor.name = last;
        return n;
    }
    return nullptr;
}

const v3_node* v3_parser::lambda_or_unnamed() {
    if (eat2('U', 't')) {
        long num = -1;
        if (peek() != '_' && (!number(num) || num < 0))
            return nullptr;
        if (!eat('_'))
            return nullptr;
        v3_node* n = make(v3_kind::unnamed_type);
        if (!n)
            return nullptr;
        // "Ut_" is stored as 0, "Ut0_" as 1.
        n->u.number = num + 1;
        // Like a lambda, an unnamed type is a candidate only as part of
        // the prefix or type that holds it.
        return n;
    }
    if (eat2('U', 'l')) {
        // Template parameter declarations of a generic lambda come first.
        while (peek() == 'T' &&
               (peek(1) == 'y' || peek(1) == 'n' || peek(1) == 't' || peek(1) == 'p' || peek(1) == 'k'))
            if (!template_param_decl())
                return nullptr;
        const v3_node* params = bare_function_type(false, false);
        if (!params || !eat('E'))
            return nullptr;
        long num = -1;
        if (peek() != '_' && (!number(num) || num < 0))
            return nullptr;
        if (!eat('_'))
            return nullptr;
        v3_node* n = make(v3_kind::lambda);
        if (!n)
            return nullptr;
        // bare_function_type wraps the parameters in a function type node; only the list is kept.
        // It is null for "v", a lambda without parameters, so the failure test above has to look
        // at the wrapper.
        n->u.lambda.params = params->u.pair.right;
        n->u.lambda.number = num + 1;
        // The closure is a candidate only as the prefix or type that holds
        // it, as the compilers number their back-references.
        return n;
    }
    return nullptr;
}

// Wraps a type in its qualifiers, const innermost and restrict outermost. All of them arrive
// together, so the intermediate steps get no substitution entries.
const v3_node* v3_parser::qualified_type(const v3_node* inner, bool r, bool v, bool k) {
    if (!inner)
        return nullptr;
    if (inner->kind == v3_kind::function_type || inner->kind == v3_kind::exception_spec ||
        inner->kind == v3_kind::transaction_safe || inner->kind == v3_kind::reference_this ||
        inner->kind == v3_kind::rvalue_reference_this) {
        // Qualifiers of a function type are those of the member function.
        this_qualifiers q;
        q.is_const = k;
        q.is_volatile = v;
        q.is_restrict = r;
        return wrap_this(inner, q);
    }
    if (k)
        inner = pair(v3_kind::const_, inner, nullptr);
    if (inner && v)
        inner = pair(v3_kind::volatile_, inner, nullptr);
    if (inner && r)
        inner = pair(v3_kind::restrict_, inner, nullptr);
    return inner;
}

const v3_node* v3_parser::type() {
    v3_depth_guard g(depth);
    if (!g)
        return nullptr;
    char c = peek();
    // Builtin types return here without an entry in the substitution table. 'r' and 'u' are lower
    // case too but open longer forms, so they are left to the switch.
    if (is_lower(c) && c != 'r' && c != 'u') {
        // The letter is the row: 'i' - 'a' = 8 is int. Inserting a row among the first 26 would
        // shift each letter behind it. Rows with a null name are letters that stand for no type.
        const v3_builtin_row* row = &v3_builtin_rows[c - 'a'];
        if (!row->name)
            return nullptr;
        ++cursor;
        v3_node* n = make(v3_kind::builtin);
        if (!n)
            return nullptr;
        n->u.builtin = row;
        return n;
    }
    const v3_node* t = nullptr;
    switch (c) {
    case 'r':
    case 'V':
    case 'K': {
        // The qualifiers are read as one group and yield a single entry: "VKi" adds one type and
        // not first a const int and then its volatile form.
        bool r = eat('r'), v = eat('V'), k = eat('K');
        const v3_node* inner = type();
        t = qualified_type(inner, r, v, k);
        break;
    }
    case 'u': {
        ++cursor;
        t = source_name();
        if (t && peek() == 'I') {
            // As in name(), the bare name takes its number before the arguments take theirs.
            if (!add_sub(t))
                return nullptr;
            t = pair(v3_kind::template_, t, template_args());
        }
        if (t)
            t = pair(v3_kind::vendor_type, t, nullptr);
        break;
    }
    case 'P':
        ++cursor;
        // The pointee enters itself in the table during the inner call, so it always has the lower
        // number: PKi makes const int number 0 and the pointer number 1.
        t = pair(v3_kind::pointer, type(), nullptr);
        break;
    case 'R':
        ++cursor;
        t = pair(v3_kind::reference, type(), nullptr);
        break;
    case 'O':
        ++cursor;
        t = pair(v3_kind::rvalue_reference, type(), nullptr);
        break;
    case 'C':
        ++cursor;
        t = pair(v3_kind::complex, type(), nullptr);
        break;
    case 'G':
        ++cursor;
        t = pair(v3_kind::imaginary, type(), nullptr);
        break;
    case 'F': t = function_type(); break;
    case 'A': t = array_type(); break;
    case 'M': t = pointer_to_member(); break;
    case 'U': {
        ++cursor;
        const v3_node* qual = source_name();
        if (qual && peek() == 'I')
            qual = pair(v3_kind::template_, qual, template_args());
        const v3_node* inner = type();
        // The operands are swapped against the input: the qualifier is read first, but the type
        // goes left and the qualifier right.
        t = pair(v3_kind::vendor_qualifier, inner, qual);
        break;
    }
    case 'T': {
        t = template_param();
        if (t && peek() == 'I') {
            // In a template template parameter with arguments both T_ and the combination get an
            // entry, the second one at the end of this function.
            if (!add_sub(t))
                return nullptr;
            t = pair(v3_kind::template_, t, template_args());
        }
        break;
    }
    case 'S': {
        // "St" begins a name in std and not a complete substitution, so name() reads it. Its
        // result is a new type and falls through to the common entry at the end.
        char n1 = peek(1);
        if (n1 == 't') {
            name_info info;
            t = name(info);
            break;
        }
        t = substitution(false);
        if (!t)
            return nullptr;
        if (peek() != 'I')
            return t; // a back-reference or an abbreviation alone is no new candidate
        // The template is old but its combination with these arguments is new, so it leaves the
        // switch and gets an entry.
        t = pair(v3_kind::template_, t, template_args());
        break;
    }
    case 'D': {
        // The second letter separates three groups: composite forms that get an entry, function
        // types with an exception or transaction prefix, and the rest.
        char n1 = peek(1);
        if (n1 == 'p' || n1 == 'T' || n1 == 't' || n1 == 'v') {
            t = d_type();
            break;
        }
        if (n1 == 'o' || n1 == 'O' || n1 == 'w' || n1 == 'x') {
            t = function_type();
            break;
        }
        return d_type(); // builtin-like D forms are no candidates
    }
    case 'N':
    case 'Z': {
        name_info info;
        t = name(info);
        break;
    }
    default:
        if (is_digit(c)) {
            name_info info;
            t = name(info);
            break;
        }
        return nullptr;
    }
    // Entered only after the whole type is read, so its parts come before it in the table. Paths
    // that must not add an entry have returned earlier.
    if (!t || !add_sub(t))
        return nullptr;
    return t;
}

// The D forms of a type: builtins of later compilers, fixed-point types,
// decltype, pack expansions and vectors.
const v3_node* v3_parser::d_type() {
    if (!eat('D'))
        return nullptr;
    char c = next();
    // The argument is a row index in v3_builtin_rows, beyond the 26 letters. These rows can't be
    // reordered without changing the numbers in the switch below.
    auto builtin = [&](int row) -> const v3_node* {
        v3_node* n = make(v3_kind::builtin);
        if (!n)
            return nullptr;
        n->u.builtin = &v3_builtin_rows[row];
        return n;
    };
    switch (c) {
    case 'd': return builtin(27);
    case 'e': return builtin(28);
    case 'f': return builtin(26);
    case 'h': return builtin(29);
    case 'i': return builtin(31);
    case 's': return builtin(30);
    case 'n': return builtin(32);
    case 'a': return builtin(33);
    case 'c': return builtin(34);
    case 'u': return builtin(35);
    case 'T':
    case 't': {
        const v3_node* e = expression();
        if (!e || !eat('E'))
            return nullptr;
        return pair(v3_kind::decltype_, e, nullptr);
    }
    case 'p': return pair(v3_kind::pack_expansion, type(), nullptr);
    case 'v': {
        // Dv4_f has the literal dimension "4", kept as the input's own digits; number() is called
        // only to check them and move the cursor. A '_' in place of the digits announces an
        // expression.
        const v3_node* dim;
        if (eat('_')) {
            dim = expression();
        } else {
            long n;
            const char* s = cursor;
            if (!number(n) || n < 0)
                return nullptr;
            dim = text(s, static_cast<std::size_t>(cursor - s));
        }
        if (!dim || !eat('_'))
            return nullptr;
        return pair(v3_kind::vector_type, dim, type());
    }
    case 'B':
    case 'U': {
        // _BitInt(N): DB <number> _ or DB <expression> _ (DU unsigned).
        const v3_node* width;
        if (is_digit(peek())) {
            const char* s = cursor;
            long n;
            if (!number(n))
                return nullptr;
            width = text(s, static_cast<std::size_t>(cursor - s));
        } else {
            width = expression();
        }
        if (!width || !eat('_'))
            return nullptr;
        v3_node* n = make(v3_kind::bit_int);
        if (!n)
            return nullptr;
        n->u.pair.left = width;
        // The right operand is a flag, not a second width: non-null means unsigned. The width node
        // serves as the value because it is at hand and known not to be null.
        n->u.pair.right = c == 'U' ? width : nullptr;
        return n;
    }
    case 'F': {
        // _FloatN (digits then '_' or 'x'), std::bfloat16_t (16b), or
        // the fixed-point types: [digits] type digits [s].
        const char* mark = cursor;
        long bits;
        if (is_digit(peek()) && number(bits) && (peek() == '_' || peek() == 'x' || peek() == 'b')) {
            char k = next();
            if (k == 'b') {
                if (bits != 16)
                    return nullptr;
                return builtin(36);
            }
            // The count includes the suffix just consumed. "32x" has length 3 and gives _Float32x;
            // for "32_" the last character is cut off, which gives _Float32.
            std::size_t len = static_cast<std::size_t>(cursor - mark);
            // "_Float" digits ["x"], spelled from the input's own digits.
            const v3_node* digits = text(mark, k == 'x' ? len : len - 1);
            return pair(v3_kind::compound_name, text("_Float"), digits);
        }
        cursor = mark;
        v3_node* n = make(v3_kind::fixed_type);
        if (!n)
            return nullptr;
        long ignored;
        // Only the presence of the first number is kept, as 0 or 1. The numbers themselves are
        // checked and dropped.
        n->u.fixed.accum = is_digit(peek());
        if (n->u.fixed.accum && !number(ignored))
            return nullptr;
        n->u.fixed.length = type();
        if (!n->u.fixed.length || !number(ignored))
            return nullptr;
        n->u.fixed.saturating = eat('s');
        return n;
    }
    default: return nullptr;
    }
}

const v3_node* v3_parser::function_type() {
    // [exception spec] [Dx] F [Y] <bare-function-type> [<ref-qualifier>] E
    const v3_node* spec = nullptr;
    int spec_kind = 0; // 1 noexcept, 2 noexcept(expr), 3 throw(types)
    // The exception specification stands in front of the 'F' but is wrapped around the finished
    // type, so it is held in spec and spec_kind until the end.
    if (eat2('D', 'o')) {
        spec_kind = 1;
    } else if (eat2('D', 'O')) {
        spec_kind = 2;
        spec = expression();
        if (!spec || !eat('E'))
            return nullptr;
    } else if (eat2('D', 'w')) {
        spec_kind = 3;
        // The parameter reader is reused for the list of thrown types: it stops at 'E' and accepts
        // an empty list when no return type is asked for. The null test has to come before the
        // list is taken out, as an empty list is null as well.
        spec = bare_function_type(false, false);
        if (!spec || !eat('E'))
            return nullptr;
        spec = spec->u.pair.right; // the type list, none for throw()
    }
    bool safe = eat2('D', 'x');
    if (!eat('F'))
        return nullptr;
    // The mark for extern "C" linkage is accepted and leaves nothing in the tree.
    eat('Y');
    // A function type always encodes its return type, unlike a function name: "FivE" is int() and
    // not a function taking an int.
    const v3_node* fn = bare_function_type(true, false);
    if (!fn)
        return nullptr;
    this_qualifiers q;
    if (eat('R'))
        q.ref = 1;
    else if (eat('O'))
        q.ref = 2;
    if (!eat('E'))
        return nullptr;
    // Nesting from the inside out is reference qualifier, transaction_safe, exception
    // specification. qualified_type checks for several of these outer kinds when it decides
    // whether qualifiers belong to the member function.
    fn = wrap_this(fn, q);
    if (fn && safe)
        fn = pair(v3_kind::transaction_safe, fn, nullptr);
    if (fn && spec_kind == 1)
        fn = pair(v3_kind::exception_spec, fn, nullptr);
    else if (fn && spec_kind == 2)
        fn = pair(v3_kind::exception_spec, fn, spec);
    else if (fn && spec_kind == 3)
        fn = pair(v3_kind::throw_spec, fn, spec);
    return fn;
}

// Reads an optional return type and then types until something that can't start one. The result is
// never null for an empty list, only for a failure: callers find the parameters in its right
// operand, where null means none.
const v3_node* v3_parser::bare_function_type(bool has_return, bool top) {
    v3_depth_guard g(depth);
    if (!g)
        return nullptr;
    const v3_node* ret = nullptr;
    if (has_return) {
        ret = type();
        if (!ret)
            return nullptr;
    }
    v3_list list;
    std::size_t count = 0;
    for (;;) {
        char c = peek();
        // These characters end the list but aren't consumed: the caller needs 'E', the entry
        // function '.', and encoding 'Q'.
        if (c == '\0' || c == 'E' || c == '.' || c == 'Q')
            break;
        // A ref-qualifier ends the parameters of a function type.
        if (!top && (c == 'R' || c == 'O') && peek(1) == 'E')
            break;
        const v3_node* t = type();
        if (!t)
            return nullptr;
        if (!list.append(*this, v3_kind::arglist, t))
            return nullptr;
        ++count;
    }
    if (count == 0 && has_return)
        return nullptr; // the parameter list may not be empty
    // A single void parameter means no parameters.
    if (count == 1 && list.first->u.pair.left->kind == v3_kind::builtin &&
        list.first->u.pair.left->u.builtin->print_class == 9)
        list.first = nullptr;
    return pair_opt(v3_kind::function_type, ret, list.first);
}

const v3_node* v3_parser::array_type() {
    if (!eat('A'))
        return nullptr;
    const v3_node* dim = nullptr;
    if (peek() == '_') {
        // No dimension, as in "A_i" for int[]; the null goes into the node as the absent left
        // operand.
        dim = nullptr;
    } else if (is_digit(peek())) {
        // The digits are taken as text without conversion, so a dimension too large for a long is
        // still shown as written.
        const char* s = cursor;
        while (is_digit(peek()))
            ++cursor;
        dim = text(s, static_cast<std::size_t>(cursor - s));
        if (!dim)
            return nullptr;
    } else {
        dim = expression();
        if (!dim)
            return nullptr;
    }
    if (!eat('_'))
        return nullptr;
    const v3_node* element = type();
    if (!element)
        return nullptr;
    return pair_opt(v3_kind::array_type, dim, element);
}

const v3_node* v3_parser::pointer_to_member() {
    if (!eat('M'))
        return nullptr;
    // Class first, then member, in two statements on purpose of order: as two arguments of one
    // call the reads could happen in either sequence, and the operands and table entries might be
    // exchanged.
    const v3_node* cls = type();
    const v3_node* member = type();
    return pair(v3_kind::pointer_to_member, cls, member);
}

// The index of a template or function parameter: '_' for the first,
// <number> '_' for number + 2nd.
const v3_node* v3_parser::indexed(v3_kind kind) {
    // "T_" gives 0, "T0_" gives 1 and "T1_" gives 2. LONG_MAX is refused before the increment,
    // which would overflow.
    long index = 0;
    if (!eat('_')) {
        if (!number(index) || index < 0 || index == LONG_MAX || !eat('_'))
            return nullptr;
        ++index;
    }
    v3_node* n = make(kind);
    if (!n)
        return nullptr;
    n->u.number = index;
    return n;
}

const v3_node* v3_parser::template_param() {
    if (!eat('T'))
        return nullptr;
    if (eat('L')) {
        // A parameter of an enclosing level: TL <level> _ then the index.
        long level;
        if (!number(level) || level < 0 || !eat('_'))
            return nullptr;
    }
    return indexed(v3_kind::template_param);
}

// <template-param-decl> ::= Ty | Tn <type> | Tt <template-param-decl>* E | Tp <template-param-decl>
bool v3_parser::template_param_decl() {
    v3_depth_guard g(depth);
    if (!g || !eat('T'))
        return false;
    char k = next();
    switch (k) {
    case 'y': return true;
    // The type is dropped, but the entries it made in the substitution table stay and are counted
    // by later references.
    case 'n': return type() != nullptr;
    case 't':
        // Declarations nest here, each one level deeper under the depth guard. The end of the
        // input stops the loop if the 'E' is missing.
        while (!eat('E'))
            if (at_end() || !template_param_decl())
                return false;
        return true;
    case 'p': return template_param_decl();
    case 'k': {
        // A constrained type parameter: Tk <concept name> [<template-args>].
        name_info info;
        return name(info) != nullptr;
    }
    default: return false;
    }
}

const v3_node* v3_parser::template_args() {
    v3_depth_guard g(depth);
    if (!g)
        return nullptr;
    if (!eat('I') && !eat('J'))
        return nullptr;
    // Arguments must not rename a constructor that follows them.
    const v3_node* held = last_name;
    v3_list list;
    while (!eat('E')) {
        if (eat('Q')) {
            // The constraints of the template's parameters: read, not printed.
            if (!expression() || !eat('E'))
                return nullptr;
            // The 'E' behind the constraints closes the argument list too, so the loop ends
            // without looking for another.
            break;
        }
        const v3_node* a = template_arg();
        if (!a)
            return nullptr;
        if (!list.append(*this, v3_kind::template_arglist, a))
            return nullptr;
    }
    last_name = held;
    // An empty list is a node without operands, so that null can keep its meaning of failure.
    // template_arg recognises it by the null left operand.
    if (!list.first)
        return pair_opt(v3_kind::template_arglist, nullptr, nullptr);
    return list.first;
}

const v3_node* v3_parser::template_arg() {
    v3_depth_guard g(depth);
    if (!g)
        return nullptr;
    char c = peek();
    // The first letter selects the form. Since 'T' also starts a template parameter used as a
    // type, the declaration test looks at the second letter as well and leaves "T_" to type().
    if (c == 'X') {
        ++cursor;
        const v3_node* e = expression();
        if (!e || !eat('E'))
            return nullptr;
        return e;
    }
    if (c == 'L')
        return expr_primary();
    if (c == 'T' && (peek(1) == 'y' || peek(1) == 'n' || peek(1) == 't' || peek(1) == 'p' || peek(1) == 'k')) {
        // The declaration of the parameter the argument is for: read and
        // not printed.
        if (!template_param_decl())
            return nullptr;
        return template_arg();
    }
    if (c == 'I' || c == 'J') {
        const v3_node* list = template_args();
        // The two kinds of null must not mix: a failed list gives null, an empty one a pack node
        // with nothing in it.
        return list ? pair_opt(v3_kind::argument_pack, list->u.pair.left ? list : nullptr, nullptr) : nullptr;
    }
    return type();
}

// Resolves a numbered back-reference or a standard abbreviation. prefix says that the result opens
// a nested name. No entry is added here; callers decide whether what they build around the result
// is new.
const v3_node* v3_parser::substitution(bool prefix) {
    if (!eat('S'))
        return nullptr;
    char c = peek();
    if (c == '_' || is_digit(c) || is_upper(c)) {
        // "S_" is entry 0, "S0_" entry 1, "SZ_" entry 36 and "S10_" entry 37: the number read is
        // one less than the index.
        long id = 0;
        if (c != '_') {
            if (!seq_id(id) || id == LONG_MAX)
                return nullptr;
            ++id;
        }
        if (!eat('_'))
            return nullptr;
        // Only entries already made can be named, so a reference can't point ahead. subs_used and
        // not the capacity is the limit, since the slots behind it are uninitialised.
        if (id < 0 || static_cast<unsigned long>(id) >= subs_used)
            return nullptr;
        ++subs_referenced;
        // The node is shared and not copied, so the result is a graph in which one node may have
        // several parents. It must not be changed after it was entered.
        return subs[id];
    }
    for (const std_abbreviation& a : std_abbreviations) {
        if (a.code != c)
            continue;
        ++cursor;
        bool full = (options & demangle_verbose) != 0;
        // In NSsC1Ev the scope is written as the full std::basic_string<...>, to fit the
        // constructor name basic_string that the row supplies. Elsewhere the short std::string is
        // used unless verbose output is asked for.
        if (!full && prefix && (peek() == 'C' || peek() == 'D'))
            full = true;
        v3_node* n = make(v3_kind::standard_substitution);
        if (!n)
            return nullptr;
        const char* s = full ? a.full : a.simple;
        n->u.std_sub.text = s;
        n->u.std_sub.length = std::strlen(s);
        if (a.last) {
            last_name = text(a.last);
            if (!last_name)
                return nullptr;
        }
        return n;
    }
    return nullptr;
}

const v3_node* v3_parser::function_param() {
    // fp <cv> _ | fp <cv> <number> _ | fL <level> p <cv> [<number>] _ | fpT
    if (eat2('f', 'p')) {
        // "fpT" is complete in itself: no qualifiers and no index follow, so it returns at once.
        if (eat('T'))
            return text("this");
    } else if (eat2('f', 'L')) {
        long level;
        if (!number(level) || level < 0 || !eat('p'))
            return nullptr;
    } else {
        return nullptr;
    }
    // Qualifiers of the parameter are passed over. The index then works as for template
    // parameters: "fp_" is 0 and "fp0_" is 1.
    eat('r');
    eat('V');
    eat('K');
    return indexed(v3_kind::function_param);
}

// Reads expressions up to the terminator, which is consumed. It is 'E' for calls and initialisers
// and '_' for the placement part of new.
const v3_node* v3_parser::expression_list(char terminator) {
    v3_list list;
    while (!eat(terminator)) {
        if (at_end())
            return nullptr;
        const v3_node* e = expression();
        if (!e)
            return nullptr;
        if (!list.append(*this, v3_kind::arglist, e))
            return nullptr;
    }
    // An empty list is an arglist with no item.
    return list.first ? list.first : pair_opt(v3_kind::arglist, nullptr, nullptr);
}

const v3_node* v3_parser::expr_primary() {
    if (!eat('L'))
        return nullptr;
    // The function may be written "LZ" or "L_Z"; the underscore is skipped only with the 'Z'
    // behind it, and both go on below.
    if (peek() == '_' && peek(1) == 'Z') {
        ++cursor;
    }
    if (peek() == 'Z') {
        ++cursor;
        const v3_node* e = encoding(false);
        if (!e || !eat('E'))
            return nullptr;
        return e;
    }
    const v3_node* t = type();
    if (!t)
        return nullptr;
    // The sign becomes the node's kind and the rest stays text: "Lin5E" is literal_neg with type
    // int and value "5". The value isn't converted, so its size doesn't matter.
    bool negative = eat('n');
    const char* s = cursor;
    // The end has to be tested inside the loop: peek() keeps giving '\0' there, which never equals
    // 'E'.
    while (peek() != 'E') {
        if (at_end())
            return nullptr;
        ++cursor;
    }
    std::size_t len = static_cast<std::size_t>(cursor - s);
    ++cursor;
    // The text may be empty when 'E' directly follows the type; that is still a node of length 0
    // and no failure.
    const v3_node* value = text(s, len);
    return pair(negative ? v3_kind::literal_neg : v3_kind::literal, t, value);
}

const v3_node* v3_parser::base_unresolved_name() {
    if (eat2('o', 'n')) {
        // The arguments of an operator template are read here, not in operator_name, which stops
        // behind the operator.
        const v3_node* op = operator_name(nullptr);
        if (op && peek() == 'I')
            op = pair(v3_kind::template_, op, template_args());
        return op;
    }
    if (eat2('d', 'n')) {
        // A digit means a plain class name; anything else is read as a type, which also enters it
        // in the substitution table.
        const v3_node* t = is_digit(peek()) ? source_name() : type();
        if (!t)
            return nullptr;
        const v3_node* d = pair(v3_kind::compound_name, text("~"), t);
        return d;
    }
    const v3_node* n = source_name();
    if (n && peek() == 'I')
        n = pair(v3_kind::template_, n, template_args());
    return n;
}

const v3_node* v3_parser::unresolved_name() {
    // Read first but applied last, so that "::" stands before the whole name and not just before
    // its final part.
    bool global = eat2('g', 's');
    const v3_node* n;
    if (eat2('s', 'r')) {
        const v3_node* scope;
        if (eat('N')) {
            // srN <unresolved-type> <qualifier>+ E <base>
            scope = peek() == 'T' ? template_param()
                                  : (peek() == 'S' ? substitution(false) : (peek() == 'D' ? d_type() : source_name()));
            if (scope && peek() == 'I')
                scope = pair(v3_kind::template_, scope, template_args());
            // A failed part makes scope null, which ends the loop before another 'E' is looked
            // for; the test below then turns it into a failure. "srN1A1BE1f" gives A::B::f.
            while (scope && !eat('E')) {
                const v3_node* q = source_name();
                if (q && peek() == 'I')
                    q = pair(v3_kind::template_, q, template_args());
                scope = pair(v3_kind::qualified_name, scope, q);
            }
        } else if (is_digit(peek())) {
            // [gs] sr <qualifier>+ E <base>
            scope = nullptr;
            // The end of the input needs no test of its own: source_name fails there and the
            // function returns. "sr1AE1f" gives A::f.
            while (!eat('E')) {
                const v3_node* q = source_name();
                if (q && peek() == 'I')
                    q = pair(v3_kind::template_, q, template_args());
                if (!q)
                    return nullptr;
                scope = scope ? pair(v3_kind::qualified_name, scope, q) : q;
                if (!scope)
                    return nullptr;
            }
        } else {
            scope = peek() == 'T' ? template_param()
                                  : (peek() == 'S' ? substitution(false) : (peek() == 'D' ? d_type() : type()));
            if (scope && peek() == 'I')
                scope = pair(v3_kind::template_, scope, template_args());
        }
        if (!scope)
            return nullptr;
        // The scope is finished before this call, so the base name is read from the right
        // position. A failed base makes pair() return null.
        n = pair(v3_kind::qualified_name, scope, base_unresolved_name());
    } else {
        n = base_unresolved_name();
    }
    if (n && global)
        n = pair(v3_kind::compound_name, text("::"), n);
    return n;
}

const v3_node* v3_parser::expression() {
    v3_depth_guard g(depth);
    if (!g)
        return nullptr;
    // Forms that need special treatment are tested before the operator table. Some of their codes
    // are in the table as well, so moving these tests below the lookup would read the wrong kind
    // of operand.
    char c = peek(), c1 = peek(1);
    if (c == 'L')
        return expr_primary();
    if (c == 'T')
        return template_param();
    if (c == 'f' && (c1 == 'p' || c1 == 'L'))
        return function_param();
    // "gs" goes to unresolved_name only if "sr" or a name follows; in front of new or delete it is
    // handled further down.
    if (is_digit(c) || (c == 'o' && c1 == 'n') || (c == 'd' && c1 == 'n') || (c == 's' && c1 == 'r') ||
        (c == 'g' && c1 == 's' && (peek(2) == 's' || is_digit(peek(2)))))
        return unresolved_name();
    if (c == 's' && c1 == 'p') {
        cursor += 2;
        return pair(v3_kind::pack_expansion, expression(), nullptr);
    }
    if (c == 's' && c1 == 'Z') {
        cursor += 2;
        const v3_node* p = peek() == 'T' ? template_param() : function_param();
        return pair(v3_kind::unary, text("sizeof..."), p);
    }
    if (c == 's' && c1 == 'P') {
        cursor += 2;
        v3_list list;
        while (!eat('E')) {
            const v3_node* a = template_arg();
            if (!list.append(*this, v3_kind::template_arglist, a))
                return nullptr;
        }
        // The list is wrapped in a pack node, so an empty "sPE" still has an operand: unary
        // refuses a null one.
        return pair(v3_kind::unary, text("sizeof..."), pair_opt(v3_kind::argument_pack, list.first, nullptr));
    }
    // st, at and ti take a type. Their table rows have arity 1 and would have an expression read
    // instead, which is right for the sz, az and te forms.
    if (c == 's' && c1 == 't') {
        cursor += 2;
        return pair(v3_kind::unary, text("sizeof "), type());
    }
    if (c == 'a' && c1 == 't') {
        cursor += 2;
        return pair(v3_kind::unary, text("alignof "), type());
    }
    if (c == 't' && c1 == 'i') {
        cursor += 2;
        return pair(v3_kind::unary, text("typeid "), type());
    }
    // A throw without operand; "tw", which has one, comes from the table.
    if (c == 't' && c1 == 'r') {
        cursor += 2;
        return text("throw");
    }
    if (c == 't' && c1 == 'l') {
        cursor += 2;
        const v3_node* t = type();
        if (!t)
            return nullptr;
        return pair(v3_kind::initializer_list, t, expression_list('E'));
    }
    if (c == 'i' && c1 == 'l') {
        cursor += 2;
        return pair_opt(v3_kind::initializer_list, nullptr, expression_list('E'));
    }
    if (c == 'c' && c1 == 'v') {
        cursor += 2;
        const v3_node* t = type();
        if (!t)
            return nullptr;
        // A '_' announces a list of arguments up to 'E', as in T(a, b). Without it exactly one
        // expression follows: "cvifp_" is the first parameter cast to int.
        if (eat('_'))
            return pair(v3_kind::conversion, t, expression_list('E'));
        const v3_node* e = expression();
        // The cast node takes the operator's place in the unary node, so the printer has to expect
        // more than operator_ nodes there.
        return pair(v3_kind::unary, pair(v3_kind::cast, t, nullptr), e);
    }
    if (c == 'u' && is_digit(c1)) {
        ++cursor;
        const v3_node* n = source_name();
        v3_list list;
        while (!eat('E')) {
            const v3_node* a = template_arg();
            if (!list.append(*this, v3_kind::arglist, a))
                return nullptr;
        }
        return n ? pair_opt(v3_kind::vendor_expression, n, list.first) : nullptr;
    }
    bool global = false;
    if (c == 'g' && c1 == 's') {
        global = true;
        cursor += 2;
        // c and c1 were taken before the cursor moved, so they have to be read again for the tests
        // below.
        c = peek();
        c1 = peek(1);
    }
    if ((c == 'n' && (c1 == 'w' || c1 == 'a'))) {
        // [gs] nw <expression>* _ <type> E | [gs] nw <expression>* _ <type> <initializer>
        cursor += 2;
        // The placement list ends at '_' and may be empty; it is then a node without items, so the
        // null test below finds failures only.
        const v3_node* placement = expression_list('_');
        const v3_node* t = type();
        if (!placement || !t)
            return nullptr;
        const v3_node* init = nullptr;
        if (eat2('p', 'i'))
            init = expression_list('E');
        else if (peek() == 'i' && peek(1) == 'l')
            init = expression();
        // The lists of "pi" and "il" have already consumed their 'E'. Only without an initialiser
        // is it still to be read.
        if (!init && !eat('E'))
            return nullptr;
        (void)global;
        v3_node* n = make(v3_kind::new_expression);
        if (!n)
            return nullptr;
        n->u.pair.left = placement;
        // The type is on the left and the initialiser on the right, null if there is none.
        // pair_opt was given a type already known not to be null.
        n->u.pair.right = pair_opt(v3_kind::binary_args, t, init);
        return n->u.pair.right ? n : nullptr;
    }
    const v3_operator_row* row = v3_find_operator(c, c1);
    if (!row)
        return nullptr;
    cursor += 2;
    v3_node* op = make(v3_kind::operator_);
    if (!op)
        return nullptr;
    op->u.op = row;
    // Prefix increment and decrement are followed by '_'.
    if ((row->code[0] == 'p' && row->code[1] == 'p') || (row->code[0] == 'm' && row->code[1] == 'm'))
        eat('_');
    // The row's two letters and not its text decide here, since different codes share one text:
    // "an" and "ad" both print "&".
    std::string_view code(row->code, 2);
    // The named casts have arity 2 in the table, but their first operand is a type, so the general
    // case below would misread it.
    if (code == "dc" || code == "sc" || code == "cc" || code == "rc") {
        const v3_node* t = type();
        const v3_node* e = expression();
        return pair(v3_kind::binary, op, pair(v3_kind::binary_args, t, e));
    }
    if (code == "cl") {
        // The callee is read in its own statement ahead of the arguments, as the order within one
        // argument list isn't fixed. The arguments go up to 'E', and an empty call still yields a
        // list node.
        const v3_node* f = expression();
        return pair(v3_kind::binary, op, pair(v3_kind::binary_args, f, expression_list('E')));
    }
    if (code == "dt" || code == "pt") {
        const v3_node* l = expression();
        // The right side of '.' and "->" is a member name, which expression() would not accept in
        // all its forms, such as one starting with a template argument list behind the name.
        return pair(v3_kind::binary, op, pair(v3_kind::binary_args, l, unresolved_name()));
    }
    switch (row->arity) {
    case 1: return pair(v3_kind::unary, op, expression());
    case 2: {
        const v3_node* l = expression();
        // The second operand is read only if the first succeeded, so the cursor isn't moved
        // further after a failure.
        const v3_node* r = l ? expression() : nullptr;
        return pair(v3_kind::binary, op, pair(v3_kind::binary_args, l, r));
    }
    case 3: {
        const v3_node* a = expression();
        const v3_node* b = a ? expression() : nullptr;
        const v3_node* d = b ? expression() : nullptr;
        // Three operands are stored in chained pairs: the operator and arg1, arg1 with a and arg2,
        // arg2 with b and d. The inner pairs refuse null operands, so a failure anywhere reaches
        // the outermost.
        return pair(v3_kind::trinary, op, pair(v3_kind::trinary_arg1, a, pair(v3_kind::trinary_arg2, b, d)));
    }
    default: return nullptr;
    }
}

// ---- entry ---------------------------------------------------------------

const v3_operator_row* v3_find_operator(char c1, char c2) {
    // Bisection over the half-open range lo to hi, comparing the first letter and then the second,
    // as the table is sorted. With its 63 rows "pl" is found by probing 31 (mL), 47 (pp), 39 (nw),
    // 43 (or) and 45. A '\0' from beyond the end matches no row.
    std::size_t lo = 0, hi = v3_operator_count;
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        const v3_operator_row& r = v3_operator_rows[mid];
        if (r.code[0] == c1 && r.code[1] == c2)
            return &r;
        if (r.code[0] < c1 || (r.code[0] == c1 && r.code[1] < c2))
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

int v3_demangle_core(const char* mangled, int options, demangle_callback callback, void* opaque,
                     v3_parse_stats* stats) {
    if (!mangled)
        return 0;
    std::size_t len = std::strlen(mangled);
    if (len == 0 || len > v3_max_name_length)
        return 0;
    bool is_global = false;
    v3_kind global_kind = v3_kind::global_constructors;
    // The length test protects the reads at index 8 to 10. In "_GLOBAL__I_foo" these are '_', 'I'
    // and '_', and the text from index 11, "foo", is kept as it stands without being parsed.
    if (len >= 11 && std::memcmp(mangled, "_GLOBAL_", 8) == 0 &&
        (mangled[8] == '$' || mangled[8] == '.' || mangled[8] == '_') && (mangled[9] == 'I' || mangled[9] == 'D') &&
        mangled[10] == '_') {
        is_global = true;
        global_kind = mangled[9] == 'I' ? v3_kind::global_constructors : v3_kind::global_destructors;
    } else if (!(len >= 2 && mangled[0] == '_' && mangled[1] == 'Z') && !(options & demangle_types)) {
        return 0;
    }

    v3_parser p{};
    p.start = mangled;
    p.end = mangled + len;
    p.cursor = mangled;
    p.options = options;
    // Both sizes are fixed for the whole parse. If a name needs more, make() or add_sub() reports
    // failure; nothing is reallocated, since that would invalidate the pointers between nodes.
    p.node_capacity = 2 * len;
    p.sub_capacity = len;
    p.depth.init(options);
    p.nodes = static_cast<v3_node*>(std::malloc(p.node_capacity * sizeof(v3_node)));
    p.subs = static_cast<const v3_node**>(std::malloc(p.sub_capacity * sizeof(v3_node*)));
    int ok = 0;
    // If either allocation failed the parse is skipped and ok stays 0. Both pointers are still
    // freed below, where null is allowed.
    if (p.nodes && p.subs) {
        const v3_node* tree = nullptr;
        if (is_global) {
            const v3_node* rest = p.text(mangled + 11, len - 11);
            tree = rest ? p.pair(global_kind, rest, nullptr) : nullptr;
            // Marks the input as used up, as the completeness test before printing would otherwise
            // reject the name.
            p.cursor = p.end;
        } else if (len >= 2 && mangled[0] == '_' && mangled[1] == 'Z') {
            tree = p.mangled_name(true);
            // Vendor suffixes of clones (".isra.0", ".cold"): [clone .suffix].
            while (tree && (options & demangle_params) && p.peek() == '.' &&
                   (is_lower(p.peek(1)) || p.peek(1) == '_' || is_digit(p.peek(1)))) {
                // s stays on the dot so that it becomes part of the suffix text. ".isra.0" is one
                // node: letters first, then groups of a dot and digits. A following ".cold" starts
                // a new round and wraps the first clone.
                const char* s = p.cursor;
                ++p.cursor;
                while (is_lower(p.peek()) || p.peek() == '_')
                    ++p.cursor;
                while (p.peek() == '.' && is_digit(p.peek(1))) {
                    ++p.cursor;
                    while (is_digit(p.peek()))
                        ++p.cursor;
                }
                if (p.cursor == s + 1 && !is_digit(p.peek()))
                    break;
                while (is_digit(p.peek()))
                    ++p.cursor;
                tree = p.pair(v3_kind::clone, tree, p.text(s, static_cast<std::size_t>(p.cursor - s)));
            }
        } else {
            tree = p.type();
        }
        // With parameters requested, leftover input means the name wasn't understood. Without them
        // the parser stops behind the name on purpose, so the rest is ignored.
        if (tree && !((options & demangle_params) && !p.at_end())) {
            if (stats) {
                stats->nodes_used = p.nodes_used;
                stats->subs_used = p.subs_used;
            }
            // Must run before the arrays are freed: the tree lives in nodes, and its texts point
            // into mangled. The printer's result becomes the result of the call.
            ok = v3_print_tree_to_callback(options, tree, callback, opaque);
        }
    }
    std::free(p.nodes);
    std::free(p.subs);
    return ok;
}

// The kind of constructor or destructor a name ends in, parsed with the
// V3 style only.
static int xtor_kind(const char* mangled, v3_kind wanted) {
    // Names without "_Z" give 0 here, and so do a null pointer and a failed parse or allocation.
    // The caller therefore can't tell "no such kind" from "not a valid name".
    if (!mangled)
        return 0;
    std::size_t len = std::strlen(mangled);
    if (len < 2 || len > v3_max_name_length || mangled[0] != '_' || mangled[1] != 'Z')
        return 0;
    v3_parser p{};
    p.start = mangled;
    p.end = mangled + len;
    p.cursor = mangled;
    p.options = demangle_v3;
    p.node_capacity = 2 * len;
    p.sub_capacity = len;
    // Zero is passed in place of the options, so the recursion limit isn't lifted here.
    p.depth.init(0);
    p.nodes = static_cast<v3_node*>(std::malloc(p.node_capacity * sizeof(v3_node)));
    p.subs = static_cast<const v3_node**>(std::malloc(p.sub_capacity * sizeof(v3_node*)));
    int kind = 0;
    if (p.nodes && p.subs) {
        const v3_node* n = p.mangled_name(true);
        // Walks from the outside to what the name ends in: left out of a typed name, template or
        // tag, right out of a scope. For _ZN1AC1Ev it ends at the constructor node with kind 1.
        while (n) {
            if (n->kind == v3_kind::typed_name || n->kind == v3_kind::template_ || n->kind == v3_kind::abi_tag) {
                n = n->u.pair.left;
            } else if (n->kind == v3_kind::qualified_name || n->kind == v3_kind::local_name) {
                n = n->u.pair.right;
            } else {
                break;
            }
        }
        if (n && n->kind == wanted) {
            int k = n->u.xtor.kind;
            // Constructors keep their digits 1 to 3. Destructors are moved up by one, D0 to 1, D1
            // to 2 and D2 to 3, because 0 has to mean "none". Other digits the parser accepts,
            // such as 4 and 5, also give 0.
            if (wanted == v3_kind::constructor)
                kind = (k >= 1 && k <= 3) ? k : 0;
            else
                kind = k == 0 ? 1 : (k == 1 ? 2 : (k == 2 ? 3 : 0));
        }
    }
    std::free(p.nodes);
    std::free(p.subs);
    return kind;
}

int v3_constructor_kind(const char* mangled) { return xtor_kind(mangled, v3_kind::constructor); }
int v3_destructor_kind(const char* mangled) { return xtor_kind(mangled, v3_kind::destructor); }

// Fills a node that the caller owns. The text is referenced and not copied, so it must live as
// long as the node. Bad arguments give 0 and leave the node as it was.
int v3_fill_name(v3_node* node, const char* s, std::size_t length) {
    if (!node || !s || length == 0)
        return 0;
    std::memset(node, 0, sizeof *node);
    node->kind = v3_kind::name;
    node->u.name.text = s;
    node->u.name.length = length;
    return 1;
}

int v3_fill_extended_operator(v3_node* node, int args, v3_node* name) {
    if (!node || args < 0 || !name)
        return 0;
    // The node may hold anything before; clearing it first also resets the printing mark and the
    // unused part of the union.
    std::memset(node, 0, sizeof *node);
    node->kind = v3_kind::extended_operator;
    node->u.ext_op.args = args;
    node->u.ext_op.name = name;
    return 1;
}

// Shared by the two functions below, which check the arguments first; node is written here without
// a test. stored is the mangled digit, the same form ctor_dtor_name puts in its nodes.
static int fill_xtor(v3_node* node, v3_kind kind, int stored, v3_node* name) {
    std::memset(node, 0, sizeof *node);
    node->kind = kind;
    node->u.xtor.kind = stored;
    node->u.xtor.name = name;
    return 1;
}

int v3_fill_constructor(v3_node* node, int kind, v3_node* name) {
    // Only kinds 1 to 3 can be built this way, the same range v3_constructor_kind reports,
    // although the parser also accepts the digits 4 and 5.
    if (!node || !name || kind < 1 || kind > 3)
        return 0;
    return fill_xtor(node, v3_kind::constructor, kind, name);
}

int v3_fill_destructor(v3_node* node, int kind, v3_node* name) {
    // The accepted range is that of v3_destructor_kind, so a kind reported there can be passed in
    // here and leads back to the same mangled digit.
    if (!node || !name || kind < 1 || kind > 3)
        return 0;
    // Stored as the mangled digit: 1 deleting (D0), 2 complete (D1), 3 base (D2).
    return fill_xtor(node, v3_kind::destructor, kind - 1, name);
}
