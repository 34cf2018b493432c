// An object copier over the object-file library: the order of an object
// copier (identify, create the output of the same or a named target, carry
// the sections with their private data, the program headers, the symbols and
// relocations, the contents, then the file's private data), every step
// through the library's operations and target-vector slots. Used by ofl-copy
// and by the fuzz target that copies mutated inputs.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ofl/debuglink.h"
#include "ofl/elf/elf.h"
#include "ofl/ofl.h"

namespace ofl_copy {

enum strip_mode { strip_none, strip_debug, strip_all };

struct options {
  const char* target = nullptr;  // none: the input's own
  strip_mode strip = strip_none;
  const char* debuglink = nullptr;
  bool only_keep_debug = false;
};

namespace detail {

struct copy_run {
  copy_run(const options& o, std::string* e) : opts(o), error(e) {}
  const options& opts;
  std::string* error;
  ofl_descriptor* in = nullptr;
  ofl_descriptor* out = nullptr;
  bool text_output = false;
  std::vector<symbol_record*> kept_symbols;  // null-ended when handed over
  symbol_record** input_symbols = nullptr;
  int64_t input_symbol_count = 0;
  section_record* debuglink = nullptr;
  bool output_made = false;

  ~copy_run() { free(input_symbols); }

  bool fail(const std::string& what) {
    *error = what + ": " + ofl_error_text(ofl_last_error());
    return false;
  }

  bool keep_relocations() const { return opts.strip != strip_all && !opts.only_keep_debug; }

  // Whether an input section goes into the copy.
  bool keep_section(section_record* s) const {
    bool debugging = (s->attributes & sec_debugging) != 0;
    if (opts.strip != strip_none && debugging)
      return false;
    if (opts.strip == strip_all && !(s->attributes & sec_alloc)) {
      // As llvm-objcopy: the attributes section and warnings stay.
      const char* name = s->section_name;
      if (std::strncmp(name, ".gnu.warning", 12) != 0 && std::strcmp(name, ".ARM.attributes") != 0)
        return false;
    }
    if (text_output && !(s->attributes & sec_load))
      return false;
    return true;
  }

  bool contents_dropped(section_record* s) const {
    if (!opts.only_keep_debug)
      return false;
    if (s->format_private != nullptr && std::strncmp(s->section_name, ".note", 5) == 0)
      return false;
    return (s->attributes & (sec_alloc | sec_group)) != 0;
  }

  bool setup_sections() {
    for (section_record* s = in->first_section; s != nullptr; s = s->next_section) {
      s->output_target = nullptr;
      if (!keep_section(s))
        continue;
      uint32_t flags = s->attributes;
      if (contents_dropped(s))
        flags &= ~(sec_has_contents | sec_load | sec_group);
      flags &= ~sec_relocs;
      section_record* os = ofl_create_section_always_flagged(out, s->section_name, flags);
      if (os == nullptr)
        return fail(std::string("creating section ") + s->section_name);
      if (!ofl_section_size_set(out, os, s->byte_size))
        return fail(std::string("sizing section ") + s->section_name);
      os->run_address = s->run_address;
      os->load_address = s->load_address;
      os->state_bits |= s->state_bits & 0x1;  // the address was given
      os->align_log2 = s->align_log2;
      os->entry_size = s->entry_size;
      s->output_target = os;
      s->output_place = 0;
      if (!out->target->copy_section_private(in, s, out, os))
        return fail(std::string("copying private data of section ") + s->section_name);
    }
    return true;
  }

  bool read_symbols() {
    int64_t bound = in->target->symbol_table_bound(in);
    if (bound < 0)
      return fail("reading symbols");
    if (bound == 0)
      return true;
    input_symbols = static_cast<symbol_record**>(std::calloc(1, static_cast<size_t>(bound)));
    if (input_symbols == nullptr)
      return fail("reading symbols");
    input_symbol_count = in->target->read_symbol_table(in, input_symbols);
    if (input_symbol_count < 0)
      return fail("reading symbols");
    return true;
  }

  bool keep_symbol(symbol_record* sym) const {
    section_record* home = sym->home_section;
    if (opts.strip == strip_all)
      return false;
    if (home != nullptr && !ofl_is_special_section(home) && home->output_target == nullptr)
      return false;  // its section did not survive
    if (opts.strip == strip_debug && (sym->attributes & sym_debugging))
      return false;
    return true;
  }

  bool copy_symbols() {
    if (text_output)
      return true;
    if (!read_symbols())
      return false;
    // The signature symbol of each kept ELF group is kept and named as the
    // output group's key (the group header's info indexes the input's
    // symbol table, whose symbols the library reads in table order).
    std::vector<symbol_record*> signatures;
    if (elf_is_elf_descriptor(in) && elf_is_elf_descriptor(out) && opts.strip != strip_all) {
      for (section_record* s = in->first_section; s != nullptr; s = s->next_section) {
        if (!(s->attributes & sec_group) || s->output_target == nullptr || s->format_private == nullptr)
          continue;
        uint32_t info = elf_section_data(s)->this_hdr.info;
        if (info == 0 || info > input_symbol_count)
          continue;
        symbol_record* key = input_symbols[info - 1];
        elf_section_data(s->output_target)->group_key_symbol = key;
        signatures.push_back(key);
      }
    }
    for (int64_t i = 0; i < input_symbol_count; ++i) {
      symbol_record* sym = input_symbols[i];
      bool signature = std::find(signatures.begin(), signatures.end(), sym) != signatures.end();
      if (!signature && !keep_symbol(sym))
        continue;
      if (!out->target->copy_symbol_private(in, sym, out, sym))
        return fail("copying symbol private data");
      kept_symbols.push_back(sym);
    }
    if (kept_symbols.empty())
      return true;
    size_t count = kept_symbols.size();
    auto** table = static_cast<symbol_record**>(ofl_pool_alloc(out, (count + 1) * sizeof(symbol_record*)));
    if (table == nullptr)
      return fail("copying symbols");
    std::memcpy(table, kept_symbols.data(), count * sizeof(symbol_record*));
    table[count] = nullptr;
    if (!ofl_set_symbol_table(out, table, static_cast<uint32_t>(count)))
      return fail("copying symbols");
    out->file_flags |= file_has_symbols;
    return true;
  }

  bool copy_relocations() {
    for (section_record* s = in->first_section; s != nullptr; s = s->next_section) {
      section_record* os = s->output_target;
      if (os == nullptr)
        continue;
      os->attributes &= ~sec_relocs;
      os->reloc_total = 0;
      if (!keep_relocations() || text_output || !(s->attributes & sec_relocs))
        continue;
      int64_t bound = in->target->relocation_table_bound(in, s);
      if (bound < 0)
        return fail(std::string("reading relocations of ") + s->section_name);
      auto** relocs = static_cast<reloc_record**>(ofl_pool_alloc(out, static_cast<size_t>(bound)));
      if (relocs == nullptr)
        return fail("copying relocations");
      int64_t count = in->target->read_relocations(in, s, relocs, input_symbols);
      if (count < 0)
        return fail(std::string("reading relocations of ") + s->section_name);
      if (count == 0)
        continue;
      os->output_relocs = relocs;
      os->reloc_total = static_cast<uint32_t>(count);
      os->attributes |= sec_relocs;
    }
    if (!keep_relocations())
      out->file_flags &= ~file_has_relocs;
    return true;
  }

  static constexpr uint32_t piece_size = 1u << 16;

  bool copy_contents() {
    std::vector<uint8_t> piece(piece_size);
    for (section_record* s = in->first_section; s != nullptr; s = s->next_section) {
      section_record* os = s->output_target;
      if (os == nullptr || !(s->attributes & sec_has_contents) || !(os->attributes & sec_has_contents) ||
          s->byte_size == 0)
        continue;
      // Group sections get their contents from the writer.
      if (s->attributes & sec_group)
        continue;
      // In pieces: a section's size comes from the file and is trusted only
      // as far as its bytes can be read.
      for (uint32_t offset = 0; offset < s->byte_size; offset += piece_size) {
        uint32_t count = s->byte_size - offset < piece_size ? s->byte_size - offset : piece_size;
        if (!ofl_read_section_bytes(in, s, piece.data(), offset, count) ||
            !ofl_write_section_bytes(out, os, piece.data(), offset, count))
          return fail(std::string("copying section ") + s->section_name);
      }
    }
    return true;
  }

  // Everything after the two descriptors exist: in identified as an
  // object, out opened for writing under its target.
  bool copy_between() {
    text_output = out->target->format_family != family_elf;
    if (!ofl_declare_kind(out, kind_object))
      return fail("declaring the output an object");
    out->entry_address = in->entry_address;
    // The output's own state (an output held in memory) stays.
    out->file_flags = (out->file_flags & file_in_memory) |
                      (in->file_flags & out->target->allowed_file_flags & ~file_in_memory);
    // An input of a machine no architecture record names (another machine,
    // read by the generic ELF vectors) is refused: its copy would lose the
    // machine (an ELF header of an unknown architecture says none).
    if (!out->target->set_architecture(out, ofl_arch_family_of(in), ofl_arch_machine_of(in)) && !text_output) {
      if (ofl_arch_family_of(in) == arch_family_unknown)
        return fail("the input's machine is unknown to the library, and a copy would lose it");
      return fail("setting the architecture");
    }
    if (!setup_sections())
      return false;
    if (opts.debuglink != nullptr) {
      debuglink = ofl_create_debuglink_section(out, opts.debuglink);
      if (debuglink == nullptr)
        return fail(std::string("adding a link to ") + opts.debuglink);
    }
    if (!out->target->copy_header_private(in, out))
      return fail("copying the program headers");
    if (!copy_symbols() || !copy_relocations() || !copy_contents())
      return false;
    if (debuglink != nullptr && !ofl_store_debuglink_contents(out, debuglink, opts.debuglink))
      return fail(std::string("adding a link to ") + opts.debuglink);
    if (!out->target->copy_file_private(in, out))
      return fail("copying the file's private data");
    return true;
  }

  // Writes the output, pushes it to the host file and releases it, each step
  // checked: a write that fails late (a full disk) is still a failure.
  bool finish_output(const char* out_name) {
    bool written = out->target->flush_format[out->kind](out) && ofl_flush_file(out) == 0;
    ofl_fault fault = ofl_last_error();
    out->target->release_descriptor(out);
    bool closed = ofl_close_without_flush(out);
    out = nullptr;
    if (!written || !closed) {
      if (written)
        fault = ofl_last_error();
      ofl_set_error(fault == fault_none ? fault_host_call : fault);
      return fail(out_name);
    }
    return true;
  }

  bool run(const char* in_name, const char* out_name) {
    in = ofl_open_input_file(in_name, nullptr);
    if (in == nullptr)
      return fail(in_name);
    if (!ofl_identify_format(in, kind_object))
      return fail(in_name);
    const char* target = opts.target != nullptr ? opts.target : in->target->vector_name;
    out = ofl_open_output_file(out_name, target);
    if (out == nullptr)
      return fail(out_name);
    output_made = true;
    return copy_between() && finish_output(out_name);
  }

  void cleanup() {
    if (out != nullptr) {
      out->target->release_descriptor(out);
      ofl_close_without_flush(out);
    }
    if (in != nullptr)
      ofl_close_file(in);
  }
};

}  // namespace detail

// Copies in_name into out_name; false with a message in *error, and
// *output_made set when out_name was created (and so must be removed).
inline bool copy_file(const char* in_name, const char* out_name, const options& options, std::string* error,
                      bool* output_made) {
  detail::copy_run run(options, error);
  bool ok = run.run(in_name, out_name);
  *output_made = run.output_made;
  run.cleanup();
  return ok;
}

}  // namespace ofl_copy
