// --sections: index name size run-address load-address alignment-power flags.
#include "dump.h"

namespace ofl_dump {

namespace {

// The row order is the order in which the names appear in a line, as append_flags walks the table
// from the top.
constexpr flag_name section_flags[] = {
    {sec_alloc, "ALLOC"},
    {sec_load, "LOAD"},
    {sec_relocs, "RELOC"},
    {sec_readonly, "READONLY"},
    {sec_code, "CODE"},
    {sec_data, "DATA"},
    {sec_constructor, "CONSTRUCTOR"},
    {sec_has_contents, "CONTENTS"},
    {sec_never_load, "NEVER_LOAD"},
    {sec_thread_local, "THREAD_LOCAL"},
    {sec_common, "IS_COMMON"},
    {sec_debugging, "DEBUGGING"},
    {sec_in_memory, "IN_MEMORY"},
    {sec_exclude, "EXCLUDE"},
    {sec_link_once, "LINK_ONCE"},
    {sec_link_dup_one_only, "LINK_DUP_ONE_ONLY"},
    {sec_link_dup_same_size, "LINK_DUP_SAME_SIZE"},
    {sec_linker_created, "LINKER_CREATED"},
    {sec_keep, "KEEP"},
    {sec_small_data, "SMALL_DATA"},
    {sec_merge, "MERGE"},
    {sec_strings, "STRINGS"},
    {sec_group, "GROUP"},
};

}  // namespace

// This cannot report a failure: it only walks the section list that the descriptor already holds,
// and a file without sections gives an empty listing.
bool list_sections(ofl_descriptor* descriptor, std::string& out) {
  uint32_t index = 0;
  // The index is the position in the library's list, counted from 0, and is not read from the
  // section itself.
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section, ++index) {
    out += std::to_string(index);
    out += ' ';
    out += s->section_name;
    out += ' ';
    append_hex(out, s->byte_size);
    out += ' ';
    append_hex(out, s->run_address);
    out += ' ';
    append_hex(out, s->load_address);
    out += ' ';
    out += std::to_string(s->align_log2);
    out += ' ';
    // The row count comes from the array's size, so a new row needs no other change.
    append_flags(out, s->attributes, section_flags, sizeof section_flags / sizeof section_flags[0]);
    out += '\n';
  }
  return true;
}

}  // namespace ofl_dump
