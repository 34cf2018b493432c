// ofl-dump: what the object-file library read from a file, one item per
// line, fields separated by single spaces, numbers as 8 hex digits.
//
// Each listing is one entry of the mode table in main.cpp: an option and the
// function that writes the listing of one opened object into a text (the
// text reaches standard output only when the whole file was read, so an
// error leaves no half-written listing behind).
#pragma once

#include <cstdint>
#include <string>

#include "ofl/ofl.h"

namespace ofl_dump {

// Writes the listing of one object into `out`; false (with the library's
// error set) when the library failed to read what the listing shows.
using listing_fn = bool (*)(ofl_descriptor* descriptor, std::string& out);

// A listing of objects shows an archive member by member, each under a
// "member: NAME" line; a listing of archives (kind_archive) gets the archive.
struct mode {
  const char* option;
  listing_fn list;
  ofl_kind kind = kind_object;
};

// Appends "%08x".
void append_hex(std::string& out, uint32_t value);
// Appends the names of the bits of `flags` found in `names` joined by ','
// (unnamed bits as 0x...), "NONE" when no bit is set: one word.
struct flag_name {
  uint32_t bit;
  const char* name;
};
void append_flags(std::string& out, uint32_t flags, const flag_name* names, size_t count);

bool list_sections(ofl_descriptor* descriptor, std::string& out);
bool list_private(ofl_descriptor* descriptor, std::string& out);
bool list_members(ofl_descriptor* archive, std::string& out);
bool list_each_member(ofl_descriptor* archive, listing_fn list, std::string& out);
bool list_symbols(ofl_descriptor* descriptor, std::string& out);
bool list_dynamic_symbols(ofl_descriptor* descriptor, std::string& out);
bool list_relocs(ofl_descriptor* descriptor, std::string& out);
bool list_dynamic_relocs(ofl_descriptor* descriptor, std::string& out);

}  // namespace ofl_dump
