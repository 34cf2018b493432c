// The V3-ABI demangler's tree: the parser builds v3_node records in an
// array sized from the input, the printer walks them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utility/demangle.h"

enum class v3_kind : std::uint8_t {
    name = 0,
    qualified_name,
    local_name,
    typed_name,
    template_,
    template_param,
    function_param,
    constructor,
    destructor,
    vtable, // 9
    vtt,
    construction_vtable,
    typeinfo,
    typeinfo_name,
    typeinfo_fn,
    thunk,
    virtual_thunk,
    covariant_thunk,
    java_class,
    guard,
    reference_temporary,
    hidden_alias, // 21
    standard_substitution,
    restrict_,
    volatile_,
    const_,
    restrict_this,
    volatile_this,
    const_this, // 28
    vendor_qualifier,
    pointer,
    reference,
    rvalue_reference,
    complex,
    imaginary, // 34
    builtin,
    vendor_type,
    function_type,
    array_type,
    pointer_to_member,
    fixed_type,
    vector_type,
    arglist, // 42
    template_arglist,
    operator_,
    extended_operator,
    cast,
    unary,
    binary,
    binary_args,
    trinary,
    trinary_arg1,
    trinary_arg2,
    literal,
    literal_neg,
    java_resource,
    compound_name,
    character,
    number,
    decltype_,
    global_constructors,
    global_destructors,
    lambda,
    default_arg,
    unnamed_type,
    pack_expansion, // 65
    // Forms of later compilers, past the classic set.
    abi_tag,            // L name, R tag
    reference_this,     // & and && qualifiers of a member function
    rvalue_reference_this,
    tls_init,
    tls_wrapper,
    transaction_clone,
    non_transaction_clone,
    clone,              // L encoding, R suffix text
    exception_spec,     // L function type, R expression (noexcept(...)) or none
    throw_spec,         // L function type, R type list
    transaction_safe,   // L function type
    argument_pack,      // L argument list
    initializer_list,   // L type or none, R expression list
    structured_binding, // L name list
    lambda_auto,        // a template parameter of a lambda's own signature
    conversion,         // L type, R expression list (T(a, b))
    new_expression,     // L placement list, R type-and-initializer (binary_args)
    string_literal_expr,
    nullptr_literal,
    friend_name,        // L name
    module_name,        // unused placeholder for completeness
    member_scope,       // L scope (class), R name: "A::b" inside expressions
    vendor_expression,  // L name, R argument list
    bit_int,            // L width expression, number 1 = unsigned
    this_expr,
    pack_index,         // L pack, R index
    requires_clause,    // L typed name, R constraint expression
    template_param_object, // L template argument
    count_
};

struct v3_builtin_row {
    const char* name;
    const char* java_name;
    int print_class; // 1 int .. 6 unsigned long long, 7 bool, 8 floating, 9 void, 0 other
};

struct v3_operator_row {
    const char* code;
    const char* text;
    int arity;
};

struct v3_node {
    v3_kind kind;
    // Set while the printer is inside this node, to stop on reference cycles.
    mutable std::uint8_t printing;
    union {
        struct {
            const v3_node* left;
            const v3_node* right;
        } pair;
        struct {
            const char* text;
            std::size_t length;
        } name;
        long number;
        const v3_builtin_row* builtin;
        const v3_operator_row* op;
        struct {
            int args;
            const v3_node* name;
        } ext_op;
        struct {
            int kind;
            const v3_node* name;
        } xtor;
        struct {
            const v3_node* length;
            int accum;
            int saturating;
        } fixed;
        struct {
            const v3_node* params;
            long number;
        } lambda;
        struct {
            const char* text;
            std::size_t length;
            const char* full_text;
            std::size_t full_length;
        } std_sub;
        char character;
    } u;
};

// The builtin rows of the V3 table, 'a' to 'z' then the D forms.
extern const v3_builtin_row v3_builtin_rows[];
extern const v3_operator_row v3_operator_rows[];
