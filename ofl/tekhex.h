// Tektronix extended hex files ("tekhex"): records of data bytes, section
// ranges and symbols with variable-length numbers and a character-sum
// checksum.
#pragma once

#include <array>
#include <cstdint>

#include "ofl/hex_common.h"

// 8 KiB of data bytes at an address that is a multiple of 0x2000, with a flag
// per byte that is set when the byte was given (written non-zero, or read).
// The bytes are kept in 512-byte pieces made when a byte in them is first
// given, so that a file of many scattered bytes costs memory in proportion
// to its bytes, not 16 KiB per chunk; a missing piece reads as zero, flags
// clear.
inline constexpr unsigned TEKHEX_PIECE_BYTES = 512;
inline constexpr unsigned TEKHEX_PIECES = 8192 / TEKHEX_PIECE_BYTES;

struct tekhex_piece {
  uint8_t bytes[TEKHEX_PIECE_BYTES];
  uint32_t set[TEKHEX_PIECE_BYTES / 32];  // bit i of word k: byte 32 * k + i was given
};

struct tekhex_chunk {
  tekhex_piece* pieces[TEKHEX_PIECES];
  uint32_t base;
  tekhex_chunk* next;
};

struct tekhex_symbol;

struct tekhex_private {
  tekhex_symbol* symbols;  // newest first
  tekhex_chunk* chunks;    // most recently made first
  // The chunks by address: 1024 tables (bits 31-22) of 512 entries (bits
  // 21-13), made as needed, so that finding a chunk costs the same however
  // many there are.
  tekhex_chunk*** index;
};

// Digit value of each character for the record checksum: "0"-"9" 0-9, "A"-"Z"
// 10-35, "$" 36, "%" 37, "." 38, "_" 39, "a"-"z" 40-65, every other 0.
// Constant data, computed by the compiler from those ranges.
inline constexpr std::array<signed char, 256> tekhex_digit_sums = [] {
  std::array<signed char, 256> sums{};
  int value = 0;
  for (int c = '0'; c <= '9'; ++c) sums[c] = static_cast<signed char>(value++);
  for (int c = 'A'; c <= 'Z'; ++c) sums[c] = static_cast<signed char>(value++);
  for (char c : {'$', '%', '.', '_'}) sums[static_cast<unsigned char>(c)] = static_cast<signed char>(value++);
  for (int c = 'a'; c <= 'z'; ++c) sums[c] = static_cast<signed char>(value++);
  return sums;
}();

extern const target_vector tekhex_vector;
