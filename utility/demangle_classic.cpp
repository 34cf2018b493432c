// Old-scheme demangler: the C++ manglings that came before the V3 ABI
// (name "__" type suffix, plus special names for virtual tables, thunks,
// type information, static members and global constructors).
//
// Texts are built in strings; a depth limit bounds the recursion and an
// output limit bounds repeat codes, so hostile names answer null.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utility/alloc.h"
#include "utility/demangle.h"

namespace {

struct operator_row {
    const char* mangled;
    // Word operators carry a leading space, so that putting "operator" in front gives "operator
    // new" but "operator+".
    const char* text;
    // The value 2 is also the bit demangle_ansi, which lets classic_mangle_operator mask both
    // sides with the same constant.
    int ansi;
};

// Rows in table order; ANSI flag 2 marks the codes of the ANSI scheme.
const operator_row classic_operator_table[79] = {
    {"nw", " new", 2},
    {"dl", " delete", 2},
    {"new", " new", 0},
    {"delete", " delete", 0},
    {"vn", " new []", 2},
    {"vd", " delete []", 2},
    {"as", "=", 2},
    {"ne", "!=", 2},
    {"eq", "==", 2},
    {"ge", ">=", 2},
    {"gt", ">", 2},
    {"le", "<=", 2},
    {"lt", "<", 2},
    {"plus", "+", 0},
    {"pl", "+", 2},
    {"apl", "+=", 2},
    {"minus", "-", 0},
    {"mi", "-", 2},
    {"ami", "-=", 2},
    {"mult", "*", 0},
    {"ml", "*", 2},
    {"amu", "*=", 2},
    {"aml", "*=", 2},
    {"convert", "+", 0},
    {"negate", "-", 0},
    {"trunc_mod", "%", 0},
    {"md", "%", 2},
    {"amd", "%=", 2},
    {"trunc_div", "/", 0},
    {"dv", "/", 2},
    {"adv", "/=", 2},
    {"truth_andif", "&&", 0},
    {"aa", "&&", 2},
    {"truth_orif", "||", 0},
    {"oo", "||", 2},
    {"truth_not", "!", 0},
    {"nt", "!", 2},
    {"postincrement", "++", 0},
    {"pp", "++", 2},
    {"postdecrement", "--", 0},
    {"mm", "--", 2},
    {"bit_ior", "|", 0},
    {"or", "|", 2},
    {"aor", "|=", 2},
    {"bit_xor", "^", 0},
    {"er", "^", 2},
    {"aer", "^=", 2},
    {"bit_and", "&", 0},
    {"ad", "&", 2},
    {"aad", "&=", 2},
    {"bit_not", "~", 0},
    {"co", "~", 2},
    {"call", "()", 0},
    {"cl", "()", 2},
    {"alshift", "<<", 0},
    {"ls", "<<", 2},
    {"als", "<<=", 2},
    {"arshift", ">>", 0},
    {"rs", ">>", 2},
    {"ars", ">>=", 2},
    {"component", "->", 0},
    {"pt", "->", 2},
    {"rf", "->", 2},
    {"indirect", "*", 0},
    {"method_call", "->()", 0},
    {"addr", "&", 0},
    {"array", "[]", 0},
    {"vc", "[]", 2},
    {"compound", ", ", 0},
    {"cm", ", ", 2},
    {"cond", "?:", 0},
    {"cn", "?:", 2},
    {"max", ">?", 0},
    {"mx", ">?", 2},
    {"min", "<?", 0},
    {"mn", "<?", 2},
    {"nop", "", 0},
    {"rm", "->*", 2},
    {"sz", "sizeof ", 2},
};

// Compares the length first, so that "ad" does not find the row "adv" and s needs no terminator
// after n characters.
const operator_row* operator_by_name(const char* s, std::size_t n) {
    for (const operator_row& row : classic_operator_table)
        if (std::strlen(row.mangled) == n && std::strncmp(row.mangled, s, n) == 0)
            return &row;
    return nullptr;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_joiner(char c) { return c == demangle_joiners[0] || c == demangle_joiners[1] || c == demangle_joiners[2]; }

// Lengths are tested after a piece is appended, so a string can pass 16777216 characters by that
// piece before decoding fails.
constexpr std::size_t output_limit = std::size_t{16} << 20;
// Host stack a request may use below its entry, whatever the depth limit.
constexpr std::uintptr_t stack_budget = std::uintptr_t{2} << 20;

// The state of one decoding attempt: a cursor over text owned elsewhere, the tables that
// back-references index, and the limits. Copying it is cheap enough to serve as a trial: a copy
// reads ahead with its own cursor and tables, and dropping it leaves the original as it was. The
// text behind p and end must outlive the record.
struct classic {
    int options;
    const char* p;
    const char* end;
    std::vector<std::string> types;   // for T and N
    std::vector<std::string> classes; // for K
    std::vector<std::string> slots;   // for B
    std::vector<std::string> tmpl;    // the current template's arguments, for X and Y
    int member_quals = 0;             // 1 const, 2 volatile, 4 restrict
    bool static_member = false;
    int depth = 0;
    int base_depth = 0; // the depth of the request's own parameter lists
    int nesting = 0;    // names inside names that hold this one
    int depth_limit = demangle_recursion_limit;
    std::uintptr_t stack_base = 0;
    // Once set, it stays set for this record, and too_long then reports failure whatever string it
    // is given.
    bool failed = false;

    // True for the automatic and first old styles, and also when no older style is named at all,
    // as with demangle_java alone.
    bool gnu() const {
        return (options & (demangle_auto | demangle_qirn)) != 0 ||
               (options & (demangle_lucid | demangle_arm | demangle_hp | demangle_edg)) == 0;
    }
    // In these styles T and N count remembered types from 1, so T1 is the first parameter;
    // otherwise T0 is.
    bool from_one() const { return (options & (demangle_arm | demangle_lucid | demangle_hp | demangle_edg)) != 0; }
    bool java() const { return (options & demangle_java) != 0; }
    const char* scope() const { return java() ? "." : "::"; }
    // Past the end this gives a null character, which matches no code letter, so truncated names
    // fail in the ordinary tests without separate end checks.
    char peek(std::size_t k = 0) const { return static_cast<std::size_t>(end - p) > k ? p[k] : '\0'; }
    bool too_long(const std::string& s) {
        if (s.size() > output_limit)
            failed = true;
        return failed;
    }

    bool number(long& value) {
        if (!is_digit(peek()))
            return false;
        long v = 0;
        while (is_digit(peek())) {
            // The test comes before the multiplication: the largest value let through is
            // 100000000, which can grow to 1000000009 and still fits a 32-bit long. A refused
            // number has already consumed digits, so callers give up and do not reread.
            if (v > 100000000)
                return false;
            v = v * 10 + (*p++ - '0');
        }
        value = v;
        return true;
    }
    // A back-reference index: one digit, or digits between underscores.
    bool index(long& value) {
        // "_12_" gives 12, while a bare "12" normally gives 1 and leaves the 2 for the next code.
        if (peek() == '_') {
            ++p;
            if (!number(value) || peek() != '_')
                return false;
            ++p;
            return true;
        }
        if (!is_digit(peek()))
            return false;
        // With more than nine remembered types a single digit no longer reaches them all, so in
        // these styles the whole run of digits is the index.
        if (from_one() && types.size() > 9)
            return number(value);
        value = *p++ - '0';
        return true;
    }

    // A length-prefixed name.
    bool source(std::string& out) {
        long n;
        // The length must be positive and lie within the text left; this check is what allows the
        // direct copy below.
        if (!number(n) || n <= 0 || n > end - p)
            return false;
        std::string name(p, static_cast<std::size_t>(n));
        p += n;
        // The size test comes first because the joiner tests read up to name[10].
        if (name.size() > 10 && name.compare(0, 8, "_GLOBAL_") == 0 && is_joiner(name[8]) && name[9] == 'N' &&
            is_joiner(name[10]))
            name = "{anonymous}";
        out = name;
        // In this style the argument list stands outside the counted length, so the cursor goes on
        // past the name.
        if ((options & demangle_hp) && peek() == 'X') {
            ++p;
            return hp_template_arguments(out, false);
        }
        return template_name(out);
    }

    bool hp_template_arguments(std::string& name, bool whole);
    bool template_template_parameter(std::string& out, std::string& name);

    bool template_name(std::string& name);
    char* nested(const char* name);
    // The next n characters, a mangled name: decoded, or as they stand.
    std::string decoded_name(std::size_t n) {
        // nested expects a terminated string, so the n characters are copied out first. The caller
        // has checked that they exist.
        std::string mangled(p, n);
        p += n;
        char* text = nested(mangled.c_str());
        std::string result = text ? text : mangled;
        std::free(text);
        return result;
    }
    bool class_name(std::string& out, std::string* last = nullptr);
    bool qualified(std::string& out, std::string* last);
    bool template_class(std::string& out, std::string* last);
    bool type(std::string& out);
    bool base_type(std::string& out);
    bool arguments(std::string& out, bool until_underscore);
    bool template_arguments(std::string& out);
    bool template_argument_list(long count, std::string& out);
    bool function_type(const std::string& decl, const std::string& quals, std::string& out);
    bool literal(const std::string& type_text, std::string& out);
};

// Class names that carry their template arguments in the other compilers'
// way: name, a marker, a count, '_', and exactly count characters of
// arguments to the end of the name.
bool classic_template_marker(const classic& c, const std::string& name, std::size_t& at, std::size_t& length) {
    static const char* const arm_hp[] = {"__pt__", nullptr};
    static const char* const auto_edg[] = {"__tm__", "__ps__", "__pt__", nullptr};
    static const char* const others[] = {"__S", nullptr};
    const char* const* markers = (c.options & (demangle_arm | demangle_hp))     ? arm_hp
                                 : (c.options & (demangle_auto | demangle_edg)) ? auto_edg
                                                                                : others;
    // The list order decides, not the position in the name: the first marker that occurs anywhere
    // wins. A marker at position 0 is passed over, as no template name would be left before it.
    for (const char* const* m = markers; *m; ++m) {
        std::size_t pos = name.find(*m);
        if (pos != std::string::npos && pos > 0) {
            at = pos;
            length = std::strlen(*m);
            return true;
        }
    }
    return false;
}

// Rewrites a name such as "List__pt__2_i": the marker is found at 4, the count 2 covers "_i", and
// the type i is read as int, which gives "List<int>". A name that does not fit the form is success
// with no change; only bad arguments inside a fitting form fail.
bool classic::template_name(std::string& name) {
    std::size_t at, marker;
    if (!classic_template_marker(*this, name, at, marker))
        return true;
    std::size_t i = at + marker;
    std::size_t count = 0;
    if (i >= name.size() || !is_digit(name[i]))
        return true;
    while (i < name.size() && is_digit(name[i]) && count < 100000000)
        count = count * 10 + static_cast<std::size_t>(name[i++] - '0');
    // The count covers the '_' and the arguments after it.
    if (i >= name.size() || name[i] != '_' || name.size() - i != count)
        return true; // not this form: the name stays as it is
    std::string args_text = name.substr(i + 1);
    // The copy brings along the tables, so back-references inside the arguments resolve, and the
    // current depth, so the nesting limit keeps counting. It reads args_text, which stays alive
    // for the whole loop.
    classic sub = *this;
    sub.p = args_text.c_str();
    sub.end = sub.p + args_text.size();
    std::string out = name.substr(0, at) + "<";
    bool first = true;
    while (sub.p < sub.end) {
        std::string arg;
        // Value arguments: "L5" prints 5, "Lm5" prints -5, and "XiL5" names the type first and
        // prints (int)5.
        if (sub.peek() == 'L' || sub.peek() == 'X') {
            std::string t;
            if (sub.peek() == 'X') {
                ++sub.p;
                if (!sub.type(t) || sub.peek() != 'L')
                    return false;
            }
            ++sub.p;
            long value;
            bool negative = sub.peek() == 'm';
            if (negative)
                ++sub.p;
            if (!sub.number(value))
                return false;
            arg = (t.empty() ? "" : "(" + t + ")") + (negative ? "-" : "") + std::to_string(value);
        } else if (!sub.type(arg)) {
            return false;
        }
        out += (first ? "" : ",") + arg;
        first = false;
        if (too_long(out))
            return false;
    }
    name = out + ">";
    return true;
}

// HP template arguments, after the 'X' that follows a name: T type, A and a
// length-prefixed mangled name ("&" and its decoded text), S or U with N (a
// '-') or P and digits (U puts "U" after them), SM or UM (the most negative
// int), up to '_' (taken) or the end. The name keeps its text up to a '<'.
// With `whole`, the arguments must run to the end.
bool classic::hp_template_arguments(std::string& name, bool whole) {
    // Each turn takes one code letter and its operand. After the name Vec, the text "TiSP3_" gives
    // "Vec<int,3>", and the closing underscore is consumed.
    std::string out = name.substr(0, name.find('<')) + "<";
    bool first = true;
    while (p < end && peek() != '_') {
        std::string arg;
        char code = *p++;
        if (code == 'T') {
            if (!type(arg))
                return false;
        } else if (code == 'A') {
            long n;
            if (!number(n) || n <= 0 || n > end - p)
                return false;
            arg = "&" + decoded_name(static_cast<std::size_t>(n));
        } else if (code == 'S' || code == 'U') {
            char sign = peek();
            if (sign == 'M') {
                ++p;
                arg = "-2147483648";
            } else if (sign == 'N' || sign == 'P') {
                ++p;
                // The digits are copied as text and not converted, so their number is not limited
                // by an integer type.
                const char* digits = p;
                while (is_digit(peek()))
                    ++p;
                if (p == digits)
                    return false;
                arg = (sign == 'N' ? "-" : "") + std::string(digits, static_cast<std::size_t>(p - digits)) +
                      (code == 'U' ? "U" : "");
            } else {
                return false;
            }
        } else {
            return false;
        }
        out += (first ? "" : ",") + arg;
        first = false;
        if (too_long(out))
            return false;
    }
    // An empty list is refused, and with `whole` so is a list that an underscore ends before the
    // text does.
    if (first || (whole && peek() == '_'))
        return false;
    if (peek() == '_')
        ++p;
    name = out + ">";
    return true;
}

// Counts one level of nesting for as long as it lives. The destructor takes the level back on
// every way out, so a method can return early without unbalancing the depth. Creating it does not
// stop anything: the method must test ok() before it goes deeper.
struct depth_guard {
    classic& c;
    explicit depth_guard(classic& cl) : c(cl) { ++c.depth; }
    ~depth_guard() { --c.depth; }
    bool ok() const {
        // Measures the stack used since the outermost request by comparing frame addresses, for a
        // stack that grows downwards. This is the bound that remains when
        // demangle_no_recurse_limit raises the depth limit to INT_MAX.
        std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        return c.depth <= c.depth_limit && (here > c.stack_base || c.stack_base - here < stack_budget);
    }
};

bool classic::qualified(std::string& out, std::string* last) {
    // Q digit, or Q_ number _, then that many components.
    ++p;
    // "Q23foo3bar" has the count 2 and gives foo::bar. The form with underscores is needed for ten
    // components or more, because the plain form takes just one digit.
    long count;
    if (peek() == '_') {
        ++p;
        if (!number(count) || peek() != '_')
            return false;
        ++p;
    } else {
        if (!is_digit(peek()))
            return false;
        count = *p++ - '0';
    }
    if (count <= 0)
        return false;
    out.clear();
    for (long i = 0; i < count; ++i) {
        std::string part, part_last;
        if (!class_name(part, &part_last))
            return false;
        if (i)
            out += scope();
        out += part;
        // Ends up as the innermost component's bare name, from which constructor and destructor
        // names are built.
        if (last)
            *last = part_last;
        if (too_long(out))
            return false;
    }
    return true;
}

bool classic::template_class(std::string& out, std::string* last) {
    // t name count args: name<args>.
    ++p;
    // For "t4List1Zi" the name List is read by length, the count is 1 and Zi is the type int, so
    // the result is List<int>.
    std::string name;
    if (peek() == 'z') {
        // Named by a template (template) parameter: X or Y and its index.
        ++p;
        if (peek() != 'X' && peek() != 'Y')
            return false;
        // base_type does the lookup of X or Y, so the parameter's remembered text becomes the
        // template name.
        if (!base_type(name))
            return false;
    } else if (!source(name)) {
        return false;
    }
    long count;
    if (!number(count))
        return false;
    std::string args;
    if (java() && name == "JArray1Z") {
        std::string element;
        if (count != 1 || !template_argument_list(1, element))
            return false;
        // The list comes back in angle brackets; cutting the first and last character turns
        // "<int>" into "int" before "[]" is added.
        out = element.substr(1, element.size() - 2) + "[]";
    } else {
        if (!template_argument_list(count, args))
            return false;
        out = name + args;
    }
    // Recorded here for B only; class_name adds the same text to the table for K.
    slots.push_back(out);
    // The bare name without arguments, so that a constructor reads List<int>::List.
    if (last)
        *last = name;
    return true;
}

// count arguments: Z and a type, or a type and a value; "<" ... ">".
bool classic::template_argument_list(long count, std::string& out) {
    std::string args;
    std::vector<std::string> texts;
    for (long i = 0; i < count; ++i) {
        std::string a, name;
        if (peek() == 'Z') {
            ++p;
            if (!type(a))
                return false;
        } else if (peek() == 'z') {
            // A template template parameter: X and Y name it by its name.
            if (!template_template_parameter(a, name))
                return false;
        } else {
            std::string t;
            // A value is preceded by its type, which decides how it is read but is not printed:
            // "i5" prints 5.
            if (!type(t) || !literal(t, a))
                return false;
        }
        if (i)
            args += ", ";
        args += a;
        // X and Y later print this text, which for a template template parameter is just its name
        // and not the full declaration.
        texts.push_back(name.empty() ? a : name);
        if (too_long(args))
            return false;
    }
    // Replaced only after the whole list has been read, so X and Y within the arguments still mean
    // the parameters that were in force before.
    tmpl = texts;
    // A space separates two closing brackets: a list ending in List<int> closes as "List<int> >".
    out = "<" + args + (args.empty() || args.back() != '>' ? ">" : " >");
    return true;
}

// z count members name: "template <" members "> class " name, a member Z
// being "class", a member z a nested template template parameter and any
// other a type (a value parameter).
bool classic::template_template_parameter(std::string& out, std::string& name) {
    // "z1Z3Vec" has one member, Z, and the name Vec, which gives "template <class> class Vec". The
    // method calls itself for nested parameters, so it takes a depth guard of its own.
    depth_guard g(*this);
    if (!g.ok())
        return false;
    ++p;
    long count;
    if (!number(count))
        return false;
    std::string members;
    for (long i = 0; i < count; ++i) {
        std::string member, member_name;
        if (peek() == 'Z') {
            ++p;
            member = "class";
        } else if (peek() == 'z') {
            if (!template_template_parameter(member, member_name))
                return false;
        } else if (!type(member)) {
            return false;
        }
        members += (i ? ", " : "") + member;
        if (too_long(members))
            return false;
    }
    long n;
    // Read directly and not through source, so the name is not searched for template arguments.
    if (!number(n) || n <= 0 || n > end - p)
        return false;
    name.assign(p, static_cast<std::size_t>(n));
    p += n;
    out = "template <" + members + (members.empty() || members.back() != '>' ? "> class " : " > class ") + name;
    return true;
}

// H count arguments: the arguments of a template function.
bool classic::template_arguments(std::string& out) {
    long count;
    if (!number(count))
        return false;
    return template_argument_list(count, out);
}

bool classic::literal(const std::string& type_text, std::string& out) {
    // Integral, character, bool and real values; pointers as decoded names.
    depth_guard g(*this);
    if (!g.ok())
        return false;
    if (peek() == 'E') {
        // An expression: operands and the operators between them up to W,
        // each operator the first row whose mangled name is a prefix.
        ++p;
        out = "(";
        // Operands and operators alternate, starting with an operand: "E3pl4W" gives (3 + 4). Each
        // operand is read by a recursive call and may be another expression.
        bool need_operator = false;
        while (p < end && peek() != 'W') {
            if (need_operator) {
                const operator_row* hit = nullptr;
                // The table order matters here, unlike in operator_by_name: "adv" stands before
                // "ad" and "plus" before "pl", so the longer code is tried first.
                for (const operator_row& row : classic_operator_table) {
                    std::size_t l = std::strlen(row.mangled);
                    if (l <= static_cast<std::size_t>(end - p) && std::strncmp(row.mangled, p, l) == 0) {
                        hit = &row;
                        break;
                    }
                }
                if (!hit)
                    return false;
                out += std::string(" ") + hit->text + " ";
                p += std::strlen(hit->mangled);
            }
            need_operator = true;
            std::string operand;
            if (!literal(type_text, operand))
                return false;
            out += operand;
            if (too_long(out))
                return false;
        }
        if (peek() != 'W')
            return false;
        ++p;
        out += ")";
        return true;
    }
    bool negative = false;
    if (peek() == 'm') {
        negative = true;
        ++p;
    }
    if (type_text == "bool") {
        if (peek() == '0' || peek() == '1') {
            out = *p++ == '1' ? "true" : "false";
            return true;
        }
        return false;
    }
    if (!type_text.empty() && (type_text.back() == '*' || type_text.back() == '&')) {
        // A length-prefixed mangled name, decoded where possible.
        long n;
        // The length may be zero, which stands for a null pointer and prints 0.
        if (!number(n) || n > end - p)
            return false;
        if (n == 0) {
            out = "0";
            return true;
        }
        // A pointer value is shown as an address with "&"; for a reference the name stands alone.
        out = (type_text.back() == '*' ? "&" : "") + decoded_name(static_cast<std::size_t>(n));
        return !too_long(out);
    }
    if (type_text == "char") {
        long v;
        // The value is a character code: 97 prints 'a'. Zero and codes above 255 do not fit the
        // quoted form and are refused.
        if (!number(v) || v <= 0 || v > 255)
            return false;
        out = std::string(negative ? "-" : "") + "'" + static_cast<char>(v) + "'";
        return true;
    }
    // Other values are copied as written, so "1.5e3" stays "1.5e3" and long digit runs are not cut
    // by the limit in number.
    const char* s = p;
    while (is_digit(peek()) || peek() == '.' || peek() == 'e')
        ++p;
    if (p == s)
        return false;
    out = std::string(negative ? "-" : "") + std::string(s, static_cast<std::size_t>(p - s));
    return true;
}

// Reads one class name in whichever form its first character announces. `out` gets the full text
// and `last`, when given, the innermost bare name. Names read by length enter both back-reference
// tables, so the order of reading fixes what later K and B codes mean.
bool classic::class_name(std::string& out, std::string* last) {
    depth_guard g(*this);
    if (!g.ok())
        return false;
    char c = peek();
    if (is_digit(c)) {
        if (!source(out))
            return false;
        if (last)
            *last = out;
        std::size_t angle = out.find('<');
        // Arguments that source has already expanded are cut off again, so that "List<int>" leaves
        // List for the constructor's name.
        if (last && angle != std::string::npos)
            *last = out.substr(0, angle);
        classes.push_back(out);
        slots.push_back(out);
        return true;
    }
    // The components enter the tables one by one through this method; the joined name is not
    // recorded as an entry.
    if (c == 'Q')
        return qualified(out, last);
    if (c == 't') {
        if (!template_class(out, last))
            return false;
        classes.push_back(out);
        return true;
    }
    if (c == 'K') {
        ++p;
        long i;
        // K counts from zero in all styles and can only name a class already read, so a forward or
        // self reference fails.
        if (!index(i) || i < 0 || static_cast<std::size_t>(i) >= classes.size())
            return false;
        out = classes[static_cast<std::size_t>(i)];
        if (last)
            *last = out;
        return true;
    }
    return false;
}

bool classic::base_type(std::string& out) {
    // Prefix codes pile up in the order they stand and then go in front of the type: "Ui" gives
    // "unsigned int".
    std::string prefix;
    for (;;) {
        char c = peek();
        if (c == 'S') {
            prefix += "signed ";
        } else if (c == 'U') {
            prefix += "unsigned ";
        } else if (c == 'J') {
            prefix += "__complex ";
        } else {
            break;
        }
        ++p;
    }
    char c = peek();
    const char* name = nullptr;
    switch (c) {
    case 'b': name = "bool"; break;
    case 'c': name = "char"; break;
    case 'd': name = "double"; break;
    case 'f': name = "float"; break;
    case 'i': name = "int"; break;
    case 'l': name = "long"; break;
    case 'r': name = "long double"; break;
    case 's': name = "short"; break;
    case 'v': name = "void"; break;
    case 'w': name = "wchar_t"; break;
    case 'x': name = "long long"; break;
    case 'e': name = "..."; break;
    default: break;
    }
    if (name) {
        ++p;
        out = prefix + name;
        return true;
    }
    if (c == 'I') {
        // int<size>_t, the size in hexadecimal: two digits or _digits_.
        ++p;
        // "I20" reads hexadecimal 20, which is 32, and gives int32_t; "I_80_" gives int128_t.
        std::string digits;
        if (peek() == '_') {
            ++p;
            while (p < end && *p != '_' && digits.size() <= 36)
                digits += *p++;
            if (peek() != '_' || digits.empty() || digits.size() > 36)
                return false;
            ++p;
        } else {
            if (end - p < 2)
                return false;
            digits.assign(p, 2);
            p += 2;
        }
        char* stop = nullptr;
        unsigned long size = std::strtoul(digits.c_str(), &stop, 16);
        // The stop pointer catches characters that are no hexadecimal digits, and the range check
        // keeps out zero and sizes beyond 32 bits.
        if (*stop != '\0' || size == 0 || size > 0xffffffffUL)
            return false;
        out = prefix + "int" + std::to_string(size) + "_t";
        return true;
    }
    if (c == 'X' || c == 'Y') {
        ++p;
        // Both numbers must be present, but only the first selects the text. "X01" is the first
        // argument of the current template, or "T0" when no argument list has been read.
        long i, level;
        if (!index(i) || !index(level))
            return false;
        if (!tmpl.empty()) {
            if (i < 0 || static_cast<std::size_t>(i) >= tmpl.size())
                return false;
            out = prefix + tmpl[static_cast<std::size_t>(i)];
        } else {
            out = prefix + "T" + std::to_string(i);
        }
        return true;
    }
    if (c == 'B') {
        ++p;
        long i;
        // B indexes the slots filled so far, which hold names read by length and template classes.
        if (!index(i) || i < 0 || static_cast<std::size_t>(i) >= slots.size())
            return false;
        out = prefix + slots[static_cast<std::size_t>(i)];
        return true;
    }
    std::string cls;
    // A code that matched nothing above must start a class name; at the end of the text this is
    // the call that fails.
    if (!class_name(cls))
        return false;
    out = prefix + cls;
    return true;
}

bool classic::type(std::string& out) {
    depth_guard g(*this);
    if (!g.ok())
        return false;
    // The declarator grows at both ends; its front is kept reversed so that
    // each modifier costs its own length, not the declarator's.
    struct declarator {
        std::string front_reversed, back;
        void prepend(const std::string& t) { front_reversed.append(t.rbegin(), t.rend()); }
        bool empty() const { return front_reversed.empty() && back.empty(); }
        std::size_t size() const { return front_reversed.size() + back.size(); }
        std::string str() const { return std::string(front_reversed.rbegin(), front_reversed.rend()) + back; }
    } decl;
    // Modifiers come before the type they apply to, and each one goes in front of the declarator
    // built so far. With demangle_ansi, "PCc" makes the declarator "*", then "const *", and the
    // final c gives "char const *".
    for (;;) {
        if (decl.size() > output_limit) {
            failed = true;
            return false;
        }
        char c = peek();
        if (c == 'P' || c == 'p') {
            ++p;
            // Java text has no pointer sign, so the code is consumed and leaves nothing.
            if (!java())
                decl.prepend("*");
        } else if (c == 'R') {
            ++p;
            decl.prepend("&");
        } else if (c == 'C' || c == 'V' || c == 'u') {
            ++p;
            // The qualifier code is taken even when it is not printed, as it would otherwise be
            // read as the start of the base type.
            if (options & demangle_ansi) {
                const char* q = c == 'C' ? "const" : (c == 'V' ? "volatile" : "__restrict");
                decl.prepend(std::string(q) + (decl.empty() ? "" : " "));
            }
        } else if (c == 'G') {
            ++p;
        } else if (c == 'A') {
            ++p;
            const char* s = p;
            while (is_digit(peek()))
                ++p;
            std::string dim(s, static_cast<std::size_t>(p - s));
            if (peek() != '_')
                return false;
            ++p;
            // Parentheses keep a modifier inside the dimension: "PA3_i" gives "int (*)[3]", where
            // without them it would read as an array of pointers.
            if (!decl.empty()) {
                decl.prepend("(");
                decl.back += ")";
            }
            decl.back += "[" + dim + "]";
        } else if (c == 'F') {
            // A function type ends the loop, because its return type is read there and everything
            // gathered so far goes between the parentheses.
            return function_type(decl.str(), "", out);
        } else if (c == 'M' || c == 'O') {
            ++p;
            std::string cls;
            if (!class_name(cls))
                return false;
            std::string quals;
            // These qualifiers belong to the member function, so they are held apart and printed
            // after its parameters. When no F follows they are dropped.
            while (peek() == 'C' || peek() == 'V' || peek() == 'u') {
                char q = *p++;
                if (options & demangle_ansi)
                    quals += q == 'C' ? " const" : (q == 'V' ? " volatile" : " __restrict");
            }
            if (peek() == 'F')
                return function_type(cls + scope() + "*" + decl.str(), quals, out);
            decl.prepend(cls + scope() + "*");
        } else if (c == 'T') {
            ++p;
            long i;
            if (!index(i))
                return false;
            // Shifts an index that counts from 1; a T0 in such a style becomes -1 and fails in the
            // range check.
            if (from_one())
                --i;
            if (i < 0 || static_cast<std::size_t>(i) >= types.size())
                return false;
            out = types[static_cast<std::size_t>(i)] + (decl.empty() ? "" : " " + decl.str());
            return !too_long(out);
        } else {
            std::string base;
            if (!base_type(base))
                return false;
            out = base + (decl.empty() ? "" : " " + decl.str());
            return !too_long(out);
        }
    }
}

// F parameters _ return: the declarator in parentheses between the return
// type and the parameters.
bool classic::function_type(const std::string& decl, const std::string& quals, std::string& out) {
    // The cursor stands on the F. With the declarator "*", "Fi_v" reads the parameters (int), then
    // the return type void, and gives "void (*)(int)".
    ++p;
    std::string params, ret;
    if (!arguments(params, true) || peek() != '_')
        return false;
    ++p;
    if (!type(ret))
        return false;
    out = ret + " (" + decl + ")" + params + quals;
    return !too_long(out);
}

// Parameter types up to the end (or '_'), remembered for T, N and n.
bool classic::arguments(std::string& out, bool until_underscore) {
    depth_guard g(*this);
    if (!g.ok())
        return false;
    std::string list;
    bool any = false;
    std::string previous;
    // Every printed type goes through here, which keeps `previous` ready for the n code and stops
    // repeat codes at the output limit.
    auto add = [&](const std::string& t) {
        if (any)
            list += ", ";
        list += t;
        any = true;
        previous = t;
        return !too_long(list);
    };
    while (p < end && !(until_underscore && peek() == '_')) {
        char c = peek();
        if (c == 'N' || c == 'n') {
            ++p;
            long count, i;
            if (!is_digit(peek()))
                return false;
            // The repeat count is a single digit. Counting from zero, "iN20" reads int, then
            // repeats remembered type 0 twice and gives (int, int, int).
            count = *p++ - '0';
            if (c == 'N') {
                if (!index(i))
                    return false;
                if (from_one())
                    --i;
                if (i < 0 || static_cast<std::size_t>(i) >= types.size())
                    return false;
                previous = types[static_cast<std::size_t>(i)];
            } else if (!any) {
                return false;
            }
            std::string t = previous;
            // The repeats are printed but not remembered, so they do not shift the indexes of
            // later T and N codes.
            for (long k = 0; k < count; ++k)
                if (!add(t))
                    return false;
            continue;
        }
        if (c == 'e') {
            ++p;
            list += any ? ",..." : "...";
            any = true;
            continue;
        }
        std::string t;
        if (!type(t))
            return false;
        // Only types from the request's own parameter list are remembered. The parameters of a
        // function type inside it are read at a greater depth and would otherwise shift the
        // numbering.
        if (depth <= base_depth + 1)
            types.push_back(t);
        if (!add(t))
            return false;
    }
    out = "(" + (any ? list : std::string("void")) + ")";
    return true;
}

// Decodes "name__suffix" with the separator searched from `from`; false on
// failure.
bool decode_at(classic& c, const char* mangled, std::size_t from, std::string& result, std::size_t* next_from) {
    // Splits the name, translates the part before the separator, then reads the suffix after it.
    // The record must be fresh, since tables and qualifiers accumulate; a failed attempt leaves it
    // partly used.
    std::size_t len = std::strlen(mangled);
    const char* name = mangled;
    const char* split = nullptr;
    *next_from = 0;
    for (std::size_t i = from; i + 2 <= len; ++i) {
        if (name[i] == '_' && name[i + 1] == '_') {
            std::size_t j = i;
            // In a longer run of underscores the last two are the separator, so "a___1B" splits
            // into the name "a_" and the suffix "1B".
            while (name[j + 2] == '_')
                ++j;
            split = name + j;
            *next_from = j + 2;
            break;
        }
    }
    // "__" and a digit or Q or t at the start: a constructor of that class.
    bool ctor = false;
    // Here the function part is empty, and its name is filled in from the class at the end:
    // "__3Foo" becomes Foo::Foo.
    if (len > 2 && name[0] == '_' && name[1] == '_' &&
        (is_digit(name[2]) || name[2] == 'Q' || name[2] == 't' || name[2] == 'K')) {
        ctor = true;
        split = name;
    }
    if (!split)
        return false;
    std::string function(name, static_cast<std::size_t>(split - name));
    c.p = split + 2;
    c.end = name + len;
    // Operator names, and the constructors and destructors of the styles
    // that name them __ct and __dt.
    bool named_ctor = false, named_dtor = false;
    auto conversion = [&](std::size_t skip) {
        // The type is read in a copy, so it adds nothing to the tables that the real suffix will
        // index. It must use up the whole rest of the name: "__opi" gives "operator int", while
        // trailing characters fail.
        classic sub = c;
        sub.p = function.c_str() + skip;
        sub.end = function.c_str() + function.size();
        std::string t;
        if (!sub.type(t) || sub.p != sub.end)
            return false;
        function = "operator " + t;
        return true;
    };
    if (!c.gnu() && (function == "__ct" || function == "__dt")) {
        (function == "__ct" ? named_ctor : named_dtor) = true;
    } else if (function.size() > 4 && function.compare(0, 4, "__op") == 0) {
        if (!conversion(4))
            return false;
    } else if (function.size() >= 4 && function.compare(0, 2, "__") == 0) {
        // An unknown code is no error here: a function may have a name that starts with two
        // underscores, and it then keeps it.
        const operator_row* row = operator_by_name(function.c_str() + 2, function.size() - 2);
        if (row)
            function = std::string("operator") + row->text;
    } else if (function.size() > 10 && function.compare(0, 2, "op") == 0 && is_joiner(function[2]) &&
               function.compare(3, 7, "assign_") == 0) {
        // "op$assign_plus" looks up plus and gives "operator+=". Unlike the form above, an unknown
        // code after the joiner fails the split.
        const operator_row* row = operator_by_name(function.c_str() + 10, function.size() - 10);
        if (!row)
            return false;
        function = std::string("operator") + row->text + "=";
    } else if (function.size() > 3 && function.compare(0, 2, "op") == 0 && is_joiner(function[2])) {
        const operator_row* row = operator_by_name(function.c_str() + 3, function.size() - 3);
        if (!row)
            return false;
        function = std::string("operator") + row->text;
    } else if (function.size() > 5 && function.compare(0, 4, "type") == 0 && is_joiner(function[4])) {
        if (!conversion(5))
            return false;
    }
    // With the HP style, template arguments may follow the function name
    // after an 'X' (a capital X of the name itself is kept when what follows
    // it does not read as arguments).
    if (c.options & demangle_hp) {
        for (std::size_t x = function.find('X', 1); x != std::string::npos; x = function.find('X', x + 1)) {
            // Each X is tried on a copy, so a wrong guess costs nothing. The first position from
            // which the arguments reach the end of the name wins.
            classic sub = c;
            sub.p = function.c_str() + x + 1;
            sub.end = function.c_str() + function.size();
            std::string text = function.substr(0, x);
            if (sub.hp_template_arguments(text, true) && sub.p == sub.end && !sub.failed) {
                function = text;
                break;
            }
        }
    }
    // The type suffix, code by code.
    std::string cls, last, params, template_args, return_type;
    bool have_params = false, expect_return = false, have_class = false;
    // The flags make the meaning of a letter depend on what has been read. In "get__C3Foo3Bar" the
    // C qualifies the member, the first class is its owner, and the second, with have_class set,
    // falls through to the parameters: Foo::get(Bar) const when parameters and qualifiers are
    // printed.
    while (c.p < c.end && !c.failed) {
        char code = c.peek();
        if (code == 'S') {
            ++c.p;
            c.static_member = true;
        } else if (code == 'C' || code == 'V' || code == 'u') {
            ++c.p;
            c.member_quals |= code == 'C' ? 1 : (code == 'V' ? 2 : 4);
        } else if (!have_class && !have_params && !expect_return &&
                   (is_digit(code) || code == 'Q' || code == 't' || code == 'K' || code == 'B')) {
            if (code == 'B') {
                ++c.p;
                long i;
                if (!c.index(i) || i < 0 || static_cast<std::size_t>(i) >= c.slots.size())
                    return false;
                cls = last = c.slots[static_cast<std::size_t>(i)];
            } else if (!c.class_name(cls, &last)) {
                return false;
            }
            have_class = true;
        } else if (code == 'F') {
            ++c.p;
            // In the styles that may give a return type the list stops at an underscore; in the
            // others an underscore within the list is an error.
            if (!c.arguments(params, c.gnu() || (c.options & demangle_edg)))
                return false;
            have_params = true;
            if (c.peek() == '_' && (c.gnu() || (c.options & demangle_edg))) {
                ++c.p;
                if (!c.type(return_type))
                    return false;
            }
        } else if (code == 'H' && c.gnu() && !have_params) {
            // A template function: its arguments, '_', then the parameters
            // and, after another '_', the return type.
            ++c.p;
            // The argument list also sets what X and Y mean for the rest. "max__H1Zi_X01X01_X01"
            // reads <int>, then two parameters and a return type that all resolve to int, giving
            // "int max<int>(int, int)".
            if (!c.template_arguments(template_args) || c.peek() != '_')
                return false;
            ++c.p;
            // Until the return type is read, this also keeps a class at the start of the
            // parameters from being taken for the owner.
            expect_return = true;
        } else if (code == 'L' && (c.options & demangle_hp)) {
            while (c.p < c.end && *c.p != '_')
                ++c.p;
            if (c.p < c.end)
                ++c.p;
        } else if (code == '_') {
            ++c.p;
            if (expect_return) {
                if (!c.type(return_type))
                    return false;
                expect_return = false;
            } else if (c.options & demangle_hp) {
                // In this style an underscore and the digits after it are passed over without
                // output.
                while (is_digit(c.peek()))
                    ++c.p;
            } else {
                return false;
            }
        } else if (c.gnu() && !have_params) {
            // Reached when the suffix has no F, as for member functions. The list must leave the
            // underscore in place if a return type is still to come.
            if (!c.arguments(params, expect_return))
                return false;
            have_params = true;
        } else {
            return false;
        }
    }
    if (ctor || named_ctor || named_dtor) {
        // Constructors and destructors are named after their class, so without one there is
        // nothing to print.
        if (cls.empty())
            return false;
        function = named_dtor ? "~" + last : last;
    }
    if (!have_params)
        params = "(void)";
    result = cls.empty() ? function : cls + c.scope() + function;
    result += template_args;
    // The return type is printed even when parameter lists are not asked for.
    if (!return_type.empty())
        result = return_type + " " + result;
    if (c.options & demangle_params) {
        result += params;
        if (c.options & demangle_ansi) {
            if (c.member_quals & 1)
                result += " const";
            if (c.member_quals & 2)
                result += " volatile";
            if (c.member_quals & 4)
                result += " __restrict";
        }
        if (c.static_member)
            result += " static";
    }
    // Output counts only when the suffix was read to its very end; text left over means the split
    // was wrong.
    return !c.failed && c.p == c.end;
}

bool decode(classic& c, const char* mangled, std::string& result) {
    // With the automatic and first old styles, a suffix that does not
    // decode lets the split move on to a later "__", from a fresh record.
    classic fresh = c;
    // Starting at 1 keeps a leading "__" from being the separator. For "foo__bar__Fi" the first
    // split fails on the suffix "bar__Fi", the second search starts at 5, and the result is
    // foo__bar(int) with parameters printed.
    std::size_t from = 1, next = 0;
    // Each try scans the rest of the name again, so the cap keeps a name full of underscores from
    // taking quadratic time.
    for (int tries = 0; tries < 64; ++tries) {
        c = fresh;
        if (decode_at(c, mangled, from, result, &next))
            return true;
        // The other styles accept the first split only. A record that hit the output limit also
        // stops the retries, as a later split would repeat the cost.
        if (!c.gnu() || next == 0 || c.failed)
            return false;
        from = next;
    }
    return false;
}

bool special(classic& c, const char* name, std::string& result) {
    // Recognizes names that have no ordinary function suffix, one prefix form after another. A
    // form whose prefix fits but whose rest does not decode ends the search, and the record may
    // then be partly used, so callers go on with a fresh one or pass a copy.
    std::size_t len = std::strlen(name);
    // _$_ class: destructor.
    if (len > 3 && name[0] == '_' && is_joiner(name[1]) && name[2] == '_') {
        c.p = name + 3;
        c.end = name + len;
        std::string cls, last;
        if (!c.class_name(cls, &last) || c.p != c.end)
            return false;
        // "_$_3Foo" gives Foo::~Foo, with (void) added when parameters are printed.
        result = cls + c.scope() + "~" + last;
        if (c.options & demangle_params)
            result += "(void)";
        return true;
    }
    // __vt_ / _vt$ class: virtual table.
    if ((len > 5 && std::strncmp(name, "__vt_", 5) == 0) ||
        (len > 4 && std::strncmp(name, "_vt", 3) == 0 && is_joiner(name[3]))) {
        // The two prefixes differ in length, and the second character tells them apart.
        c.p = name + (name[1] == '_' ? 5 : 4);
        c.end = name + len;
        std::string out;
        // Parts are separated by joiners: "_vt$3Foo$3Bar" gives "Foo::Bar virtual table". A part
        // that does not start like an encoded class is copied as it stands up to the next joiner.
        while (c.p < c.end) {
            std::string part;
            if (is_digit(c.peek()) || c.peek() == 'Q' || c.peek() == 't' || c.peek() == 'K') {
                if (!c.class_name(part))
                    return false;
            } else {
                const char* s = c.p;
                while (c.p < c.end && !is_joiner(*c.p))
                    ++c.p;
                part.assign(s, static_cast<std::size_t>(c.p - s));
            }
            if (!out.empty())
                out += c.scope();
            out += part;
            if (c.p < c.end && is_joiner(*c.p))
                ++c.p;
        }
        result = out + " virtual table";
        return true;
    }
    // __thunk_ number _ name.
    if (len > 8 && std::strncmp(name, "__thunk_", 8) == 0) {
        c.p = name + 8;
        c.end = name + len;
        long delta;
        if (!c.number(delta) || c.peek() != '_')
            return false;
        ++c.p;
        // The target is a complete mangled name and is decoded as a nested request. The number is
        // printed negated, so "__thunk_8_" shows delta:-8.
        char* inner = c.nested(c.p);
        if (!inner)
            return false;
        result = "virtual function thunk (delta:" + std::to_string(-delta) + ") for " + inner;
        std::free(inner);
        return true;
    }
    // __tf / __ti type.
    if (len > 4 && name[0] == '_' && name[1] == '_' && name[2] == 't' && (name[3] == 'f' || name[3] == 'i')) {
        c.p = name + 4;
        c.end = name + len;
        std::string t;
        // The type must take up all of the rest: "__ti3Foo" gives "Foo type_info node".
        if (!c.type(t) || c.p != c.end)
            return false;
        result = t + (name[3] == 'f' ? " type_info function" : " type_info node");
        return true;
    }
    // _ class joiner member: a static data member.
    if (len > 2 && name[0] == '_' && (is_digit(name[1]) || name[1] == 'Q' || name[1] == 't')) {
        // The first joiner ends the class, and the class must reach exactly up to it:
        // "_3Foo$count" gives Foo::count. The member's name is copied without decoding.
        const char* j = name + 1;
        while (*j && !is_joiner(*j))
            ++j;
        if (!*j)
            return false;
        c.p = name + 1;
        c.end = j;
        std::string cls;
        if (!c.class_name(cls) || c.p != c.end)
            return false;
        result = cls + c.scope() + (j + 1);
        return true;
    }
    return false;
}

} // namespace

namespace {

// One request at a nesting depth: names inside names (thunk targets,
// pointer template arguments) carry the depth and stack base of the name
// that holds them.
char* classic_request(const char* mangled, int options, int depth, int nesting, std::uintptr_t stack_base) {
    // Names inside names (thunks of thunks) are few in real files; each
    // level rescans the rest of the name.
    if (!mangled || !*mangled || nesting > 16)
        return nullptr;
    classic c{};
    c.options = options;
    c.depth = depth;
    c.nesting = nesting;
    c.depth_limit = (options & demangle_no_recurse_limit) ? INT_MAX : demangle_recursion_limit;
    c.stack_base = stack_base;
    // Made before anything is decoded, so that this request counts as one level itself and ok()
    // can refuse it at once.
    depth_guard g(c);
    if (!g.ok())
        return nullptr;
    // Taken after the guard has counted this request, so the request's own parameter list lies
    // exactly one level deeper. The test in arguments relies on that.
    c.base_depth = c.depth;
    std::string result;
    const char* name = mangled;
    std::string lead;
    bool ok = false;
    if (c.gnu() && special(c, name, result)) {
        ok = true;
    } else {
        // A failed special may have moved the cursor, filled tables or set the failure flag. The
        // new record keeps only the settings and limits. Its depth must be the current one,
        // because the guard still refers to c and will lower that depth by one.
        classic fresh{};
        fresh.options = options;
        fresh.depth = c.depth;
        fresh.base_depth = c.base_depth;
        fresh.nesting = c.nesting;
        fresh.depth_limit = c.depth_limit;
        fresh.stack_base = c.stack_base;
        c = fresh;
        // The length test makes sure that something is left after the six characters of the
        // prefix.
        if (std::strlen(name) >= 7 && (std::strncmp(name, "_imp__", 6) == 0 || std::strncmp(name, "__imp_", 6) == 0)) {
            name += 6;
            lead = "import stub for ";
        }
        std::size_t len = std::strlen(name);
        if (len >= 11 && std::strncmp(name, "_GLOBAL_", 8) == 0 && is_joiner(name[8]) &&
            (name[9] == 'I' || name[9] == 'D') && name[10] == name[8]) {
            lead = name[9] == 'I' ? "global constructors keyed to " : "global destructors keyed to ";
            // Only special forms are decoded behind this prefix, and on a copy; another name is
            // shown as it stands, so "_GLOBAL_$I$foo" gives "global constructors keyed to foo".
            classic sub = c;
            if (!special(sub, name + 11, result))
                result = name + 11;
            ok = true;
        } else if ((options & (demangle_arm | demangle_hp | demangle_edg)) &&
                   (std::strncmp(name, "__std__", 7) == 0 || std::strncmp(name, "__sti__", 7) == 0)) {
            lead = name[4] == 'd' ? "global destructors keyed to " : "global constructors keyed to ";
            result = name + 7;
            ok = true;
        } else if (!c.gnu() && std::strncmp(name, "__vtbl__", 8) == 0) {
            c.p = name + 8;
            c.end = name + std::strlen(name);
            std::string out;
            // Classes are separated by two underscores: "__vtbl__3Foo__3Bar" gives "Foo::Bar
            // virtual table". Anything else between or after them fails the request.
            while (c.p < c.end) {
                std::string part;
                if (!c.class_name(part))
                    return nullptr;
                out += (out.empty() ? "" : "::") + part;
                if (c.p + 1 < c.end && c.p[0] == '_' && c.p[1] == '_')
                    c.p += 2;
                else if (c.p != c.end)
                    return nullptr;
            }
            result = out + " virtual table";
            ok = true;
        } else {
            ok = decode(c, name, result);
        }
    }
    if (!ok)
        return nullptr;
    return strdup_or_exit((lead + result).c_str());
}

} // namespace

char* classic::nested(const char* name) {
    // The V3 demangler bounds itself; the old scheme goes on at this depth.
    if (options & (demangle_auto | demangle_v3)) {
        if (char* text = v3_demangle(name, options))
            return text;
        if (options & demangle_v3)
            return nullptr;
    }
    // Depth and nesting continue from the enclosing name and the stack base stays the same, so all
    // nested names share one set of limits and do not each start anew.
    return classic_request(name, options, depth + 1, nesting + 1, stack_base);
}

char* classic_demangle_name(const char* mangled, int options) {
    // The frame address taken here is the point from which the stack use of this request and its
    // nested names is measured.
    return classic_request(mangled, options, 0, 0, reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
}

int classic_operator_text(const char* mangled_operator, char* buffer, std::size_t size, int options) {
    (void)options;
    if (!mangled_operator || !buffer || size == 0)
        return 0;
    const operator_row* row = operator_by_name(mangled_operator, std::strlen(mangled_operator));
    if (!row)
        return 0;
    std::string text = std::string("operator") + row->text;
    // A buffer that is too small gets nothing instead of a shortened text: "pl" needs 10 bytes for
    // "operator+" and its terminator.
    if (text.size() + 1 > size)
        return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

// Expects the operator's text as the table has it, without "operator" and with the leading space
// of word operators. The first row of the wanted scheme wins, so "->" gives "pt" with
// demangle_ansi and "component" without it. The result points into the static table and must not
// be freed.
const char* classic_mangle_operator(const char* text, int options) {
    if (!text)
        return nullptr;
    for (const operator_row& row : classic_operator_table)
        if (std::strcmp(row.text, text) == 0 && (row.ansi & demangle_ansi) == (options & demangle_ansi))
            return row.mangled;
    return nullptr;
}
