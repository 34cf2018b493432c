// Compressed debugging sections and section contents read for debugging
// readers: the ".zdebug_" form ("ZLIB", the size as 8 big-endian bytes, then
// zlib streams), the ELF SHF_COMPRESSED form (a compression header, then one
// zlib stream), and reading a section's contents relocated as a debugger
// needs them.
#pragma once

#include <cstdint>

struct ofl_descriptor;
struct section_record;
struct symbol_record;

// The largest uncompressed size a compressed section may claim: zlib cannot
// expand data by more than about 1032 to 1, and nothing here needs more
// than 1 GiB.
constexpr uint64_t inflate_ratio_bound = 1032;
constexpr uint64_t inflate_size_bound = uint64_t{1} << 30;

// On success the old buffer (host allocator) is freed and buffer and size
// become the uncompressed ones; on failure both are unchanged.
bool ofl_inflate_section_contents(uint8_t** buffer, uint32_t* size);
// The same for the contents of an ELF section flagged SHF_COMPRESSED, whose
// compression header is read in the given byte order.
bool ofl_inflate_elf_section_contents(uint8_t** buffer, uint32_t* size, bool big_endian);

// A section's contents with its relocations applied, as a debugger reading
// a relocatable object wants them: a private, silent link of the file
// against itself, in which debugging sections (and sections going nowhere)
// are their own output at place 0; every section's output place and output
// section are back as they were on return. Other files, and sections
// without relocations, are read as they stand. Without symbols, the file's
// own are read (and kept, as the generic link keeps them).
// The buffer holding the contents (the given one, or a new host allocation
// of the larger of the section's two sizes), or none.
uint8_t* ofl_read_section_relocated(ofl_descriptor* descriptor, section_record* section, uint8_t* buffer,
                                    symbol_record** symbols);

// Whether an ELF section carries SHF_COMPRESSED (the ELF support answers;
// false for sections of other formats).
bool elf_section_is_compressed(section_record* section);

// The whole contents of a debugging section as its readers want them:
// relocated when symbols are given (objects only; see
// ofl_read_section_relocated), and inflated when the section is compressed (a ".zdebug_" name
// or SHF_COMPRESSED). *out is a host allocation the caller frees; a failure
// answers false with *out none.
bool ofl_read_debug_section(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols, uint8_t** out,
                            uint32_t* out_size);

// The same contents copied into the descriptor's pool, with a NUL after the
// last byte (texts read from them always end); they live as long as the
// descriptor.
bool ofl_read_debug_section_pooled(ofl_descriptor* descriptor, section_record* section, symbol_record** symbols,
                                   uint8_t** out, uint32_t* out_size);
