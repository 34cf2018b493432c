// What the V3 demangler's parser and printer share and nothing else needs.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "utility/demangle.h"
#include "utility/demangle_v3.h"

// Names this long or longer are refused outright: their node array alone
// would take 64 bytes per character.
inline constexpr std::size_t v3_max_name_length = std::size_t{1} << 20;
// Host stack the parser or printer may use below its entry frame.
inline constexpr std::uintptr_t v3_stack_budget = std::uintptr_t{2} << 20;

// Nesting depth of a parse or print, bounded by the recursion limit (unless
// lifted by demangle_no_recurse_limit) and always by the stack budget.
struct v3_depth {
    int level = 0;
    int limit = demangle_recursion_limit;
    std::uintptr_t base = 0;

    void init(int options) {
        level = 0;
        limit = (options & demangle_no_recurse_limit) ? INT_MAX : demangle_recursion_limit;
        base = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    }
};

class v3_depth_guard {
public:
    __attribute__((always_inline)) explicit v3_depth_guard(v3_depth& depth) : depth_(depth) {
        ++depth_.level;
        std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        ok_ = depth_.level <= depth_.limit && (here > depth_.base || depth_.base - here < v3_stack_budget);
    }
    ~v3_depth_guard() { --depth_.level; }
    v3_depth_guard(const v3_depth_guard&) = delete;
    v3_depth_guard& operator=(const v3_depth_guard&) = delete;
    explicit operator bool() const { return ok_; }

private:
    v3_depth& depth_;
    bool ok_;
};

struct v3_parse_stats {
    std::size_t nodes_used;
    std::size_t subs_used;
};

const v3_operator_row* v3_find_operator(char c1, char c2);
// Classifies, parses and prints; 1 success, 0 failure.
int v3_demangle_core(const char* mangled, int options, demangle_callback callback, void* opaque,
                     v3_parse_stats* stats = nullptr);
