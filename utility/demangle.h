// Symbol demangling: one entry that turns a compiler-encoded symbol name
// back into the name a programmer wrote, choosing among the V3-ABI (C++ and
// Java) demangler, the old-scheme demangler and the Ada decoder.
//
// Mangled names come from files that anyone can make: every decoder bounds
// its recursion, checks every back-reference against what exists and gives
// up cleanly (null) on input it cannot handle instead of crashing.
#pragma once

#include <cstddef>

// demangle_options bits.
enum : int {
    demangle_params = 0x1,        // print function parameter lists
    demangle_ansi = 0x2,          // print const/volatile; accept the ANSI operator codes
    demangle_java = 0x4,          // Java mode
    demangle_verbose = 0x8,       // standard abbreviations in their full form (V3)
    demangle_types = 0x10,        // accept a bare type where a mangled name is expected (V3)
    demangle_ret_postfix = 0x20,  // a function type's parameters before its return type (V3)
    demangle_auto = 0x100,
    demangle_qirn = 0x200,
    demangle_lucid = 0x400,
    demangle_arm = 0x800,
    demangle_hp = 0x1000,
    demangle_edg = 0x2000,
    demangle_v3 = 0x4000,
    demangle_ada = 0x8000,
    // Lifts the nesting-depth limit of the decoders; they still stop cleanly
    // before the host stack runs out.
    demangle_no_recurse_limit = 0x40000,
    demangle_style_mask = 0xff04,
};

// Nesting depth past which the decoders give up unless
// demangle_no_recurse_limit is given.
inline constexpr int demangle_recursion_limit = 2048;

struct demangle_style_row {
    const char* name;
    int code;
    const char* description;
};

// Ten rows and an end row of zeros.
extern const demangle_style_row demangle_styles[11];

// Process-wide: the style used when a request names none (initially auto).
extern int current_demangle_style;
// Process-wide: the joiner characters the old scheme accepts in special names.
extern char demangle_joiners[3];

// Newly allocated readable text (free() it), or null.
char* demangle_symbol_name(const char* mangled, int options);
// The code after setting the style to it, or 0 for a code no row has.
int set_demangle_style(int style);
// The code of the row with that name, or 0.
int demangle_style_by_name(const char* name);
void set_demangle_joiner(char joiner);

// ---- V3 ABI -------------------------------------------------------------

using demangle_callback = void (*)(const char* piece, std::size_t length, void* opaque);

char* v3_demangle(const char* mangled, int options);
char* v3_demangle_java(const char* mangled);
// out_size: the allocated size, 1 when allocation failed, 0 when decoding failed.
char* v3_demangle_to_string(const char* mangled, int options, std::size_t* out_size);
int v3_demangle_callback(const char* mangled, int options, demangle_callback callback, void* opaque);
int v3_demangle_java_callback(const char* mangled, demangle_callback callback, void* opaque);
// 1 complete, 2 base object, 3 complete allocating; 0 when no constructor.
int v3_constructor_kind(const char* mangled);
// 1 deleting, 2 complete, 3 base object; 0 when no destructor.
int v3_destructor_kind(const char* mangled);

struct v3_node;
int v3_print_tree_to_callback(int options, const v3_node* tree, demangle_callback callback, void* opaque);
char* v3_print_tree_to_string(int options, const v3_node* tree, std::size_t initial_size, std::size_t* out_size);
int v3_fill_name(v3_node* node, const char* text, std::size_t length);
int v3_fill_extended_operator(v3_node* node, int args, v3_node* name);
int v3_fill_constructor(v3_node* node, int kind, v3_node* name);
int v3_fill_destructor(v3_node* node, int kind, v3_node* name);

// ---- old schemes and Ada -------------------------------------------------

struct classic_work;
// Newly allocated text, or null. The work record is the caller's (zeroed,
// options set); classic_work_release frees what it gathered.
char* classic_demangle_name(const char* mangled, int options);
// Never null: undecodable names come back in angle brackets.
char* demangle_ada_name(const char* encoded);
// 1 and "operator..." in the buffer (of size bytes), or 0.
int classic_operator_text(const char* mangled_operator, char* buffer, std::size_t size, int options);
// The mangled name of the row with that text, or null.
const char* classic_mangle_operator(const char* text, int options);
