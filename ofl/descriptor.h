// The object-file descriptor: one per open file or archive member. It owns a
// chunk_pool from which everything allocated for it comes, and is released
// with it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ofl/strhash.h"

struct chunk_pool;
struct target_vector;
struct io_vector;
struct section_record;
struct symbol_record;
struct arch_record;
struct reloc_record;
struct link_context;
struct link_order_record;

enum ofl_kind : int { kind_unknown = 0, kind_object = 1, kind_archive = 2, kind_core = 3 };
enum ofl_access : int { access_none = 0, access_read = 1, access_write = 2, access_update = 3 };

// file_flags bits. 0x8 and 0x80 are carried as a format sets them.
constexpr uint32_t file_has_relocs = 0x1;
constexpr uint32_t file_executable = 0x2;
constexpr uint32_t file_has_lines = 0x4;
constexpr uint32_t file_has_symbols = 0x10;
constexpr uint32_t file_has_locals = 0x20;
constexpr uint32_t file_dynamic = 0x40;
constexpr uint32_t file_demand_paged = 0x100;
constexpr uint32_t file_traditional = 0x400;
constexpr uint32_t file_in_memory = 0x800;
constexpr uint32_t file_linker_created = 0x2000;  // made by a linking program itself
constexpr uint32_t file_reproducible = 0x4000;

// The host stream of an in-memory file (host allocator). Its capacity is the
// size rounded up to a multiple of 128.
struct memory_buffer {
  uint32_t size;
  uint8_t* data;
};
constexpr uint32_t memory_buffer_granule = 128;

// Caller-supplied I/O.
using custom_open_fn = void* (*)(ofl_descriptor* descriptor, void* argument);
using custom_pread_fn = int64_t (*)(ofl_descriptor* descriptor, void* stream, void* buffer, int64_t count,
                                    int64_t position);
using custom_close_fn = int (*)(ofl_descriptor* descriptor, void* stream);  // non-zero: success
using custom_stat_fn = int (*)(ofl_descriptor* descriptor, void* stream, struct stat* status);

struct custom_io_state {
  void* stream;
  custom_pread_fn pread;
  custom_close_fn close;
  custom_stat_fn stat;
  int64_t position;
};

// The parsed header of an archive member (archive code); its data size
// bounds every read of the member.
struct member_header_record {
  char* raw_header;
  uint32_t data_size;
  uint32_t extra_name_size;
  const char* file_name;
  int64_t nested_origin;
  char raw[60];
};

struct ofl_descriptor {
  uint32_t serial;
  const char* file_name;  // not owned
  const target_vector* target;
  void* host_stream;  // FILE*, memory_buffer* or custom_io_state*
  const io_vector* io;
  ofl_descriptor* cache_newer;
  ofl_descriptor* cache_older;
  int64_t position;  // relative to the member's start inside an archive
  int64_t mod_time;
  int host_fd;
  ofl_kind kind;
  ofl_access access;
  uint32_t file_flags;
  int64_t base_offset;
  int64_t member_origin;
  string_hash_table section_table;
  section_record* first_section;
  section_record* last_section;
  uint32_t num_sections;
  uint32_t entry_address;
  uint32_t symbol_count;
  symbol_record** output_symbols;
  uint32_t dynamic_symbol_count;
  const arch_record* arch;
  member_header_record* member_header;
  ofl_descriptor* owning_archive;
  ofl_descriptor* next_member;
  ofl_descriptor* first_member;
  ofl_descriptor* opened_sub_archives;
  ofl_descriptor* next_link_input;
  int link_pass;
  void* private_data;
  void* user_data;
  chunk_pool* pool;
  bool reopenable : 1;       // the cache may close the host file and reopen it by name
  bool target_guessed : 1;   // no target was named: recognition probes the whole list
  bool was_opened : 1;       // a reopen for writing keeps the contents
  bool mod_time_valid : 1;
  bool keep_local : 1;       // the ELF linker must not export this input's symbols
  bool output_started : 1;   // contents written: sizes and section list are fixed
  bool has_index : 1;        // the archive has a symbol index
  bool members_external : 1; // thin archive
};

// Process-wide serial counter of descriptors (0 at start).
extern uint32_t descriptor_serial_counter;

ofl_descriptor* ofl_descriptor_new();
ofl_descriptor* ofl_open_input_file(const char* file_name, const char* target_name);
ofl_descriptor* ofl_open_file_mode(const char* file_name, const char* target_name, const char* mode, int host_fd);
ofl_descriptor* ofl_fdopenr(const char* file_name, const char* target_name, int host_fd);
ofl_descriptor* ofl_open_on_stream(const char* file_name, const char* target_name, FILE* stream);
ofl_descriptor* ofl_open_with_custom_io(const char* file_name, const char* target_name, custom_open_fn open,
                                        void* open_argument, custom_pread_fn pread, custom_close_fn close,
                                        custom_stat_fn stat);
ofl_descriptor* ofl_open_output_file(const char* file_name, const char* target_name);
ofl_descriptor* ofl_create_descriptor(const char* name, const ofl_descriptor* template_descriptor);
ofl_descriptor* ofl_new_member_descriptor(ofl_descriptor* archive);
bool ofl_turn_into_memory_output(ofl_descriptor* descriptor);
bool ofl_memory_output_to_input(ofl_descriptor* descriptor);
bool ofl_close_file(ofl_descriptor* descriptor);
bool ofl_close_without_flush(ofl_descriptor* descriptor);
void ofl_descriptor_free(ofl_descriptor* descriptor);
bool ofl_generic_drop_cached_info(ofl_descriptor* descriptor);

void* ofl_pool_alloc(ofl_descriptor* descriptor, size_t size);
void* ofl_pool_alloc_zeroed(ofl_descriptor* descriptor, size_t size);
void* ofl_pool_alloc_array(ofl_descriptor* descriptor, size_t count, size_t element_size);
void* ofl_pool_alloc_array_zeroed(ofl_descriptor* descriptor, size_t count, size_t element_size);
void ofl_pool_release(ofl_descriptor* descriptor, void* block);
// A pool copy of `length` bytes of text and a terminating null (names kept
// for the descriptor's life); none when the pool fails.
char* ofl_pool_copy_text(ofl_descriptor* descriptor, const char* text, size_t length);

// Descriptor-level operations that back ends, the linker and users share
// (descriptor_ops.cpp).
// Flags of an object open for writing; bits outside the vector's allowed
// set are kept but answer false (error 5). Not an object: error 3.
bool ofl_assign_file_flags(ofl_descriptor* descriptor, uint32_t flags);
bool ofl_start_address_set(ofl_descriptor* descriptor, uint32_t address);
// Relocation access through the vector (objects only; else error 5, -1).
void ofl_section_attach_relocs(ofl_descriptor* descriptor, section_record* section, reloc_record** relocs,
                               uint32_t count);
int64_t ofl_section_relocs_bound(ofl_descriptor* descriptor, section_record* section);
int64_t ofl_read_section_relocs(ofl_descriptor* descriptor, section_record* section, reloc_record** relocs,
                                symbol_record** symbols);
// Through the vector of the file that owns the order's input section.
uint8_t* ofl_relocated_section_bytes(ofl_descriptor* descriptor, link_context* link, link_order_record* order,
                                     uint8_t* buffer, bool relocatable, symbol_record** symbols);
// The global-pointer size and value of ECOFF and ELF objects (0 for others).
uint32_t ofl_small_data_threshold(ofl_descriptor* descriptor);
void ofl_set_small_data_threshold(ofl_descriptor* descriptor, uint32_t size);
uint32_t ofl_read_gp_value(ofl_descriptor* descriptor);
void _ofl_set_gp_value(ofl_descriptor* descriptor, uint32_t value);
// ELF: 32; other formats -1.
int ofl_elf_address_width(ofl_descriptor* descriptor);
// 1 or 0; -1 with error 3 for a format that does not say.
int ofl_addresses_sign_extend(ofl_descriptor* descriptor);
// Choice 0: the back end's own machine code; 1, 2: its alternatives.
bool ofl_use_alternate_machine_code(ofl_descriptor* descriptor, int choice);
// Page sizes of the ELF back end of a named vector (and of its other byte
// order): process-wide. 0 for none or a vector that is not ELF.
void ofl_target_set_common_page_size(const char* target_name, uint32_t size);
uint32_t ofl_target_common_page_size(const char* target_name);
void ofl_target_set_max_page_size(const char* target_name, uint32_t size);
uint32_t ofl_target_max_page_size(const char* target_name);
// Addresses as "%08lx" would write them; the buffer holds at least
// ofl_address_text_size bytes.
constexpr size_t ofl_address_text_size = 9;
void ofl_print_address_to(ofl_descriptor* descriptor, FILE* stream, uint32_t address);
void ofl_format_address(ofl_descriptor* descriptor, char* buffer, uint32_t address);
// The host's unsigned long conversion, in 32 bits: a magnitude above
// 0xffffffff gives 0xffffffff (and ERANGE), as a 32-bit host's does.
uint32_t ofl_parse_address(const char* text, char** end, int base);
// A program header the ELF layout must make, appended to the requested
// ones; other formats: true, nothing kept.
bool ofl_add_segment_record(ofl_descriptor* descriptor, uint32_t type, bool flags_given, uint32_t flags,
                            bool address_given, uint32_t physical_address, bool includes_file_header,
                            bool includes_program_headers, uint32_t count, section_record** sections);

inline bool ofl_is_in_memory(const ofl_descriptor* descriptor) {
  return (descriptor->file_flags & file_in_memory) != 0;
}
