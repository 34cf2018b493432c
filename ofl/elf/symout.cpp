// The output symbol table of an ELF file written outside a link: the symbols
// ordered locals first, a section symbol for every output section, each
// symbol converted to its ELF form, and the string table of their names.
#include <cstdlib>
#include <cstring>

#include "ofl/elf/write.h"
#include "ofl/errors.h"
#include "ofl/support.h"

namespace {

// Works in two stages that share one array of symbol pointers. The first stage finds which
// sections already have a symbol, counts locals and globals, then places the symbols, stores each
// final index in the symbol and installs the array as the descriptor's table. The second stage
// walks that array once, turning each record into an ELF symbol and writing it into a pool buffer
// that the symbol table header points to. Section header indices must be assigned beforehand,
// because the conversion looks them up. On success the caller receives the string table builder;
// on failure its pointer stays null.
constexpr uint8_t stt_relc = 8, stt_srelc = 9, stb_local = 0, stb_global = 1, stb_weak = 2, stb_unique = 10;

uint8_t symbol_info(uint8_t binding, uint8_t type) { return static_cast<uint8_t>((binding << 4) | (type & 0xf)); }

bool is_common(const section_record* s) { return s != nullptr && (s->attributes & sec_common) != 0; }

// A section symbol of a section that is not (at offset 0 of) one of this
// output's sections stands for nothing here.
bool foreign_section_symbol(ofl_descriptor* descriptor, const symbol_record* sym) {
  // Ordinary symbols always pass; the remaining tests apply to section symbols alone. One without
  // a section counts as foreign.
  if (!(sym->attributes & sym_section))
    return false;
  section_record* s = sym->home_section;
  if (s == nullptr)
    return true;
  if (s->owner_file == descriptor)
    return false;
  // An input section's symbol can stand for the output section only if it lands at its very start.
  // With an output_place of 0x40 it would name a different address, so it is dropped.
  return !(s->output_target != nullptr && s->output_target->owner_file == descriptor && s->output_place == 0);
}

void set_index(symbol_record* sym, uint32_t index) {
  // The index is kept as an integer inside the pointer field, so client_data must not be
  // dereferenced after this and whatever it held before is lost.
  sym->client_data = reinterpret_cast<void*>(static_cast<uintptr_t>(index));
}

}  // namespace

bool elf_write_symbol_table(ofl_descriptor* descriptor, string_table_builder** out_strings, bool relocatable) {
  *out_strings = nullptr;
  elf_file_data* data = elf_data(descriptor);
  const elf_backend_record* be = elf_backend_of(descriptor);
  const elf_size_record* sizes = elf_sizes_of(descriptor);
  uint32_t count = descriptor->symbol_count;
  symbol_record** symbols = descriptor->output_symbols;

  // Sized by the highest ordinal, not by the number of sections, since ordinals index the array
  // directly: ordinals 0, 1 and 4 need 5 slots.
  uint32_t slots = 0;
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section)
    if (s->ordinal + 1 > slots)
      slots = s->ordinal + 1;
  auto** section_symbols = static_cast<symbol_record**>(
      ofl_pool_alloc_array_zeroed(descriptor, slots == 0 ? 1 : slots, sizeof(symbol_record*)));
  if (section_symbols == nullptr)
    return false;
  data->section_symbols = section_symbols;
  data->section_symbol_count = slots;
  // Records the section symbols that the caller's list already supplies, so the later passes add
  // one just for sections whose slot is still null. If two symbols match the same section, the
  // later one takes the slot, though both are still written.
  for (uint32_t i = 0; i < count; ++i) {
    symbol_record* sym = symbols[i];
    if (!(sym->attributes & sym_section) || sym->offset_value != 0 || foreign_section_symbol(descriptor, sym))
      continue;
    section_record* s = sym->home_section;
    if (s->owner_file != descriptor)
      s = s->output_target;
    if (s->ordinal < slots)
      section_symbols[s->ordinal] = sym;
  }

  // This pass must select and classify symbols exactly as the placing pass below does. The local
  // count fixes where globals start, and a mismatch would leave holes or overrun the array.
  uint32_t locals = 0, globals = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (foreign_section_symbol(descriptor, symbols[i]))
      continue;
    ++(elf_global_symbol_test(descriptor, symbols[i]) ? globals : locals);
  }
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section)
    if (s->ordinal < slots && section_symbols[s->ordinal] == nullptr && s->section_symbol != nullptr)
      ++(elf_global_symbol_test(descriptor, s->section_symbol) ? globals : locals);

  uint32_t total = locals + globals;
  // One extra element holds the terminating null pointer.
  auto** ordered =
      static_cast<symbol_record**>(ofl_pool_alloc_array(descriptor, size_t{total} + 1, sizeof(symbol_record*)));
  if (ordered == nullptr)
    return false;
  uint32_t next_local = 0, next_global = 0;
  // Locals fill from the front and globals from position `locals`, keeping the input order within
  // each group. With 3 locals, the first global goes to position 3 and gets index 4, because entry
  // 0 of an ELF symbol table is the null symbol.
  auto place = [&](symbol_record* sym) {
    uint32_t position = elf_global_symbol_test(descriptor, sym) ? locals + next_global++ : next_local++;
    ordered[position] = sym;
    set_index(sym, position + 1);
  };
  for (uint32_t i = 0; i < count; ++i)
    if (!foreign_section_symbol(descriptor, symbols[i]))
      place(symbols[i]);
  for (section_record* s = descriptor->first_section; s != nullptr; s = s->next_section) {
    if (s->ordinal < slots && section_symbols[s->ordinal] == nullptr && s->section_symbol != nullptr) {
      section_symbols[s->ordinal] = s->section_symbol;
      place(s->section_symbol);
    }
  }
  ordered[total] = nullptr;
  if (!ofl_set_symbol_table(descriptor, ordered, total))
    return false;
  data->local_symbols_written = static_cast<int32_t>(locals);
  data->global_symbols_written = static_cast<int32_t>(globals);

  string_table_builder* strings = elf_symbol_string_table_new();
  if (strings == nullptr)
    return false;
  // Just the builder needs an explicit release; the other buffers come from the descriptor's pool.
  auto fail = [&]() {
    string_table_release(strings);
    return false;
  };
  // Computed in size_t so that the product can be compared with the 32-bit limit before it is
  // narrowed into the header's size field.
  size_t symbol_bytes = (size_t{total} + 1) * sizes->symbol_size;
  if (symbol_bytes > UINT32_MAX) {
    ofl_set_error(fault_file_too_large);
    return fail();
  }
  auto* outbound = static_cast<uint8_t*>(ofl_pool_alloc_zeroed(descriptor, symbol_bytes));
  if (outbound == nullptr)
    return fail();
  uint8_t* outbound_shndx = nullptr;
  elf_section_header& shndx_hdr = data->symtab_shndx_hdr;
  // The extended index table runs parallel to the symbol table, with one 4-byte entry per symbol
  // including the null one. It exists only if a section header was already reserved for it.
  if (data->symtab_shndx_index != 0) {
    outbound_shndx = static_cast<uint8_t*>(ofl_pool_alloc_zeroed(descriptor, (size_t{total} + 1) * 4));
    if (outbound_shndx == nullptr)
      return fail();
    shndx_hdr.contents = outbound_shndx;
    shndx_hdr.type = elf::sht_symtab_shndx;
    shndx_hdr.size = (total + 1) * 4;
    shndx_hdr.addralign = 4;
    shndx_hdr.entsize = 4;
  }
  elf_section_header& symtab = data->symtab_hdr;
  symtab.type = elf::sht_symtab;
  symtab.entsize = sizes->symbol_size;
  symtab.size = static_cast<uint32_t>(symbol_bytes);
  // ELF wants the index of the first non-local symbol here: 3 locals plus the null symbol give 4.
  symtab.info = locals + 1;
  symtab.addralign = uint32_t{1} << sizes->log_file_align;
  symtab.contents = outbound;

  elf_internal_symbol null_symbol{};
  sizes->sz_write_symbol(descriptor, &null_symbol, outbound, outbound_shndx);
  bool name_sections = be->be_local_symbol_name_hook != nullptr && be->be_local_symbol_name_hook(descriptor);

  for (uint32_t i = 0; i < total; ++i) {
    symbol_record* sym = ordered[i];
    uint32_t flags = sym->attributes;
    section_record* home = sym->home_section != nullptr ? sym->home_section : &ofl_und_section;
    elf_internal_symbol out{};
    // Local section symbols go unnamed unless the back end asks for names; a global section symbol
    // is named in either case.
    if (!name_sections && (flags & (sym_section | sym_global)) == sym_section) {
      out.name = 0;
    } else {
      uint32_t offset = string_table_add(strings, sym->symbol_name != nullptr ? sym->symbol_name : "", true, true);
      if (offset == string_table_no_offset)
        return fail();
      out.name = offset;
    }
    // The cast relies on ELF descriptors allocating the larger elf_symbol with the generic record
    // at its start. A symbol owned by another format has no ELF fields to read, hence the null.
    const elf_symbol* es = sym->owner_file != nullptr && elf_is_elf_descriptor(sym->owner_file)
                               ? reinterpret_cast<const elf_symbol*>(sym)
                               : nullptr;
    uint32_t value = sym->offset_value;
    // For a common symbol the generic value is its size, while ELF stores the required alignment
    // in the value field. Without a recorded alignment, one is derived from the size, rounded down
    // to a power of two and capped at 16: size 12 gives 8, size 40 gives 16.
    if (!(flags & sym_section) && is_common(home)) {
      out.size = value;
      if (es == nullptr || es->internal.value == 0)
        out.value = value >= 16 ? 16 : uint32_t{1} << ofl_floor_log2(value);
      else
        out.value = es->internal.value;
      int32_t index = elf_section_index_of(descriptor, home);
      out.shndx = static_cast<uint32_t>(index == -257 ? elf::shn_common_internal : index);
    } else {
      section_record* s = home;
      // Rebases a symbol from its input section to the output section. Value 0x10 at output_place
      // 0x200 becomes 0x210; a non-relocatable output then adds the run address, so 0x8000 gives
      // 0x8210.
      if (s->output_target != nullptr && s->owner_file != descriptor) {
        value += s->output_place;
        s = s->output_target;
      }
      if (!relocatable)
        value += s->run_address;
      out.value = value;
      out.size = es != nullptr ? es->internal.size : 0;
      // Absolute symbols may carry a marker for one of the file's own tables. It is translated to
      // that table's index in this output, since the tables can sit at other positions than in the
      // source file; other values are kept unchanged.
      if (s == &ofl_abs_section && es != nullptr && es->internal.shndx != 0) {
        int32_t marker = static_cast<int32_t>(es->internal.shndx);
        switch (marker) {
          case shn_marker_symtab:
            marker = static_cast<int32_t>(data->symtab_index);
            break;
          case shn_marker_dynsym:
            marker = static_cast<int32_t>(data->dynsymtab_index);
            break;
          case shn_marker_strtab:
            marker = static_cast<int32_t>(data->strtab_index);
            break;
          case shn_marker_shstrtab:
            marker = static_cast<int32_t>(data->shstrtab_index);
            break;
          case shn_marker_shndx:
            marker = static_cast<int32_t>(data->symtab_shndx_index);
            break;
          default:
            break;
        }
        out.shndx = static_cast<uint32_t>(marker);
      } else {
        int32_t index = elf_section_index_of(descriptor, s);
        // The section has no index in this output, so a section of the same name is tried before
        // giving up.
        if (index == -257) {
          section_record* same = ofl_section_by_name(descriptor, s->section_name);
          if (same == nullptr) {
            ofl_current_error_reporter()(
                ofl_msg("Unable to find equivalent output section for symbol '%s' from section '%s'"),
                sym->symbol_name != nullptr ? sym->symbol_name : "<Local sym>", s->section_name);
            ofl_set_error(fault_not_allowed);
            return fail();
          }
          index = elf_section_index_of(descriptor, same);
          OFL_ASSERT(index != -257);
        }
        out.shndx = static_cast<uint32_t>(index);
      }
    }

    uint8_t type = elf::stt_notype;
    if (flags & sym_thread_local)
      type = elf::stt_tls;
    else if (flags & sym_indirect_function)
      type = elf::stt_gnu_ifunc;
    else if (flags & sym_function)
      type = elf::stt_func;
    else if (flags & sym_object)
      type = elf::stt_object;
    else if (flags & sym_relc)
      type = stt_relc;
    else if (flags & sym_srelc)
      type = stt_srelc;
    // A thread-local home section overrides the type taken from the flags, and the back end's hook
    // may then replace the result.
    if (home->attributes & sec_thread_local)
      type = elf::stt_tls;
    if (es != nullptr && be->be_symbol_type_hook != nullptr)
      type = static_cast<uint8_t>(be->be_symbol_type_hook(&es->internal, type));

    // The order of these tests matters: being a section symbol, common or undefined decides the
    // binding before the ordinary flags are looked at. An undefined symbol is therefore never
    // written as local, even if flagged so.
    if (flags & sym_section)
      out.info = symbol_info((flags & sym_global) ? stb_global : stb_local, elf::stt_section);
    else if (is_common(home))
      out.info = symbol_info(stb_global, type);
    else if (home == &ofl_und_section)
      out.info = symbol_info((flags & sym_weak) ? stb_weak : stb_global, type);
    else if (flags & sym_file)
      out.info = symbol_info(stb_local, elf::stt_file);
    else {
      // Local wins over the other flags, and unique and weak are tested before global so that a
      // symbol carrying both keeps the more specific binding. With no flag set it stays local.
      uint8_t binding = stb_local;
      if (flags & sym_local)
        binding = stb_local;
      else if (flags & sym_unique)
        binding = stb_unique;
      else if (flags & sym_weak)
        binding = stb_weak;
      else if (flags & sym_global)
        binding = stb_global;
      out.info = symbol_info(binding, type);
    }
    out.other = es != nullptr ? es->internal.other : 0;
    // An index that needs the extended table when the output has none (an
    // absolute symbol copied with an index of another file) cannot be
    // written.
    if (out.shndx >= elf::shn_loreserve && out.shndx <= 0xfffffeffu && outbound_shndx == nullptr) {
      ofl_current_error_reporter()(ofl_msg("%B: symbol `%s' has a section index (%u) that the output cannot hold"),
                                   descriptor, sym->symbol_name != nullptr ? sym->symbol_name : "", out.shndx);
      ofl_set_error(fault_section_unrepresentable);
      return fail();
    }
    // Both offsets skip the null entry, matching the index stored by set_index: array position 0
    // is written as entry 1.
    uint8_t* shndx_slot = outbound_shndx != nullptr ? outbound_shndx + (size_t{i} + 1) * 4 : nullptr;
    sizes->sz_write_symbol(descriptor, &out, outbound + (size_t{i} + 1) * sizes->symbol_size, shndx_slot);
  }

  elf_section_header& strtab = data->strtab_hdr;
  strtab.type = elf::sht_strtab;
  // The size is read after the loop because each named symbol may have added to the table.
  strtab.size = string_table_total_size(strings);
  strtab.flags = 0;
  strtab.addr = 0;
  strtab.entsize = 0;
  strtab.link = 0;
  strtab.info = 0;
  strtab.addralign = 1;
  *out_strings = strings;
  return true;
}
