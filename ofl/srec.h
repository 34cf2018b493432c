// Motorola S-record files ("srec" and "symbolsrec").
#pragma once

#include <cstddef>
#include <cstdint>

#include "ofl/hex_common.h"

struct srec_symbol_node {
  srec_symbol_node* next;
  char* name;
  uint32_t value;
};

struct symbol_record;

struct srec_private {
  hex_chunk_list chunks;
  unsigned record_type;  // 1, 2 or 3: type of every data record written
  srec_symbol_node* symbols_head;
  srec_symbol_node* symbols_tail;
  symbol_record* symbol_array;
};

// Largest number of data bytes in one written record (16 at start).
extern unsigned srec_record_length;
// When set, every data record written is of type 3.
extern bool srec_force_s3;

extern const target_vector srec_vector;
extern const target_vector symbolsrec_vector;

// Formats one record ("S", type, count, address, data, checksum, CR LF) into
// `out`, which must hold at least 2 * count + 10 characters with count =
// address bytes + `size` + 1 <= 255. Answers the line's length.
size_t srec_format_record(char* out, unsigned type, uint32_t address, const uint8_t* data, size_t size);
