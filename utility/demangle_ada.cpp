// Ada (Dravo) name decoder: turns the compiler's encoded Ada names into
// dotted Ada names; what it cannot decode comes back in angle brackets.
#include "utility/demangle.h"

#include <cstring>
#include <string>

#include "utility/alloc.h"

namespace {

struct ada_operator {
    const char* encoded;
    const char* text;
};

// No encoded name is a prefix of another, so the prefix search in decode gives the same hit in
// whatever order the rows stand.
const ada_operator ada_operator_table[19] = {
    {"Oabs", "abs"},  {"Oand", "and"},    {"Omod", "mod"},  {"Onot", "not"},  {"Oor", "or"},
    {"Orem", "rem"},  {"Oxor", "xor"},    {"Oeq", "="},     {"One", "/="},    {"Olt", "<"},
    {"Ole", "<="},    {"Ogt", ">"},       {"Oge", ">="},    {"Oadd", "+"},    {"Osubtract", "-"},
    {"Oconcat", "&"}, {"Omultiply", "*"}, {"Odivide", "/"}, {"Oexpon", "**"},
};

bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

char* copy_out(const std::string& text) {
    char* out = static_cast<char*>(malloc_or_exit(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// Decodes s into out; false when the name is not a valid encoding.
bool decode(const char* s, std::string& out) {
    // From here on each turn of the loop reads one component and then what follows it. For
    // "pack__Oadd__2" it appends pack, turns "__" into a dot, appends "+" in quotes and skips the
    // overload number, giving pack."+".
    if (!(*s >= 'a' && *s <= 'z'))
        return false;
    std::size_t i = 0;
    for (;;) {
        // One component: an operator, or a run of lower-case letters and
        // digits with single underscores inside it.
        if (s[i] == 'O') {
            const ada_operator* hit = nullptr;
            for (const ada_operator& op : ada_operator_table) {
                if (std::strncmp(s + i, op.encoded, std::strlen(op.encoded)) == 0) {
                    hit = &op;
                    break;
                }
            }
            if (!hit)
                return false;
            out += '"';
            out += hit->text;
            out += '"';
            i += std::strlen(hit->encoded);
        } else {
            // A component needs at least one letter or digit, so a separator with nothing after it
            // fails here.
            if (!lower_or_digit(s[i]))
                return false;
            while (lower_or_digit(s[i]) ||
                   (s[i] == '_' && i > 0 && lower_or_digit(s[i - 1]) && lower_or_digit(s[i + 1]))) {
                out += s[i];
                ++i;
            }
        }
        // A double underscore has three readings, told apart by the next character: a digit starts
        // an overload number, a third underscore one of two fixed endings, and anything else must
        // begin a new component.
        if (s[i] == '_' && s[i + 1] == '_') {
            if (digit(s[i + 2])) {
                // An overload number: "__" digits, then "_" digits groups.
                i += 2;
                while (digit(s[i]))
                    ++i;
                // Each further group is skipped without output, so "f__2_1" decodes to f.
                while (s[i] == '_' && digit(s[i + 1])) {
                    ++i;
                    while (digit(s[i]))
                        ++i;
                }
            } else if (s[i + 2] == '_') {
                if (std::strcmp(s + i, "___elabb") == 0) {
                    out += "'Elab_Body";
                    return true;
                }
                if (std::strcmp(s + i, "___elabs") == 0) {
                    out += "'Elab_Spec";
                    return true;
                }
                return false;
            } else {
                out += '.';
                i += 2;
                continue;
            }
        } else if (s[i] == '_') {
            // _E<digits>s or _B<digits>s at the very end.
            if (s[i + 1] != 'E' && s[i + 1] != 'B')
                return false;
            // The suffix leaves no trace in the output: "proc_E3s" decodes to proc. Anything after
            // the 's' makes the whole name invalid.
            std::size_t j = i + 2;
            if (!digit(s[j]))
                return false;
            while (digit(s[j]))
                ++j;
            return s[j] == 's' && s[j + 1] == '\0';
        }
        // What may end the name after a component.
        const char* rest = s + i;
        if (*rest == '\0' || std::strcmp(rest, "TKB") == 0)
            return true;
        // This marker is followed by another component, as a plain "__" is: "workTK__run" gives
        // work.run.
        if (std::strncmp(rest, "TK__", 4) == 0) {
            out += '.';
            i += 4;
            continue;
        }
        if ((rest[0] == 'N' || rest[0] == 'P') && rest[1] == '\0')
            return true;
        // What remains may be an 'X' with an optional 'b' or 'n', then optionally a dot and digits
        // up to the end. Both are dropped, so "name.12" and "nameXb.12" decode to name.
        const char* dot = nullptr;
        if (rest[0] == 'X') {
            dot = rest + 1;
            if (*dot == 'b' || *dot == 'n')
                ++dot;
            if (*dot == '\0')
                return true;
        } else {
            dot = rest;
        }
        if (dot[0] == '.' && digit(dot[1])) {
            const char* p = dot + 1;
            while (digit(*p))
                ++p;
            return *p == '\0';
        }
        return false;
    }
}

} // namespace

// The prefix "_ada_" is removed before decoding and does not come back on failure: "_ada_Foo" is
// answered as "<Foo>". The caller frees the result.
char* demangle_ada_name(const char* encoded) {
    if (!encoded)
        encoded = "";
    const char* s = encoded;
    if (std::strncmp(s, "_ada_", 5) == 0)
        s += 5;
    std::string out;
    // After a failure out may hold a partial name, so the fallbacks below build their answers from
    // s alone.
    if (decode(s, out))
        return copy_out(out);
    // A name already in brackets is copied as it stands instead of getting a second pair.
    if (s[0] == '<')
        return copy_out(s);
    return copy_out("<" + std::string(s) + ">");
}
