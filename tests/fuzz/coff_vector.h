// A COFF vector over the generic COFF routines, for the tests and the fuzz
// target (the library compiles in no COFF vector): little-endian public COFF
// layout, magic 0x1c0, a 28-byte optional header at most, long section
// names. While it is in use it stands in the last slot of the target list.
#pragma once

#include "ofl/coff.h"
#include "ofl/sections.h"
#include "ofl/targets.h"

namespace coff_test {

inline bool magic_ok(uint32_t magic) { return magic == 0x1c0; }
inline uint32_t attributes_of(uint32_t flags) {
  uint32_t a = 0;
  if (flags & 0x20)
    a |= sec_alloc | sec_load | sec_code;
  if (flags & 0x40)
    a |= sec_alloc | sec_load | sec_data;
  return a;
}

inline constexpr coff_backend_data backend = {20, 28, 40, 18, 18, 6, 10, 14, true, magic_ok, attributes_of};

inline constexpr target_vector vector = little_endian_vector({
    .vector_name = "coff-test-little",
    .format_family = family_coff,
    .recognise_format = {stub_not_this_format<recognise_fn>, coff_recognise_object, stub_not_this_format<recognise_fn>,
                         stub_not_this_format<recognise_fn>},
    // Outputs of the object kind, whose tables the tests write through the
    // COFF routines (headers by the test itself).
    .initialise_format = {stub_unsupported_false<format_op_fn>, stub_succeed<format_op_fn>,
                          stub_unsupported_false<format_op_fn>, stub_unsupported_false<format_op_fn>},
    .flush_format = {stub_unsupported_false<format_op_fn>, stub_succeed<format_op_fn>,
                     stub_unsupported_false<format_op_fn>, stub_unsupported_false<format_op_fn>},
    .release_descriptor = coff_release_descriptor,
    .symbol_table_bound = coff_symbol_table_bound,
    .read_symbol_table = coff_read_symbol_table,
    .new_symbol = coff_new_symbol,
    .is_local_label = coff_is_local_label,
    .find_source_line = coff_find_source_line,
    .find_inlined_caller = coff_find_inlined_caller,
    .back_end_data = &backend,
});

// Puts the vector in the list's last slot for its lifetime.
struct installed {
  const target_vector* saved;
  installed() : saved(target_vector_list[target_vector_count - 1]) {
    target_vector_list[target_vector_count - 1] = &vector;
  }
  ~installed() { target_vector_list[target_vector_count - 1] = saved; }
  installed(const installed&) = delete;
  installed& operator=(const installed&) = delete;
};

}  // namespace coff_test
