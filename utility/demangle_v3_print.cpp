// V3-ABI demangler, second pass: walks the tree built by the parser and
// delivers the readable text in pieces of at most 255 characters.
//
// Types print as C declarators: the modifiers peeled off a type wait in a
// list (on the host stack, one entry per level) and print around the base
// type, in parentheses where a function or array type needs them. Every
// walk is bounded by a depth limit, the host stack it uses and a budget of
// work and output, so reference cycles and exponential trees fail cleanly.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "utility/demangle_v3.h"
#include "utility/demangle_v3_internal.h"

namespace {

// Output and work past which a request fails: substitutions let a short
// name describe an exponentially long text.
constexpr std::size_t output_limit = std::size_t{16} << 20;
// Counted by charge(), one unit for each list cell, template argument step or node visited. The
// test is strictly greater, so exactly 67,108,864 units still pass and the next one fails the
// request.
constexpr std::size_t work_limit = std::size_t{64} << 20;

// One link per enclosing template, innermost first. The links live in the stack frames of
// print_inner, so a pointer to one must not outlive the call that made it. The right child of tmpl
// is the argument list.
struct template_context {
    const v3_node* tmpl;
    const template_context* next;
};

// An item is chained to others in two ways: next runs on along the same level, while inner holds
// the declarator that a function or array type encloses. For a pointer to a function the pointer
// item is the inner of the function_tail, which is why it lands inside the parentheses.
struct decl_item {
    enum class what : std::uint8_t { modifier, function_tail, array_tail } w;
    v3_kind kind;                    // modifier: the modifier printed
    const v3_node* node;             // modifier node, function type or array type
    const v3_node* name;             // function_tail: the name of a typed name
    const decl_item* inner;          // tails: what prints inside them
    const decl_item* next;           // printed after this item
    const template_context* context; // in force when the item was made
    bool after_return;               // function_tail: a return type printed before it
};

// Tells find_pack whether it may read u.pair. Kinds listed here keep something else in the union.
// The default is true, so a new kind that does not use u.pair must be added to the list, or
// find_pack would follow garbage pointers.
bool is_pair_kind(v3_kind k) {
    switch (k) {
    case v3_kind::name:
    case v3_kind::template_param:
    case v3_kind::function_param:
    case v3_kind::constructor:
    case v3_kind::destructor:
    case v3_kind::standard_substitution:
    case v3_kind::builtin:
    case v3_kind::fixed_type:
    case v3_kind::operator_:
    case v3_kind::extended_operator:
    case v3_kind::character:
    case v3_kind::number:
    case v3_kind::lambda:
    case v3_kind::default_arg:
    case v3_kind::unnamed_type: return false;
    default: return true;
    }
}

// The template whose arguments the template parameters of a typed name
// stand for: the function's own, or for a member that is no template
// itself (in a requires-clause), its class's.
const v3_node* typed_name_template(const v3_node* t) {
    // For a local name the entity itself is the right child; the left one is the scope around it.
    if (t->kind == v3_kind::local_name)
        t = t->u.pair.right;
    while (t->kind == v3_kind::abi_tag)
        t = t->u.pair.left;
    // A qualified name that is not itself a template takes its scope's arguments: for A<int>::f
    // the left child is the template A<int>, and that is the result. If the scope is no template
    // either, the result is null and callers keep the context they have.
    if (t->kind == v3_kind::qualified_name) {
        t = t->u.pair.left;
        while (t->kind == v3_kind::abi_tag)
            t = t->u.pair.left;
    }
    return t->kind == v3_kind::template_ ? t : nullptr;
}

// The function type itself and the wrappers whose left child leads down to it, the same set that
// print_type hands to print_function.
bool is_function_kind(v3_kind k) {
    switch (k) {
    case v3_kind::function_type:
    case v3_kind::const_this:
    case v3_kind::volatile_this:
    case v3_kind::restrict_this:
    case v3_kind::reference_this:
    case v3_kind::rvalue_reference_this:
    case v3_kind::exception_spec:
    case v3_kind::throw_spec:
    case v3_kind::transaction_safe: return true;
    default: return false;
    }
}

// The state of one walk. Failure is sticky: once failed is set, put() drops all text and the loops
// and calls unwind without cleaning up beyond their own saved fields. Pieces already handed to the
// callback are not recalled.
struct printer {
    int options;
    demangle_callback callback;
    void* opaque;
    // Holds 255 characters of text plus the terminator that flush() writes at buf[len].
    char buf[256];
    std::size_t len = 0;
    // The last character written, kept apart from buf because spacing decisions need it even just
    // after a flush has emptied the buffer.
    char last = '\0';
    bool failed = false;
    // A separator that is owed but not yet written. put() writes it ahead of the next non-empty
    // text.
    const char* pending_sep = nullptr;
    std::size_t total = 0;
    std::size_t work = 0;
    // The innermost template context. Whoever changes it saves the old value and puts it back,
    // since contexts sit in stack frames that are about to go away.
    const template_context* templates = nullptr;
    // The element of an argument pack being printed, counted from 0, or -1 when no pack expansion
    // is in progress.
    long pack_index = -1;
    int paren_depth = 0;
    // Above zero while the parameters of a lambda print. Template parameters then stand for auto
    // parameters and are not looked up.
    int lambda_depth = 0;
    v3_depth depth;

    bool java() const { return (options & demangle_java) != 0; }

    // Text is delivered with a terminator, but the length passed on leaves it out. After a failure
    // the buffer is emptied without a call.
    void flush() {
        if (len > 0 && !failed) {
            buf[len] = '\0';
            callback(buf, len, opaque);
        }
        len = 0;
    }
    void raw(const char* s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            // Flushes before a character would take the terminator's place. With an empty buffer,
            // 300 characters go out as one piece of 255, and 45 stay waiting.
            if (len == 255)
                flush();
            buf[len++] = s[i];
        }
        if (n > 0)
            last = s[n - 1];
        // Counts separators as well as text. print_list and the pack expansion compare total
        // before and after an item to learn whether it printed anything.
        total += n;
        if (total > output_limit)
            failed = true;
    }
    void put(const char* s, std::size_t n) {
        // Empty text must return before the separator is written, otherwise an item that prints
        // nothing would still bring out a comma.
        if (failed || n == 0)
            return;
        if (pending_sep) {
            const char* sep = pending_sep;
            // Cleared before it is written, so the separator is paid exactly once.
            pending_sep = nullptr;
            raw(sep, std::strlen(sep));
        }
        raw(s, n);
    }
    void put(std::string_view s) { put(s.data(), s.size()); }
    void put(char c) { put(&c, 1); }
    void put_number(long value) {
        char text[32];
        // A 64-bit long needs at most 20 characters with its sign, so the text cannot be cut short
        // and n is its true length.
        int n = std::snprintf(text, sizeof text, "%ld", value);
        put(text, static_cast<std::size_t>(n));
    }
    // Returns false once the request has failed for whatever reason, so a caller's loop also stops
    // on a failure raised elsewhere.
    bool charge() {
        if (++work > work_limit)
            failed = true;
        return !failed;
    }

    // Index counts from 0 along the list of the innermost template only. Null means no context, no
    // arguments, an index past the end or a spent budget; only the last of these sets failed here,
    // and resolve() turns the others into a failure.
    const v3_node* lookup_template_arg(long index) {
        if (!templates)
            return nullptr;
        const v3_node* t = templates->tmpl;
        const v3_node* list = t->u.pair.right;
        // An argument list without arguments can be a single cell whose left child is null.
        if (!list || !list->u.pair.left)
            return nullptr;
        for (long i = 0; list; list = list->u.pair.right, ++i) {
            if (!charge())
                return nullptr;
            if (i == index)
                return list->u.pair.left;
        }
        return nullptr;
    }
    // The argument a template parameter stands for; an element of an
    // argument pack while a pack expansion prints.
    const v3_node* resolve(const v3_node* n) {
        // An argument may itself be a template parameter, so the lookup repeats, in the same
        // context each time. After 65 replacements the parameter is returned as it is, which ends
        // the loop for one that resolves to itself.
        for (int hops = 0; n && n->kind == v3_kind::template_param; ++hops) {
            if (hops > 64 || lambda_depth > 0)
                return n;
            const v3_node* a = lookup_template_arg(n->u.number);
            if (!a) {
                failed = true;
                return nullptr;
            }
            // Outside an expansion pack_index is -1 and the pack is returned whole, to print as a
            // list. Inside one, the walk goes pack_index cells along it.
            if (a->kind == v3_kind::argument_pack && pack_index >= 0) {
                const v3_node* item = a->u.pair.left;
                for (long i = 0; item && i < pack_index; ++i)
                    item = item->u.pair.right;
                // The number of rounds comes from the first pack find_pack meets. If the pattern
                // names a second, shorter pack, its elements run out here and the request fails.
                if (!item) {
                    failed = true;
                    return nullptr;
                }
                a = item->u.pair.left;
            }
            n = a;
        }
        return n;
    }

    const v3_node* find_pack(const v3_node* n);
    void print(const v3_node* n);
    void print_inner(const v3_node* n);
    void print_type(const v3_node* n, const decl_item* d);
    void print_items(const decl_item* d);
    void print_item(const decl_item* d);
    void print_function(const v3_node* fn, const decl_item* d, const v3_node* name, const v3_node* extra);
    void print_function_tail(const decl_item* tail);
    void print_function_suffixes(const v3_node* fn);
    void print_array(const v3_node* arr, const decl_item* d);
    void print_list(const v3_node* list, const char* sep);
    void print_template(const v3_node* n);
    void print_name_text(const char* s, std::size_t n);
    void print_operand(const v3_node* n);
    void print_expression(const v3_node* n);
    void print_literal(const v3_node* n);
    void print_operator_text(const v3_operator_row* row, bool as_name);
};

// Depth-first search, left child before right, for the first template parameter bound to an
// argument pack in the current context. Null means either that there is none or that a limit was
// hit, so callers have to check failed to tell the two apart.
const v3_node* printer::find_pack(const v3_node* n) {
    v3_depth_guard g(depth);
    if (!g || !charge()) {
        failed = true;
        return nullptr;
    }
    if (!n)
        return nullptr;
    if (n->kind == v3_kind::template_param) {
        const v3_node* a = lookup_template_arg(n->u.number);
        return a && a->kind == v3_kind::argument_pack ? a : nullptr;
    }
    // A nested expansion's pack belongs to it.
    if (n->kind == v3_kind::pack_expansion)
        return nullptr;
    // A lambda keeps its parameters outside u.pair, so they need their own step before the
    // is_pair_kind test turns the node away.
    if (n->kind == v3_kind::lambda)
        return find_pack(n->u.lambda.params);
    if (!is_pair_kind(n->kind))
        return nullptr;
    if (n->kind == v3_kind::name || n->kind == v3_kind::vendor_type)
        return nullptr;
    if (const v3_node* p = find_pack(n->u.pair.left))
        return p;
    // Without this check a search that ran out of budget on the left would go on into the right
    // subtree.
    if (failed)
        return nullptr;
    return find_pack(n->u.pair.right);
}

void printer::print_list(const v3_node* list, const char* sep) {
    // A list with nothing in it is either null or one cell with a null left child; both print
    // nothing.
    if (!list || !list->u.pair.left)
        return;
    // The separator is owed until the next item prints something, so an
    // item that prints nothing (an empty pack) takes none with it.
    bool any = false;
    for (; list && !failed; list = list->u.pair.right) {
        if (!charge())
            return;
        // For int, an empty pack and char: the comma is owed after int, the pack leaves it owed,
        // and char brings it out, giving "int, char" with one comma.
        if (any)
            pending_sep = sep;
        std::size_t before = total;
        print(list->u.pair.left);
        if (total != before)
            any = true;
    }
    // Drops a comma still owed when the last items printed nothing. If no item printed,
    // pending_sep is left alone, because it may be one that an enclosing list still owes.
    if (any)
        pending_sep = nullptr;
}

void printer::print_name_text(const char* s, std::size_t n) {
    if (!java()) {
        put(s, n);
        return;
    }
    // Java escapes: __U<hex>_ for a character up to 0xFF.
    for (std::size_t i = 0; i < n; ++i) {
        // The bound leaves room for at least one digit and the closing underscore after the U.
        // "__U24_" becomes the character 0x24, a dollar sign.
        if (i + 4 < n && s[i] == '_' && s[i + 1] == '_' && s[i + 2] == 'U') {
            std::size_t j = i + 3;
            unsigned value = 0;
            bool ok = false;
            for (; j < n; ++j) {
                char c = s[j];
                unsigned d;
                if (c >= '0' && c <= '9')
                    d = static_cast<unsigned>(c - '0');
                else if (c >= 'a' && c <= 'f')
                    d = static_cast<unsigned>(c - 'a' + 10);
                else
                    break;
                value = value * 16 + d;
                // Stopping here keeps value from overflowing on a long run of digits. The
                // oversized value then fails the test below and the text prints unchanged. Only
                // lower-case hex digits count.
                if (value > 0xff)
                    break;
                ok = true;
            }
            if (ok && j < n && s[j] == '_' && value <= 0xff) {
                put(static_cast<char>(value));
                // j stands on the closing underscore, and the loop's own increment steps over it.
                i = j;
                continue;
            }
        }
        // Also reached when an escape turns out malformed: just its first underscore prints here,
        // and scanning resumes with the next character.
        put(s[i]);
    }
}

// With as_name the operator is the name of a function, as in "operator+" or "operator new", where
// a word needs a blank after "operator". Without it the bare text prints inside an expression and
// keeps its trailing blank, which separates it from the operand.
void printer::print_operator_text(const v3_operator_row* row, bool as_name) {
    std::size_t n = std::strlen(row->text);
    if (as_name) {
        put("operator");
        if (row->text[0] >= 'a' && row->text[0] <= 'z')
            put(' ');
        // "sizeof " and its kind print without their trailing blank here.
        if (n > 0 && row->text[n - 1] == ' ')
            --n;
    }
    put(row->text, n);
}

void printer::print_template(const v3_node* n) {
    const v3_node* name = n->u.pair.left;
    // In Java style JArray<X> prints as X[], the name and the angle brackets being dropped.
    if (java() && name->kind == v3_kind::name && name->u.name.length == 6 &&
        std::memcmp(name->u.name.text, "JArray", 6) == 0) {
        print(n->u.pair.right);
        put("[]");
        return;
    }
    // The name prints outside any pack expansion of the arguments.
    print(name);
    // Keeps the name operator< apart from the bracket that opens the arguments: "operator< <int>".
    if (last == '<')
        put(' ');
    put('<');
    print(n->u.pair.right);
    // Nested templates close as "> >", so A<B<int>> prints as "A<B<int> >".
    if (last == '>')
        put(' ');
    put('>');
}

void printer::print_item(const decl_item* d) {
    const template_context* saved = templates;
    // An item prints later than it was made, perhaps after the walk has entered another template.
    // The context stored in it makes its template parameters resolve as they would have at the
    // place where it was peeled off.
    templates = d->context;
    switch (d->w) {
    case decl_item::what::modifier:
        switch (d->kind) {
        case v3_kind::pointer:
            // Java style has no pointer sign. print_type already drops pointers there.
            if (!java())
                put('*');
            break;
        case v3_kind::reference: put('&'); break;
        case v3_kind::rvalue_reference: put("&&"); break;
        case v3_kind::const_: put(" const"); break;
        case v3_kind::volatile_: put(" volatile"); break;
        case v3_kind::restrict_: put(" restrict"); break;
        case v3_kind::vendor_qualifier:
            put(' ');
            print(d->node->u.pair.right);
            break;
        case v3_kind::pointer_to_member:
            // Gives "int C::*" for a data member, but "(C::*" without a blank just inside an
            // opening parenthesis. The left child is the class.
            if (last != '(')
                put(' ');
            print(d->node->u.pair.left);
            put("::*");
            break;
        default: break;
        }
        break;
    case decl_item::what::function_tail: print_function_tail(d); break;
    case decl_item::what::array_tail: {
        if (d->inner) {
            // An array of arrays needs no parentheses. For an array of 2 arrays of 3 int, the tail
            // for 3 has the tail for 2 as its inner, so [2] prints first and the result is "int
            // [2][3]".
            if (d->inner->w == decl_item::what::array_tail) {
                print_items(d->inner);
            } else {
                // Other declarators bind less tightly than the brackets and need parentheses: a
                // pointer to an array of 3 int prints as "int (*) [3]".
                put(" (");
                ++paren_depth;
                print_items(d->inner);
                --paren_depth;
                put(')');
            }
        }
        // Dimensions that follow one another stay together; after anything else a blank comes
        // before the bracket.
        if (last != ']')
            put(' ');
        put('[');
        // An array of unknown bound has no dimension node and prints as "[]".
        if (d->node->u.pair.left)
            print(d->node->u.pair.left);
        put(']');
        break;
    }
    }
    templates = saved;
}

// The head of the list is the modifier nearest the base type. A pointer to const char peels to the
// pointer first and const second, and const is put in front, so the text is "char const*".
void printer::print_items(const decl_item* d) {
    for (; d && !failed; d = d->next)
        print_item(d);
}

void printer::print_function_suffixes(const v3_node* fn) {
    v3_depth_guard g(depth);
    if (!g) {
        failed = true;
        return;
    }
    if (!fn || fn->kind == v3_kind::function_type)
        return;
    // Recursing before printing puts the wrapper nearest the function type first, so the suffixes
    // come out from the inside to the outside of the tree.
    print_function_suffixes(fn->u.pair.left);
    switch (fn->kind) {
    case v3_kind::const_this: put(" const"); break;
    case v3_kind::volatile_this: put(" volatile"); break;
    case v3_kind::restrict_this: put(" restrict"); break;
    case v3_kind::reference_this: put(" &"); break;
    case v3_kind::rvalue_reference_this: put(" &&"); break;
    case v3_kind::transaction_safe: put(" transaction_safe"); break;
    case v3_kind::exception_spec:
        put(" noexcept");
        // The operand is optional: a plain noexcept has no right child and prints without
        // parentheses.
        if (fn->u.pair.right) {
            put('(');
            print(fn->u.pair.right);
            put(')');
        }
        break;
    case v3_kind::throw_spec:
        put(" throw(");
        print_list(fn->u.pair.right, ", ");
        put(')');
        break;
    default: break;
    }
}

// Prints everything of a function except its return type: the declarator or name in the middle,
// then the parameters and the suffixes. It runs either straight from print_function or as an item
// of the list that print_type carries through the return type.
void printer::print_function_tail(const decl_item* tail) {
    const v3_node* fn = tail->node;
    const v3_node* core = fn;
    // Steps through qualifier and exception wrappers to the function type that holds the return
    // type on the left and the parameters on the right.
    while (core && core->kind != v3_kind::function_type)
        core = core->u.pair.left;
    if (!core) {
        failed = true;
        return;
    }
    // A declarator wraps in parentheses, so a pointer to a function taking char and returning int
    // prints as "int (*)(char)".
    if (tail->inner) {
        if (last != '(' && last != ' ')
            put(' ');
        put('(');
        ++paren_depth;
        print_items(tail->inner);
        --paren_depth;
        put(')');
    } else if (tail->name) {
        // At the outer level a blank separates return type and name, as in "int* f(int)". Inside
        // parentheses a sign right before the name needs none: a function returning a function
        // pointer prints as "void (*f(int))(char)".
        if (tail->after_return && last != '(' && last != ' ' && !(paren_depth > 0 && (last == '*' || last == '&')))
            put(' ');
        print(tail->name);
    } else if (core->u.pair.left && !(options & demangle_ret_postfix)) {
        if (last != '(' && last != ' ')
            put(' ');
    }
    if (tail->inner && tail->name)
        print(tail->name);
    put('(');
    print_list(core->u.pair.right, ", ");
    put(')');
    print_function_suffixes(fn);
}

// Passes the function down as a declarator of its own return type, so whatever that type peels off
// ends up around the name and parameters. The chain of wrappers has to lead to a function_type, or
// the request fails.
void printer::print_function(const v3_node* fn, const decl_item* d, const v3_node* name, const v3_node* extra) {
    const v3_node* core = fn;
    while (core && core->kind != v3_kind::function_type)
        core = core->u.pair.left;
    if (!core) {
        failed = true;
        return;
    }
    (void)extra;
    // The tail lives in this frame, which is enough because print_type has printed its whole list
    // by the time it returns.
    decl_item tail{decl_item::what::function_tail,
                   v3_kind::function_type,
                   fn,
                   name,
                   d,
                   nullptr,
                   templates,
                   core->u.pair.left != nullptr && !(options & demangle_ret_postfix)};
    // The return type follows the parameters, so f taking int and returning void prints as
    // "f(int)void". It prints with an empty list since the tail is already out.
    if (options & demangle_ret_postfix) {
        print_function_tail(&tail);
        if (core->u.pair.left)
            print_type(core->u.pair.left, nullptr);
        return;
    }
    // The return type is missing when the tree records none for the function; the tail then prints
    // alone.
    if (core->u.pair.left)
        print_type(core->u.pair.left, &tail);
    else
        print_function_tail(&tail);
}

// The element type is the right child and the dimension the left. The element type prints first
// and brings out the tail, which in turn holds the outer declarator d.
void printer::print_array(const v3_node* arr, const decl_item* d) {
    decl_item tail{decl_item::what::array_tail, v3_kind::array_type, arr, nullptr, d, nullptr, templates, false};
    print_type(arr->u.pair.right, &tail);
}

// Peels one modifier per call, puts it in front of d and recurses. When a base type is reached it
// prints, followed by the collected list. d belongs to the callers' frames and is null at the
// start of a type.
void printer::print_type(const v3_node* n, const decl_item* d) {
    v3_depth_guard g(depth);
    if (!g || !charge()) {
        failed = true;
        return;
    }
    const template_context* saved = templates;
    // Each peeled modifier needs its own entry; the chain is bounded by the
    // depth of the tree, which the guard bounds.
    n = resolve(n);
    if (!n) {
        failed = true;
        return;
    }
    switch (n->kind) {
    case v3_kind::pointer:
    case v3_kind::reference:
    case v3_kind::rvalue_reference:
    case v3_kind::const_:
    case v3_kind::volatile_:
    case v3_kind::restrict_:
    case v3_kind::vendor_qualifier:
    case v3_kind::pointer_to_member: {
        v3_kind k = n->kind;
        // A pointer to member keeps the class on the left and the member's type on the right; the
        // other modifiers have their type on the left.
        const v3_node* inner = n->kind == v3_kind::pointer_to_member ? n->u.pair.right : n->u.pair.left;
        if (k == v3_kind::reference || k == v3_kind::rvalue_reference) {
            // References to references collapse: & wins over &&.
            for (int hops = 0; hops < 64; ++hops) {
                // Resolving at each step finds references hidden behind parameters. For T&& with T
                // bound to int&, k starts as &&, turns to & here, and inner moves on to int,
                // giving "int&".
                const v3_node* r = resolve(inner);
                if (!r) {
                    failed = true;
                    return;
                }
                if (r->kind != v3_kind::reference && r->kind != v3_kind::rvalue_reference)
                    break;
                if (r->kind == v3_kind::reference)
                    k = v3_kind::reference;
                inner = r->u.pair.left;
            }
        }
        // The pointer is skipped and d goes on unchanged.
        if (k == v3_kind::pointer && java()) {
            print_type(inner, d);
            break;
        }
        if (k == v3_kind::const_ || k == v3_kind::volatile_ || k == v3_kind::restrict_) {
            // The qualifiers of an array are those of its elements.
            const v3_node* r = resolve(inner);
            if (r && r->kind == v3_kind::array_type) {
                // The qualifier goes in front of the array's tail instead of inside it, so a const
                // array of 3 int prints as "int const [3]" rather than with const in parentheses
                // before the brackets.
                decl_item tail{
                    decl_item::what::array_tail, v3_kind::array_type, r, nullptr, d, nullptr, templates, false};
                decl_item q{decl_item::what::modifier, k, n, nullptr, nullptr, &tail, templates, false};
                print_type(r->u.pair.right, &q);
                break;
            }
        }
        // k is stored apart from the node because collapsing can make it differ from the node's
        // own kind.
        decl_item item{decl_item::what::modifier, k, n, nullptr, nullptr, d, templates, false};
        print_type(inner, &item);
        break;
    }
    case v3_kind::complex:
        // Written ahead of the base type, while the modifiers in d still follow it.
        put("complex ");
        print_type(n->u.pair.left, d);
        break;
    case v3_kind::imaginary:
        put("imaginary ");
        print_type(n->u.pair.left, d);
        break;
    case v3_kind::function_type:
    case v3_kind::const_this:
    case v3_kind::volatile_this:
    case v3_kind::restrict_this:
    case v3_kind::reference_this:
    case v3_kind::rvalue_reference_this:
    case v3_kind::exception_spec:
    case v3_kind::throw_spec:
    case v3_kind::transaction_safe: print_function(n, d, nullptr, nullptr); break;
    case v3_kind::array_type: print_array(n, d); break;
    default:
        // Calls print_inner rather than print, as this call has already paid for the node's depth
        // and work.
        print_inner(n);
        print_items(d);
        break;
    }
    templates = saved;
}

void printer::print_operand(const v3_node* n) {
    // Names (and the mangled names of literals) need no parentheses.
    if (n && (n->kind == v3_kind::name || n->kind == v3_kind::function_param || n->kind == v3_kind::qualified_name ||
              n->kind == v3_kind::typed_name || n->kind == v3_kind::local_name || n->kind == v3_kind::template_ ||
              n->kind == v3_kind::abi_tag)) {
        print(n);
        return;
    }
    // Anything else is wrapped, literals included, so the sum of 1 and 2 prints as "(1)+(2)". No
    // precedence rules are needed this way.
    put('(');
    print(n);
    put(')');
}

void printer::print_literal(const v3_node* n) {
    const v3_node* type = resolve(n->u.pair.left);
    if (!type)
        return;
    const v3_node* value = n->u.pair.right;
    bool negative = n->kind == v3_kind::literal_neg;
    // The print class of a builtin type selects how its literals look; types that are not builtin
    // count as class 0 and take the cast form at the end.
    int cls = type->kind == v3_kind::builtin ? type->u.builtin->print_class : 0;
    // Compares the address of the table row, so reordering v3_builtin_rows would break this test.
    // The value itself is not printed.
    if (type->kind == v3_kind::builtin && type->u.builtin == &v3_builtin_rows[32]) {
        put("nullptr");
        return;
    }
    if (cls >= 1 && cls <= 6) {
        // Indexed by print class, with entry 0 unused here. Class 4 with the value 5 gives "5ul",
        // and a negative literal of class 3 gives "-5l".
        static const char* const suffixes[] = {"", "", "u", "l", "ul", "ll", "ull"};
        if (negative)
            put('-');
        print(value);
        put(suffixes[cls]);
        return;
    }
    // Only the one-character values 0 and 1 have a word. Other values of this class fall through
    // to the cast form.
    if (cls == 7 && !negative && value->kind == v3_kind::name && value->u.name.length == 1 &&
        (value->u.name.text[0] == '0' || value->u.name.text[0] == '1')) {
        put(value->u.name.text[0] == '0' ? "false" : "true");
        return;
    }
    put('(');
    print(type);
    put(')');
    // This class shows its value in brackets after the type, to mark it as raw text rather than a
    // readable number.
    if (cls == 8) {
        if (negative)
            put('-');
        put('[');
        print(value);
        put(']');
        return;
    }
    // The general form is a cast, for example "(E)3" for a value of an enumeration E.
    if (negative)
        put('-');
    print(value);
}

void printer::print_expression(const v3_node* n) {
    switch (n->kind) {
    case v3_kind::unary: {
        const v3_node* op = n->u.pair.left;
        const v3_node* arg = n->u.pair.right;
        // In an expression a cast prints as the type in parentheses before the operand, unlike
        // print_inner, which prints the same node as the name of a conversion operator.
        if (op->kind == v3_kind::cast) {
            put('(');
            print(op->u.pair.left);
            put(')');
            print_operand(arg);
            return;
        }
        if (op->kind == v3_kind::operator_)
            print_operator_text(op->u.op, false);
        else
            print(op);
        // Assumes a name of at least one character, since the index would wrap at zero length.
        // After a name ending in a blank the argument gets parentheses even where print_operand
        // would leave them out.
        if (op->kind == v3_kind::name && op->u.name.text[op->u.name.length - 1] == ' ') {
            put('(');
            print(arg);
            put(')');
            return;
        }
        print_operand(arg);
        return;
    }
    case v3_kind::binary: {
        const v3_node* op = n->u.pair.left;
        // The right child is a pair holding both operands. It is read without a check, so the
        // parser has to build binary nodes in this shape.
        const v3_node* l = n->u.pair.right->u.pair.left;
        const v3_node* r = n->u.pair.right->u.pair.right;
        if (op->kind != v3_kind::operator_) {
            failed = true;
            return;
        }
        // Operators are told apart by their two-letter code from the mangled name, not by the text
        // they print.
        std::string_view code(op->u.op->code, 2);
        // A call: the right operand is an argument list and prints separated by commas.
        if (code == "cl") {
            print_operand(l);
            put('(');
            print_list(r, ", ");
            put(')');
            return;
        }
        if (code == "ix") {
            print_operand(l);
            put('[');
            print(r);
            put(']');
            return;
        }
        // The named casts print as the operator's text, the type in angle brackets and the
        // expression in parentheses.
        if (code == "dc" || code == "sc" || code == "cc" || code == "rc") {
            put(op->u.op->text);
            put('<');
            print(l);
            put(">(");
            print(r);
            put(')');
            return;
        }
        // Extra parentheses keep a greater-than sign from reading as the end of a template
        // argument list: 3 > 2 prints as "((3)>(2))".
        bool gt = code == "gt";
        if (gt)
            put('(');
        print_operand(l);
        put(op->u.op->text);
        print_operand(r);
        if (gt)
            put(')');
        return;
    }
    case v3_kind::trinary: {
        // The three operands sit in nested pairs: the first on the left, the other two in the pair
        // to its right. The operator node is not consulted.
        const v3_node* a = n->u.pair.right->u.pair.left;
        const v3_node* b = n->u.pair.right->u.pair.right->u.pair.left;
        const v3_node* c = n->u.pair.right->u.pair.right->u.pair.right;
        put('(');
        print(a);
        put(") ? (");
        print(b);
        put(") : (");
        print(c);
        put(')');
        return;
    }
    default: failed = true;
    }
}

// The general entry for a node; a null node prints nothing and is no error. Types leave before the
// cycle flag is set, and print_type applies its own depth and work limits to them.
void printer::print(const v3_node* n) {
    if (!n || failed)
        return;
    switch (n->kind) {
    // Types go through the declarator printer.
    case v3_kind::pointer:
    case v3_kind::reference:
    case v3_kind::rvalue_reference:
    case v3_kind::const_:
    case v3_kind::volatile_:
    case v3_kind::restrict_:
    case v3_kind::vendor_qualifier:
    case v3_kind::pointer_to_member:
    case v3_kind::complex:
    case v3_kind::imaginary:
    case v3_kind::function_type:
    case v3_kind::array_type:
    case v3_kind::const_this:
    case v3_kind::volatile_this:
    case v3_kind::restrict_this:
    case v3_kind::reference_this:
    case v3_kind::rvalue_reference_this:
    case v3_kind::exception_spec:
    case v3_kind::throw_spec:
    case v3_kind::transaction_safe: print_type(n, nullptr); return;
    default: break;
    }
    v3_depth_guard g(depth);
    if (!g || !charge()) {
        failed = true;
        return;
    }
    // A node already being printed further up is a reference cycle.
    if (n->printing) {
        failed = true;
        return;
    }
    n->printing = 1;
    print_inner(n);
    // Cleared even after a failure. Substitutions let one node appear many times in the text,
    // which is allowed as long as the uses do not nest.
    n->printing = 0;
}

void printer::print_inner(const v3_node* n) {
    switch (n->kind) {
    case v3_kind::name: print_name_text(n->u.name.text, n->u.name.length); break;
    case v3_kind::qualified_name:
    case v3_kind::local_name:
        // The scope is on the left for qualified and local names alike.
        print(n->u.pair.left);
        put(java() ? "." : "::");
        print(n->u.pair.right);
        break;
    case v3_kind::typed_name: {
        const v3_node* t = typed_name_template(n->u.pair.left);
        // The new context sits in this frame and links to the outer one. Parameters in the
        // function's type then resolve against the name's own arguments, so f<int> with the type
        // T(T) prints as "int f<int>(int)".
        template_context ctx{t, templates};
        const template_context* saved = templates;
        if (t)
            templates = &ctx;
        // The name travels with the type instead of printing here, because the return type may
        // have to wrap around it. A typed name whose right side leads to no function type fails.
        print_function(n->u.pair.right, nullptr, n->u.pair.left, nullptr);
        templates = saved;
        break;
    }
    case v3_kind::template_: print_template(n); break;
    case v3_kind::template_param: {
        // Numbers are stored from 0 and shown from 1, so parameter 0 prints as "auto:1".
        if (lambda_depth > 0) {
            put("auto:");
            put_number(n->u.number + 1);
            break;
        }
        const v3_node* a = resolve(n);
        if (!a) {
            failed = true;
            break;
        }
        // The argument was written in the enclosing template's context.
        const template_context* saved = templates;
        if (templates)
            templates = templates->next;
        print(a);
        templates = saved;
        break;
    }
    case v3_kind::function_param:
        put("{parm#");
        put_number(n->u.number + 1);
        put('}');
        break;
    case v3_kind::constructor: print(n->u.xtor.name); break;
    case v3_kind::destructor:
        put('~');
        print(n->u.xtor.name);
        break;
    case v3_kind::vtable:
        put("vtable for ");
        print(n->u.pair.left);
        break;
    case v3_kind::vtt:
        put("VTT for ");
        print(n->u.pair.left);
        break;
    case v3_kind::construction_vtable:
        // The right child prints first here, in contrast to the other special names.
        put("construction vtable for ");
        print(n->u.pair.right);
        put("-in-");
        print(n->u.pair.left);
        break;
    case v3_kind::typeinfo:
        put("typeinfo for ");
        print(n->u.pair.left);
        break;
    case v3_kind::typeinfo_name:
        put("typeinfo name for ");
        print(n->u.pair.left);
        break;
    case v3_kind::typeinfo_fn:
        put("typeinfo fn for ");
        print(n->u.pair.left);
        break;
    case v3_kind::thunk:
        put("non-virtual thunk to ");
        print(n->u.pair.left);
        break;
    case v3_kind::virtual_thunk:
        put("virtual thunk to ");
        print(n->u.pair.left);
        break;
    case v3_kind::covariant_thunk:
        put("covariant return thunk to ");
        print(n->u.pair.left);
        break;
    case v3_kind::java_class:
        put("java Class for ");
        print(n->u.pair.left);
        break;
    case v3_kind::guard:
        put("guard variable for ");
        print(n->u.pair.left);
        break;
    case v3_kind::reference_temporary:
        put("reference temporary for ");
        print(n->u.pair.left);
        break;
    case v3_kind::hidden_alias:
        put("hidden alias for ");
        print(n->u.pair.left);
        break;
    case v3_kind::tls_init:
        put("TLS init function for ");
        print(n->u.pair.left);
        break;
    case v3_kind::tls_wrapper:
        put("TLS wrapper function for ");
        print(n->u.pair.left);
        break;
    case v3_kind::template_param_object:
        put("template parameter object for ");
        print(n->u.pair.left);
        break;
    case v3_kind::transaction_clone:
        put("transaction clone for ");
        print(n->u.pair.left);
        break;
    case v3_kind::non_transaction_clone:
        put("non-transaction clone for ");
        print(n->u.pair.left);
        break;
    case v3_kind::standard_substitution: put(n->u.std_sub.text, n->u.std_sub.length); break;
    case v3_kind::builtin: put(java() ? n->u.builtin->java_name : n->u.builtin->name); break;
    case v3_kind::vendor_type: print(n->u.pair.left); break;
    case v3_kind::fixed_type: {
        if (n->u.fixed.saturating)
            put("_Sat ");
        const v3_node* base = n->u.fixed.length;
        // A length of plain int is left out, so that case prints as just "_Accum" or "_Fract". The
        // row is recognised by its address, at the position of the letter i in the table.
        if (!(base->kind == v3_kind::builtin && base->u.builtin == &v3_builtin_rows['i' - 'a'])) {
            print(base);
            put(' ');
        }
        put(n->u.fixed.accum ? "_Accum" : "_Fract");
        break;
    }
    case v3_kind::vector_type:
        // The element type is the right child and the dimension the left, as for arrays.
        print(n->u.pair.right);
        put(" vector[");
        print(n->u.pair.left);
        put(']');
        break;
    case v3_kind::arglist:
    case v3_kind::template_arglist: print_list(n, ", "); break;
    // A pack holds its list in the left child. With no elements it writes nothing, and the
    // surrounding list leaves out its comma.
    case v3_kind::argument_pack: print_list(n->u.pair.left, ", "); break;
    case v3_kind::operator_: print_operator_text(n->u.op, true); break;
    case v3_kind::extended_operator:
        put("operator ");
        print(n->u.ext_op.name);
        break;
    case v3_kind::cast:
        put("operator ");
        print(n->u.pair.left);
        break;
    case v3_kind::unary:
    case v3_kind::binary:
    case v3_kind::trinary: print_expression(n); break;
    case v3_kind::literal:
    case v3_kind::literal_neg: print_literal(n); break;
    case v3_kind::java_resource: {
        put("java resource ");
        const v3_node* t = n->u.pair.left;
        const char* s = t->u.name.text;
        // This len is the length of the name and hides the printer's buffer length within the
        // case.
        std::size_t len = t->u.name.length;
        for (std::size_t i = 0; i < len; ++i) {
            // The escapes are $S for a slash, $_ for a dot and $$ for a dollar sign, so "a$Sb$_c"
            // prints as "a/b.c". A dollar sign followed by something else prints as it is.
            if (s[i] == '$' && i + 1 < len && (s[i + 1] == 'S' || s[i + 1] == '_' || s[i + 1] == '$')) {
                put(s[i + 1] == 'S' ? '/' : (s[i + 1] == '_' ? '.' : '$'));
                ++i;
            } else {
                put(s[i]);
            }
        }
        break;
    }
    case v3_kind::compound_name:
        print(n->u.pair.left);
        print(n->u.pair.right);
        break;
    case v3_kind::character: put(n->u.character); break;
    case v3_kind::number: put_number(n->u.number); break;
    case v3_kind::decltype_:
        put("decltype (");
        print(n->u.pair.left);
        put(')');
        break;
    case v3_kind::global_constructors:
        put("global constructors keyed to ");
        print(n->u.pair.left);
        break;
    case v3_kind::global_destructors:
        put("global destructors keyed to ");
        print(n->u.pair.left);
        break;
    case v3_kind::lambda: {
        put("{lambda(");
        // The depth is a counter rather than a flag so that a lambda among the parameters of
        // another does not end the outer one's state.
        ++lambda_depth;
        print_list(n->u.lambda.params, ", ");
        --lambda_depth;
        put(")#");
        put_number(n->u.lambda.number + 1);
        put('}');
        break;
    }
    case v3_kind::default_arg:
        // Default arguments share the u.lambda member: number is the argument's position, and
        // params holds the entity that prints after the "::".
        put("{default arg#");
        put_number(n->u.lambda.number + 1);
        put("}::");
        print(n->u.lambda.params);
        break;
    case v3_kind::unnamed_type:
        put("{unnamed type#");
        put_number(n->u.number + 1);
        put('}');
        break;
    case v3_kind::pack_expansion: {
        const v3_node* pack = find_pack(n->u.pair.left);
        // A null pack also results from a limit, and only the failed flag separates that from a
        // pattern without a pack.
        if (failed)
            break;
        // With no pack to expand, the pattern prints once, followed by the dots.
        if (!pack) {
            print(n->u.pair.left);
            put("...");
            break;
        }
        long count = 0;
        // The length of the pack sets how often the pattern prints. For a pack of int and char the
        // pattern T* gives "int*, char*".
        for (const v3_node* i = pack->u.pair.left; i; i = i->u.pair.right)
            ++count;
        // Saved so that an expansion nested in a pattern gives the outer one its index back.
        long saved = pack_index;
        bool any = false;
        for (long i = 0; i < count && !failed; ++i) {
            // Owes the separator in the same way as print_list, so rounds that print nothing take
            // no comma.
            if (any)
                pending_sep = ", ";
            std::size_t before = total;
            pack_index = i;
            print(n->u.pair.left);
            if (total != before)
                any = true;
        }
        if (any)
            pending_sep = nullptr;
        pack_index = saved;
        break;
    }
    case v3_kind::abi_tag:
        print(n->u.pair.left);
        put("[abi:");
        print(n->u.pair.right);
        put(']');
        break;
    case v3_kind::requires_clause: {
        print(n->u.pair.left);
        put(" requires ");
        // Printing the left side has already dropped the context it made, so the constraint needs
        // it again. The left child is taken to be a node whose own left child is the function's
        // name.
        const v3_node* t = typed_name_template(n->u.pair.left->u.pair.left);
        template_context ctx{t, templates};
        const template_context* saved = templates;
        if (t)
            templates = &ctx;
        print(n->u.pair.right);
        templates = saved;
        break;
    }
    case v3_kind::clone:
        print(n->u.pair.left);
        put(" [clone ");
        print(n->u.pair.right);
        put(']');
        break;
    case v3_kind::initializer_list:
        // The type ahead of the braces is optional.
        if (n->u.pair.left)
            print(n->u.pair.left);
        put('{');
        print_list(n->u.pair.right, ", ");
        put('}');
        break;
    case v3_kind::structured_binding:
        put('[');
        print_list(n->u.pair.left, ", ");
        put(']');
        break;
    case v3_kind::conversion:
        print(n->u.pair.left);
        put('(');
        print_list(n->u.pair.right, ", ");
        put(')');
        break;
    case v3_kind::new_expression: {
        put("new ");
        const v3_node* placement = n->u.pair.left;
        // A placement list can be present but empty, and its parentheses are then omitted.
        if (placement && placement->u.pair.left) {
            put('(');
            print_list(placement, ", ");
            put(") ");
        }
        print(n->u.pair.right->u.pair.left);
        if (const v3_node* init = n->u.pair.right->u.pair.right) {
            // An argument list gets parentheses; any other initializer, such as a braced list,
            // brings its own punctuation.
            if (init->kind == v3_kind::arglist) {
                put('(');
                print_list(init, ", ");
                put(')');
            } else {
                print(init);
            }
        }
        break;
    }
    case v3_kind::vendor_expression:
        print(n->u.pair.left);
        put('(');
        print_list(n->u.pair.right, ", ");
        put(')');
        break;
    case v3_kind::bit_int:
        // Only the presence of the right child matters: it marks the unsigned form, as in
        // "unsigned _BitInt(8)".
        if (n->u.pair.right)
            put("unsigned ");
        put("_BitInt(");
        print(n->u.pair.left);
        put(')');
        break;
    default:
        // Types reach here only through print_type's base case.
        if (is_function_kind(n->kind)) {
            print_type(n, nullptr);
            break;
        }
        failed = true;
        break;
    }
}

} // namespace

// ---- entries ---------------------------------------------------------------

int v3_print_tree_to_callback(int options, const v3_node* tree, demangle_callback callback, void* opaque) {
    // Returns 1 for success and 0 for failure. On 0 the callback may already have received the
    // first pieces of a long text, so its user has to discard them.
    if (!tree || !callback)
        return 0;
    printer p{};
    p.options = options;
    p.callback = callback;
    p.opaque = opaque;
    p.depth.init(options);
    p.print(tree);
    // Delivers the last, partly filled piece. An empty text succeeds without a single call to the
    // callback.
    if (!p.failed)
        p.flush();
    return p.failed ? 0 : 1;
}

namespace {

// Invariant: once text has been written, it is terminated and capacity exceeds length. After a
// failed allocation text is null and failed stays set.
struct growable_string {
    char* text;
    std::size_t length;
    std::size_t capacity;
    bool failed;
};

} // namespace

void v3_append_to_string(const char* piece, std::size_t length, void* opaque) {
    auto* s = static_cast<growable_string*>(opaque);
    // Later pieces are ignored after a failed allocation, so no text with a gap in it can result.
    if (s->failed)
        return;
    // The extra one is for the terminator, which is rewritten after each piece.
    std::size_t need = s->length + length + 1;
    if (need > s->capacity) {
        // Doubles from the current capacity, or from 2 for a fresh string. A first piece of 255
        // characters needs 256 bytes, and doubling from 2 arrives at exactly that.
        std::size_t cap = s->capacity ? s->capacity : 2;
        while (cap < need) {
            // Another doubling would overflow. A capacity of 0 leads into the same path as a
            // failed allocation.
            if (cap > (SIZE_MAX >> 1)) {
                cap = 0;
                break;
            }
            cap *= 2;
        }
        char* grown = cap ? static_cast<char*>(std::realloc(s->text, cap)) : nullptr;
        if (!grown) {
            // A failed realloc leaves the old block allocated, so it has to be released here.
            std::free(s->text);
            s->text = nullptr;
            s->length = s->capacity = 0;
            s->failed = true;
            return;
        }
        s->text = grown;
        s->capacity = cap;
    }
    std::memcpy(s->text + s->length, piece, length);
    s->length += length;
    s->text[s->length] = '\0';
}

// Returns a string the caller must free. On success out_size receives the allocated capacity, not
// the text's length; with a null result it is 1 for a failed allocation and 0 for a tree that
// could not be printed.
char* v3_print_tree_to_string(int options, const v3_node* tree, std::size_t initial_size, std::size_t* out_size) {
    growable_string s{nullptr, 0, 0, false};
    std::size_t cap = 2;
    // Rounds the estimate up to a power of two, so 100 becomes 128. The second condition stops the
    // doubling before it overflows.
    while (cap < initial_size && cap <= (SIZE_MAX >> 1))
        cap *= 2;
    s.text = static_cast<char*>(std::malloc(cap));
    if (!s.text) {
        if (out_size)
            *out_size = 1;
        return nullptr;
    }
    // Makes the result a valid empty string even if the callback is not called at all.
    s.text[0] = '\0';
    s.capacity = cap;
    int ok = v3_print_tree_to_callback(options, tree, v3_append_to_string, &s);
    if (!ok || s.failed) {
        std::free(s.text);
        if (out_size)
            *out_size = s.failed ? 1 : 0;
        return nullptr;
    }
    if (out_size)
        *out_size = s.capacity;
    return s.text;
}

// Parses and prints in one go with the same result rules as v3_print_tree_to_string, but starts
// without a buffer; the first piece allocates it.
char* v3_demangle_to_string(const char* mangled, int options, std::size_t* out_size) {
    growable_string s{nullptr, 0, 0, false};
    int ok = v3_demangle_core(mangled, options, v3_append_to_string, &s);
    if (!ok || s.failed || !s.text) {
        std::free(s.text);
        // Reports 1 when the demangling worked and only memory ran out, and 0 when the name itself
        // was not accepted.
        if (out_size)
            *out_size = (ok && (s.failed || !s.text)) ? 1 : 0;
        if (ok && !s.failed && !s.text) {
            // Success with an empty text: answer an empty string.
            char* empty = static_cast<char*>(std::malloc(1));
            // If even this byte cannot be allocated, the result is null and out_size keeps the 1
            // set above, which reads as an allocation failure.
            if (empty) {
                empty[0] = '\0';
                if (out_size)
                    *out_size = 1;
            }
            return empty;
        }
        return nullptr;
    }
    if (out_size)
        *out_size = s.capacity;
    return s.text;
}

char* v3_demangle(const char* mangled, int options) {
    // The size is dropped, so callers of this form cannot tell a rejected name from a lack of
    // memory. A non-null result is theirs to free.
    std::size_t size = 0;
    return v3_demangle_to_string(mangled, options, &size);
}

char* v3_demangle_java(const char* mangled) {
    // Java style places the return type after the parameters, hence the postfix option next to the
    // Java one.
    return v3_demangle(mangled, demangle_params | demangle_java | demangle_ret_postfix);
}

int v3_demangle_callback(const char* mangled, int options, demangle_callback callback, void* opaque) {
    // A missing callback is refused before any parsing, with the same 0 as a name that fails.
    if (!callback)
        return 0;
    return v3_demangle_core(mangled, options, callback, opaque);
}

int v3_demangle_java_callback(const char* mangled, demangle_callback callback, void* opaque) {
    return v3_demangle_callback(mangled, demangle_params | demangle_java | demangle_ret_postfix, callback, opaque);
}
