// Helpers shared by the ELF reader's files (object and core recognition,
// sections, notes): exact reads, the identification check and the
// program-header table.
#pragma once

#include <cstdint>

#include "ofl/elf/elf.h"

namespace elf_reader {

// Reads exactly count bytes at the current position; false keeps the error
// that the read set.
bool read_exact(ofl_descriptor* descriptor, void* buffer, uint64_t count);
// Seeks to offset from the start and reads exactly count bytes.
bool seek_read(ofl_descriptor* descriptor, int64_t offset, void* buffer, uint64_t count);
// Reads the 52 header bytes and checks magic, class, version (objects only)
// and byte order; false with the error set.
bool read_identification(ofl_descriptor* descriptor, uint8_t raw[elf::file_header_size], bool object);
// Refuses a program-header count that the file cannot hold: a cap on the
// count, then the last header must be readable.
bool check_program_header_table(ofl_descriptor* descriptor, uint32_t offset, uint32_t count);
// Allocates and reads the program headers named by the file header.
bool read_program_headers(ofl_descriptor* descriptor, elf_file_data* data);
// The ELF operations answer -1 with error 3 for a descriptor that was not
// read as an ELF file.
bool read_as_elf(ofl_descriptor* descriptor);
// Bytes of the file (of the member, in an archive), or -1 when unknown.
int64_t file_limit(ofl_descriptor* descriptor);
// Whether the range [offset, offset + size) lies within the file.
bool range_in_file(ofl_descriptor* descriptor, int64_t offset, uint64_t size);
// Whether contents of a header may be brought into memory or scanned: they
// lie within the file (else error 17), and all such contents of the file
// together stay within twice its size (else error 3; real files never come
// near, since their tables and notes do not overlap).
bool contents_fit(ofl_descriptor* descriptor, int64_t offset, uint64_t size);
// Selects the back end's architecture family; false only when a back end
// with a machine code has no record (the generic one lives with "unknown").
bool select_family(ofl_descriptor* descriptor);

// The frame that object and core recognition share: the identification is
// checked, the descriptor's state saved, the private data made and the file
// header converted; every way out either commits or puts the state back.
class recognition {
 public:
  explicit recognition(ofl_descriptor* descriptor) : d_(descriptor) {}
  // False when the file is not this vector's (error set, nothing changed).
  bool begin(ofl_kind kind);
  elf_file_data* data() const { return elf_data(d_); }
  const target_vector* fail();
  const target_vector* wrong_format();
  const target_vector* succeed();

 private:
  ofl_descriptor* d_;
  descriptor_snapshot snapshot_{};
  bool saved_ = false;
};

}  // namespace elf_reader
