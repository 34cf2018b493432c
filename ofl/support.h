// Routines that every format back end shares: byte-order readers and writers,
// variable-width fields, LEB128, host allocation that sets the library error,
// generic section contents through the I/O layer, small arithmetic, and the
// stub operations for vector slots a format does not support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "ofl/errors.h"

struct ofl_descriptor;
struct section_record;
struct section_window;
struct reloc_record;
struct symbol_record;

// Byte order. 16- and 32-bit reads answer 32 bits, 64-bit reads 64 bits;
// signed reads sign-extend from their width.
uint32_t get_be16(const void* address);
uint32_t get_le16(const void* address);
int32_t get_be16_signed(const void* address);
int32_t get_le16_signed(const void* address);
void put_be16(uint32_t value, void* address);
void put_le16(uint32_t value, void* address);
uint32_t get_be32(const void* address);
uint32_t get_le32(const void* address);
int32_t get_be32_signed(const void* address);
int32_t get_le32_signed(const void* address);
void put_be32(uint32_t value, void* address);
void put_le32(uint32_t value, void* address);
uint64_t get_be64(const void* address);
uint64_t get_le64(const void* address);
int64_t get_be64_signed(const void* address);
int64_t get_le64_signed(const void* address);
void put_be64(uint64_t value, void* address);
void put_le64(uint64_t value, void* address);

uint64_t ofl_get_bits(const void* address, int bit_count, bool big_endian);
void ofl_put_bits(uint64_t value, void* address, int bit_count, bool big_endian);

// LEB128 from address up to (not including) end. *out_length receives the
// bytes used; a number that runs into end stops there.
uint32_t read_uleb128_value(ofl_descriptor* descriptor, const uint8_t* address, const uint8_t* end,
                            uint32_t* out_length);
int32_t read_sleb128_value(ofl_descriptor* descriptor, const uint8_t* address, const uint8_t* end,
                           uint32_t* out_length);

// Host allocation; every failure sets fault_out_of_memory and answers none.
void* ofl_alloc_host(size_t size);
void* ofl_alloc_host_zeroed(size_t size);
void* ofl_alloc_host_array(size_t count, size_t size);
void* ofl_alloc_host_array_zeroed(size_t count, size_t size);
void* ofl_realloc_host(void* block, size_t size);
void* ofl_realloc_host_array(void* block, size_t count, size_t size);
void* ofl_realloc_host_or_free(void* block, size_t size);
// True when count x size does not fit 32 bits (the limit of one object).
bool ofl_array_size_overflows(size_t count, size_t size);

bool ofl_generic_read_section_bytes(ofl_descriptor* descriptor, section_record* section, void* buffer, int64_t offset,
                                    uint32_t count);
bool ofl_generic_write_section_bytes(ofl_descriptor* descriptor, section_record* section, const void* buffer,
                                     int64_t offset, uint32_t count);
bool _ofl_generic_get_section_contents_in_window(ofl_descriptor* descriptor, section_record* section,
                                                 section_window* window, int64_t offset, uint32_t count);
bool ofl_write_be32(ofl_descriptor* descriptor, uint32_t value);

uint32_t ofl_floor_log2(uint32_t value);
bool ofl_generic_local_label_test(ofl_descriptor* descriptor, const char* name);
bool ofl_check_endian_agreement(ofl_descriptor* a, ofl_descriptor* b);
void ofl_warn_obsolete(const char* what, const char* file, int line, const char* function);

// Stubs for vector slots. Each is a variable template over the slot's
// function-pointer type, so that one stub fits every slot of its kind:
//   .is_special_symbol = stub_unsupported_false<is_special_symbol_fn>
namespace ofl_stub_detail {
template <class F>
struct shape;
template <class R, class... A>
struct shape<R (*)(A...)> {
  template <long long value, ofl_fault error>
  static R answer(A...) {
    if constexpr (error != fault_none)
      ofl_set_error(error);
    if constexpr (std::is_void_v<R>)
      return;
    else if constexpr (std::is_pointer_v<R>)
      return nullptr;
    else
      return static_cast<R>(value);
  }
};
template <class F, long long value, ofl_fault error>
inline constexpr F answer = &shape<F>::template answer<value, error>;
}  // namespace ofl_stub_detail

template <class F> inline constexpr F stub_succeed = ofl_stub_detail::answer<F, 1, fault_none>;
template <class F> inline constexpr F stub_succeed_quietly = ofl_stub_detail::answer<F, 1, fault_none>;
template <class F> inline constexpr F stub_nothing = ofl_stub_detail::answer<F, 0, fault_none>;
template <class F> inline constexpr F stub_zero_header_size = ofl_stub_detail::answer<F, 0, fault_none>;
template <class F> inline constexpr F stub_zero = ofl_stub_detail::answer<F, 0, fault_none>;
template <class F> inline constexpr F stub_no_symbols = ofl_stub_detail::answer<F, 0, fault_none>;
template <class F> inline constexpr F stub_not_found = ofl_stub_detail::answer<F, 0, fault_none>;
// Room for the terminating null of an empty relocation array.
template <class F>
inline constexpr F stub_reloc_bound_empty = ofl_stub_detail::answer<F, sizeof(reloc_record*), fault_none>;
template <class F> inline constexpr F stub_not_this_format = ofl_stub_detail::answer<F, 0, fault_bad_format>;
template <class F> inline constexpr F stub_core_no_signal = ofl_stub_detail::answer<F, 0, fault_not_allowed>;
template <class F> inline constexpr F stub_core_no_command = ofl_stub_detail::answer<F, 0, fault_not_allowed>;
template <class F> inline constexpr F stub_core_no_match = ofl_stub_detail::answer<F, 0, fault_not_allowed>;
template <class F> inline constexpr F stub_unsupported_minus1 = ofl_stub_detail::answer<F, -1, fault_not_allowed>;
template <class F> inline constexpr F stub_unsupported_null = ofl_stub_detail::answer<F, 0, fault_not_allowed>;
template <class F> inline constexpr F stub_unsupported_false = ofl_stub_detail::answer<F, 0, fault_not_allowed>;

// The read_relocations stub: an empty, null-ended array.
int64_t stub_read_relocs_empty(ofl_descriptor* descriptor, section_record* section, reloc_record** relocs,
                               symbol_record** symbols);
