// The demangling entry: chooses the V3, Java, Ada or old-scheme decoder
// from the request's option bits and the process-wide current style.
#include "utility/demangle.h"

#include <cstring>

#include "utility/alloc.h"

// The lookups below stop at the null name, so that row must stay last.
const demangle_style_row demangle_styles[11] = {
    {"none", -1, "Demangling disabled"},
    {"auto", demangle_auto, "Automatic selection based on executable"},
    {"qirn", demangle_qirn, "First old C++ scheme (qirn) style demangling"},
    {"lucid", demangle_lucid, "Lucid (lcc) style demangling"},
    {"arm", demangle_arm, "ARM style demangling"},
    {"hp", demangle_hp, "HP (aCC) style demangling"},
    {"edg", demangle_edg, "EDG style demangling"},
    {"qirn-v3", demangle_v3, "V3 C++ ABI (Itanium) style demangling"},
    {"java", demangle_java, "Java style demangling"},
    {"dravo", demangle_ada, "Dravo style demangling"},
    {nullptr, 0, nullptr},
};

int current_demangle_style = demangle_auto;
char demangle_joiners[3] = {'$', '.', '$'};

// Tries the decoders in a fixed order, and the first text wins. With the style "none" the answer
// is a plain copy, so the caller frees the result in that case too.
char* demangle_symbol_name(const char* mangled, int options) {
    if (!mangled)
        return nullptr;
    if (current_demangle_style == -1)
        return strdup_or_exit(mangled);
    // A request with only demangle_params (0x1) has no style bit and becomes 0x101 under the
    // initial style.
    if ((options & demangle_style_mask) == 0)
        options |= current_demangle_style & demangle_style_mask;
    if (options & (demangle_auto | demangle_v3)) {
        if (char* text = v3_demangle(mangled, options))
            return text;
        // An explicit V3 request ends here, while the automatic style goes on to the older
        // decoders.
        if (options & demangle_v3)
            return nullptr;
    }
    if (options & demangle_java) {
        if (char* text = v3_demangle_java(mangled))
            return text;
    }
    if (options & demangle_ada)
        return demangle_ada_name(mangled);
    return classic_demangle_name(mangled, options);
}

// The code -1 of "none" is accepted as well and switches decoding off.
int set_demangle_style(int style) {
    for (const demangle_style_row* row = demangle_styles; row->name; ++row) {
        if (row->code == style) {
            current_demangle_style = style;
            return style;
        }
    }
    return 0;
}

// A result of -1 is a valid code here, so callers must test for 0 and not for a negative value.
int demangle_style_by_name(const char* name) {
    if (!name)
        return 0;
    for (const demangle_style_row* row = demangle_styles; row->name; ++row)
        if (std::strcmp(row->name, name) == 0)
            return row->code;
    return 0;
}

// Replaces only the first joiner; the other two remain accepted.
void set_demangle_joiner(char joiner) { demangle_joiners[0] = joiner; }
