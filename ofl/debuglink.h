// The separate debug-file link: a ".gnu_debuglink" section naming a file that
// holds a program's debugging information, with that file's CRC-32; made on
// output and followed on input.
#pragma once

#include <cstddef>
#include <cstdint>

struct ofl_descriptor;
struct section_record;

constexpr uint32_t debug_link_section_flags = 0x2108;  // debugging, has contents, read-only
constexpr const char* debug_link_section_name = ".gnu_debuglink";

// Standard CRC-32; start with 0 and pass each result back in.
uint32_t debuglink_crc32_update(uint32_t crc, const uint8_t* bytes, size_t length);
section_record* ofl_create_debuglink_section(ofl_descriptor* descriptor, const char* debug_file);
bool ofl_store_debuglink_contents(ofl_descriptor* descriptor, section_record* section, const char* debug_file);
bool debug_file_checksum_matches(const char* file_name, uint32_t expected_crc);
// A malloc'ed path of the debug file that the descriptor's link names and
// whose CRC matches, or none. The global directory defaults to ".".
char* ofl_locate_debug_file(ofl_descriptor* descriptor, const char* global_directory);
