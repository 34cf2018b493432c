// Character classes, case maps and hexadecimal digit values for the C
// locale. Every parser of the system consults these instead of <cctype>,
// whose answers depend on the host's locale. Bytes 0x80 to 0xFF belong to
// no class and are no hex digits.
#pragma once

#include <array>
#include <cstdint>

enum char_class : std::uint16_t {
    char_blank = 0x001,         // TAB, space
    char_control = 0x002,       // 0x00 to 0x1F, 0x7F
    char_digit = 0x004,         // '0' to '9'
    char_lower = 0x008,         // 'a' to 'z'
    char_printable = 0x010,     // 0x20 to 0x7E
    char_punctuation = 0x020,   // printable, not space, digit or letter
    char_white_space = 0x040,   // TAB, LF, VT, FF, CR, space
    char_upper = 0x080,         // 'A' to 'Z'
    char_hex_digit = 0x100,     // '0' to '9', 'A' to 'F', 'a' to 'f'
    char_identifier = 0x200,    // letters and '_' (not digits)
    char_line_end = 0x400,      // LF, CR
    char_null_or_space = 0x800, // NUL, TAB, VT, FF, space
};

// Marks a byte that is no hexadecimal digit in hex_value_table.
inline constexpr unsigned char hex_no_digit = 99;

namespace char_tables_detail {

constexpr std::uint16_t classes_of(unsigned c) {
    bool digit = c >= '0' && c <= '9';
    bool lower = c >= 'a' && c <= 'z';
    bool upper = c >= 'A' && c <= 'Z';
    bool printable = c >= 0x20 && c <= 0x7e;
    std::uint16_t bits = 0;
    if (c == '\t' || c == ' ')
        bits |= char_blank;
    if (c <= 0x1f || c == 0x7f)
        bits |= char_control;
    if (digit)
        bits |= char_digit;
    if (lower)
        bits |= char_lower;
    if (printable)
        bits |= char_printable;
    if (printable && c != ' ' && !digit && !lower && !upper)
        bits |= char_punctuation;
    if ((c >= '\t' && c <= '\r') || c == ' ')
        bits |= char_white_space;
    if (upper)
        bits |= char_upper;
    if (digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
        bits |= char_hex_digit;
    if (lower || upper || c == '_')
        bits |= char_identifier;
    if (c == '\n' || c == '\r')
        bits |= char_line_end;
    if (c == 0 || c == '\t' || c == '\v' || c == '\f' || c == ' ')
        bits |= char_null_or_space;
    return bits;
}

template <typename T, typename F>
constexpr std::array<T, 256> table_of(F rule) {
    std::array<T, 256> table{};
    for (unsigned c = 0; c < 256; ++c)
        table[c] = static_cast<T>(rule(c));
    return table;
}

} // namespace char_tables_detail

inline constexpr std::array<std::uint16_t, 256> char_class_table =
    char_tables_detail::table_of<std::uint16_t>(char_tables_detail::classes_of);

inline constexpr std::array<unsigned char, 256> char_to_lower_table =
    char_tables_detail::table_of<unsigned char>([](unsigned c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });

inline constexpr std::array<unsigned char, 256> char_to_upper_table =
    char_tables_detail::table_of<unsigned char>([](unsigned c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });

inline constexpr std::array<unsigned char, 256> hex_value_table =
    char_tables_detail::table_of<unsigned char>([](unsigned c) -> unsigned {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return hex_no_digit;
    });

// True when the byte (taken as unsigned) is in any of the classes.
constexpr bool char_is(int c, std::uint16_t classes) {
    return (char_class_table[static_cast<unsigned char>(c)] & classes) != 0;
}
constexpr bool char_is_white_space(int c) { return char_is(c, char_white_space); }
constexpr bool char_is_digit(int c) { return char_is(c, char_digit); }
constexpr bool char_is_hex_digit(int c) { return char_is(c, char_hex_digit); }

constexpr int char_to_lower(int c) { return char_to_lower_table[static_cast<unsigned char>(c)]; }
constexpr int char_to_upper(int c) { return char_to_upper_table[static_cast<unsigned char>(c)]; }

// The digit's value 0 to 15, or hex_no_digit.
constexpr int hex_digit_value(int c) { return hex_value_table[static_cast<unsigned char>(c)]; }

// The table is complete at build time, so this has nothing to do and no
// reader or writer needs to call it before use.
inline void hex_values_setup() {}
