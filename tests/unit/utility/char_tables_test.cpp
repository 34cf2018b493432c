/*
 * Rebuilds the expected class mask of each byte value from the C library and from plain
 * comparisons, then compares it with the tables and the case and hex helpers. A second test passes
 * plain chars above 127 and masks of several classes.
 */
#include "utility/char_tables.h"

#include <cctype>
#include <clocale>
#include <gtest/gtest.h>

namespace {

// The C library in the C locale is an independent oracle for every class it
// knows; the three classes of our own are checked by their member lists.
TEST(CharTables, MatchTheCLocaleForEveryByte) {
    // The oracle depends on the locale: in another one isalpha or isprint could accept bytes above
    // 127 and the comparison would mean nothing.
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    for (int c = 0; c < 256; ++c) {
        std::uint16_t expected = 0;
        auto add = [&](bool member, std::uint16_t bit) { expected |= member ? bit : 0; };
        add(std::isblank(c), char_blank);
        add(std::iscntrl(c), char_control);
        add(std::isdigit(c), char_digit);
        add(std::islower(c), char_lower);
        add(std::isprint(c), char_printable);
        add(std::ispunct(c), char_punctuation);
        add(std::isspace(c), char_white_space);
        add(std::isupper(c), char_upper);
        add(std::isxdigit(c), char_hex_digit);
        add(std::isalpha(c) || c == '_', char_identifier);
        add(c == '\n' || c == '\r', char_line_end);
        add(c == 0 || c == '\t' || c == '\v' || c == '\f' || c == ' ', char_null_or_space);
        EXPECT_EQ(char_class_table[c], expected) << "byte " << c;
        EXPECT_EQ(char_to_lower(c), std::tolower(c)) << "byte " << c;
        EXPECT_EQ(char_to_upper(c), std::toupper(c)) << "byte " << c;
        int hex = hex_no_digit;
        // A two-character string gives strtol one digit at a time, so 'b' and 'B' both give 11.
        if (std::isxdigit(c)) {
            char digit[2] = {static_cast<char>(c), 0};
            hex = static_cast<int>(std::strtol(digit, nullptr, 16));
        }
        EXPECT_EQ(hex_digit_value(c), hex) << "byte " << c;
        EXPECT_EQ(char_is_hex_digit(c), hex != hex_no_digit);
    }
}

TEST(CharTables, SignedCharsIndexAsUnsigned) {
    hex_values_setup();
    char high = static_cast<char>(0xE9);
    // With every mask bit set, false means that 0xE9 belongs to no class at all.
    EXPECT_FALSE(char_is(high, 0xFFFF));
    EXPECT_EQ(hex_digit_value(high), hex_no_digit);
    EXPECT_EQ(char_to_upper(high), 0xE9);
    EXPECT_TRUE(char_is(' ', char_blank | char_digit));
    EXPECT_FALSE(char_is('x', char_blank | char_digit));
}

} // namespace
