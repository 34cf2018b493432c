// The ARM link table and its entries, the options a linking program sets,
// the relocation scan that counts what each symbol needs, and the sizing
// that records interworking glue and BX veneers. The sizing runs for static
// links too: glue and veneers are needed whether or not the output is
// dynamic.
#include <cstdlib>
#include <cstring>

#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/dynamic.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/gc.h"
#include "ofl/errors.h"
#include "ofl/support.h"

namespace {

// Selects the vendor section for the attribute lookups below.
constexpr int aeabi = 0;
// Tag numbers from the ARM EABI build attributes: the architecture version and its profile. The
// profile is stored as a letter, which is why it is compared with 'A' below.
constexpr int tag_cpu_arch = 6, tag_cpu_arch_profile = 7;

// Guards the casts to arm_file_data further down: only a descriptor whose object id is ARM has
// that larger record. The order of the tests matters, since elf_data is read only once
// private_data is known to be set.
bool is_arm_elf(ofl_descriptor* descriptor) {
  return descriptor != nullptr && elf_is_elf_descriptor(descriptor) && descriptor->private_data != nullptr &&
         elf_data(descriptor)->object_id == elf_object_id_arm;
}

using reloc_class = arm_reloc_class;

// Sorts a relocation type by what the link must provide for it, which decides the branch that the
// relocation scan takes. The type must already have gone through arm_map_reloc_type: TARGET1 and
// TARGET2 have no case here and would land in none, so nothing would be counted for them.
reloc_class class_of(const arm_link_table* table, uint32_t type) {
  using namespace arm_reloc;
  switch (type) {
    case pc24:
    case thm_call:
    case plt32:
    case call:
    case jump24:
    case thm_jump24:
    case prel31:
    case thm_jump19:
      return reloc_class::call;
    case abs12:
      // Only on VxWorks does a 12-bit absolute field count as a call, so that its symbol is marked
      // as wanting a PLT entry; elsewhere it needs nothing from the scan.
      return table->is_vxworks ? reloc_class::call : reloc_class::none;
    case abs32:
    case rel32:
    case movw_prel_nc:
    case movt_prel:
    case thm_movw_prel_nc:
    case thm_movt_prel:
    case abs32_noi:
    case rel32_noi:
      return reloc_class::address;
    case movw_abs_nc:
    case movt_abs:
    case thm_movw_abs_nc:
    case thm_movt_abs:
      return reloc_class::abs_movw;
    case got_brel:
    case got_prel:
    case tls_gd32:
    case tls_ie32:
      return reloc_class::got_entry;
    case tls_ldm32:
      // Kept apart from the other GOT uses because it is counted once for the table, not for each
      // symbol.
      return reloc_class::module_slot;
    case gotoff32:
    case base_prel:
      return reloc_class::got_base;
    case gnu_vtinherit:
    case gnu_vtentry:
      return reloc_class::vtable;
    // Types that need no GOT, PLT or dynamic record, such as the TLS local-exec ones, and also
    // unknown numbers. The scan passes over them without an error.
    default:
      return reloc_class::none;
  }
}

// The kinds are separate bits, so the two TLS kinds can be held together: 2 for general dynamic, 4
// for initial exec, and 6 for a symbol used both ways. An ordinary GOT entry is 1, and 0 is left
// to mean that no use has been seen.
uint8_t got_kind_of(uint32_t type) {
  switch (type) {
    case arm_reloc::tls_gd32:
      return 2;
    case arm_reloc::tls_ie32:
      return 4;
    default:
      return 1;
  }
}


}  // namespace

// Gives code outside this namespace the same classification that the scan uses, so that both agree
// on what a type needs.
arm_reloc_class arm_reloc_class_of(const arm_link_table* table, uint32_t type) { return class_of(table, type); }

// Walks indirect and warning entries to the symbol that they stand for. The result is null when
// the argument is null or the chain ends in a null target, so callers test it.
elf_link_symbol* arm_follow_links(elf_link_symbol* h) {
  // A damaged chain (a loop) stops after a bounded number of steps.
  for (int steps = 0; h != nullptr && steps < 1 << 20; ++steps) {
    if (h->root.state != ls_indirect && h->root.state != ls_warning)
      return h;
    h = reinterpret_cast<elf_link_symbol*>(h->root.u.indirect.target);
  }
  return h;
}

// Returns null for a missing link or a table owned by another back end, so ARM hooks can be called
// on any link and simply do nothing. The owner id is compared before the cast, because the ARM
// fields lie past the end of a plain ELF table. The cast itself relies on elf being the first
// member.
arm_link_table* arm_link_table_of(link_context* link) {
  elf_link_table* elf = link != nullptr ? elf_link_table_of(link) : nullptr;
  if (elf == nullptr || elf->table_owner_id != elf_owner_arm)
    return nullptr;
  return reinterpret_cast<arm_link_table*>(elf);
}

// Constructor hook for the symbol hash table. It allocates only when no entry is passed, so a
// larger derived entry can hand in its own memory and have just the ARM part filled. On failure it
// returns null.
string_hash_entry* arm_link_symbol_new(string_hash_entry* entry, string_hash_table* table, const char* name) {
  if (entry == nullptr) {
    entry = static_cast<string_hash_entry*>(string_hash_alloc(table, sizeof(arm_link_symbol)));
    if (entry == nullptr)
      return nullptr;
  }
  // The general ELF part is set up first and may return null; the ARM fields are set only after
  // that.
  entry = elf_link_table_entry_new(entry, table, name);
  if (entry == nullptr)
    return nullptr;
  auto* h = reinterpret_cast<arm_link_symbol*>(entry);
  h->dyn_relocs = nullptr;
  h->thumb_branch_refs = 0;
  h->thumb_call_refs = 0;
  h->got_plt_slot = -1;
  h->tls_kind = 0;
  h->export_glue = nullptr;
  h->stub_cache = nullptr;
  return entry;
}

namespace {

// Same pattern as arm_link_symbol_new, but on the plain string hash entry, since stubs are not
// link symbols.
string_hash_entry* stub_entry_new(string_hash_entry* entry, string_hash_table* table, const char* name) {
  if (entry == nullptr) {
    entry = static_cast<string_hash_entry*>(string_hash_alloc(table, sizeof(arm_stub_entry)));
    if (entry == nullptr)
      return nullptr;
  }
  entry = string_hash_make_entry(entry, table, name);
  if (entry == nullptr)
    return nullptr;
  auto* stub = reinterpret_cast<arm_stub_entry*>(entry);
  // Clears everything after the base header only. Clearing from the start would wipe the name and
  // chain data that string_hash_make_entry has just set.
  std::memset(reinterpret_cast<char*>(stub) + sizeof(string_hash_entry), 0,
              sizeof(arm_stub_entry) - sizeof(string_hash_entry));
  stub->branch_type = 0;
  return entry;
}

}  // namespace

// Makes the common ARM table that the Symbian and VxWorks variants then adjust. The memory starts
// zeroed, so fields not set below begin as 0, false or null. It returns the embedded root, which
// is cast back to arm_link_table later, so elf and its root must stay the first members.
link_table* elf32_arm_link_table_new(ofl_descriptor* output) {
  auto* table = static_cast<arm_link_table*>(ofl_alloc_host_zeroed(sizeof(arm_link_table)));
  if (table == nullptr)
    return nullptr;
  // If this fails there is nothing but the raw block to give back, so a plain free is enough.
  if (!elf_link_table_init(&table->elf, output, arm_link_symbol_new, sizeof(arm_link_symbol), elf_owner_arm)) {
    std::free(table);
    return nullptr;
  }
  table->vfp11_fix = 1;
  // Five words of header and three words per entry, so entry n starts at 20 + 12n: the third entry
  // (n = 2) is at byte 44.
  table->plt_header_size = 20;
  table->plt_entry_size = 12;
  table->use_rel = true;
  // The meaning of TARGET2 until an option names another one.
  table->target2_type = arm_reloc::rel32;
  table->output_descriptor = output;
  if (!string_hash_init(&table->stub_table, stub_entry_new, sizeof(arm_stub_entry))) {
    // The symbol table is already live at this point and has to be released before the block that
    // contains it is freed.
    string_hash_release(&table->elf.root.table);
    std::free(table);
    return nullptr;
  }
  return &table->elf.root;
}

// Starts from the common table and overrides it. The PLT has no header and 8-byte entries, so
// entry n starts at 8n.
link_table* elf32_arm_symbian_link_table_new(ofl_descriptor* output) {
  link_table* root = elf32_arm_link_table_new(output);
  if (root == nullptr)
    return nullptr;
  auto* table = reinterpret_cast<arm_link_table*>(root);
  table->plt_header_size = 0;
  table->plt_entry_size = 8;
  table->is_symbian = true;
  table->use_blx = true;
  // Makes the scan create the dynamic sections at the first input it sees and record dynamic
  // relocations even when the output is not a shared object.
  table->elf.relocatable_executable = true;
  return root;
}

link_table* elf32_arm_vxworks_link_table_new(ofl_descriptor* output) {
  link_table* root = elf32_arm_link_table_new(output);
  if (root == nullptr)
    return nullptr;
  auto* table = reinterpret_cast<arm_link_table*>(root);
  // Dynamic relocations are then kept in RELA form, with the addend in the entry; the scan passes
  // this on when it makes the section for them.
  table->use_rel = false;
  table->is_vxworks = true;
  return root;
}

// Accepts null. The ARM parts must go first, because elf_link_table_free ends the life of the
// table that holds their pointers.
void elf32_arm_link_table_free(link_table* root) {
  if (root == nullptr)
    return;
  // The kind is tested before the cast, as owner id exists only in an ELF table. A table of
  // another owner skips this block and gets just the general release.
  if (root->kind == link_table_elf && reinterpret_cast<elf_link_table*>(root)->table_owner_id == elf_owner_arm) {
    auto* table = reinterpret_cast<arm_link_table*>(root);
    string_hash_release(&table->stub_table);
    std::free(table->stub_groups);
    std::free(table->input_lists);
    table->stub_groups = nullptr;
    table->input_lists = nullptr;
  }
  elf_link_table_free(root);
}

// Copies the linking program's choices into the table and the output's own record. It does nothing
// when the link has no ARM table, so it has to run after the table was made.
void elf32_arm_link_options_set(ofl_descriptor* output, link_context* link, bool target1_is_rel,
                                const char* target2_name, int v4bx_fix, bool force_blx, int vfp11_fix,
                                bool no_enum_size_warning, bool no_wchar_size_warning, bool pic_veneer,
                                int cortex_a8_fix) {
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr)
    return;
  table->target1_is_rel = target1_is_rel;
  // A null name keeps the current TARGET2 meaning. An unknown name is reported and also keeps it,
  // and the remaining options are still applied.
  if (target2_name != nullptr) {
    if (std::strcmp(target2_name, "rel") == 0)
      table->target2_type = arm_reloc::rel32;
    else if (std::strcmp(target2_name, "abs") == 0)
      table->target2_type = arm_reloc::abs32;
    else if (std::strcmp(target2_name, "got-rel") == 0)
      table->target2_type = arm_reloc::got_prel;
    else
      ofl_current_error_reporter()(ofl_msg("Invalid TARGET2 relocation type '%s'."), target2_name);
  }
  table->v4bx_fix = v4bx_fix;
  // Can only switch BLX on. A plain assignment would clear the setting that the Symbian table
  // starts with.
  if (force_blx)
    table->use_blx = true;
  table->vfp11_fix = vfp11_fix;
  table->pic_veneer = pic_veneer;
  table->cortex_a8_fix = cortex_a8_fix;
  OFL_ASSERT(is_arm_elf(output));
  // The table options above are in force even when this returns; only the two warning flags need
  // an ARM output to be stored in.
  if (!is_arm_elf(output))
    return;
  auto* data = static_cast<arm_file_data*>(elf_data(output));
  data->no_enum_size_warning = no_enum_size_warning;
  data->no_wchar_size_warning = no_wchar_size_warning;
}

// Hands back the table so that the caller can go on with it, or null when this is not an ARM link.
arm_link_table* elf32_arm_be8_option_set(link_context* link, bool on) {
  arm_link_table* table = arm_link_table_of(link);
  if (table != nullptr)
    table->be8_code = on;
  return table;
}

// Reads the architecture from the output's attributes, so these must have been merged from the
// inputs before the call. A result of 0 can mean either a non-ARM output or an attribute with
// value 0.
uint32_t arm_blx_from_attributes(arm_link_table* table) {
  ofl_descriptor* output = table->output_descriptor;
  if (!is_arm_elf(output))
    return 0;
  uint32_t arch = elf_attribute_int_value(output, aeabi, tag_cpu_arch);
  // Values from 3 up stand for v5T and later, where BLX exists. An older value leaves the flag as
  // it is, so a forced setting survives.
  if (arch > 2)
    table->use_blx = true;
  return arch;
}

// Settles the VFP11 setting once the output architecture is known. Value 0 means not chosen and
// becomes 1, no workaround, in both branches; a chosen workaround is kept.
void elf32_arm_vfp11_fix_default(ofl_descriptor* output, link_context* link) {
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr || !is_arm_elf(output))
    return;
  uint32_t arch = elf_attribute_int_value(output, aeabi, tag_cpu_arch);
  // Value 10 is v7. Below it a chosen workaround is accepted without a message.
  if (arch < 10) {
    if (table->vfp11_fix == 0)
      table->vfp11_fix = 1;
    return;
  }
  // From v7 on, a value other than 0 or 1 draws a warning but stays in force.
  if (table->vfp11_fix == 0 || table->vfp11_fix == 1) {
    table->vfp11_fix = 1;
  } else {
    ofl_current_error_reporter()(
        ofl_msg("%B: warning: selected VFP11 erratum workaround is not necessary for target architecture"), output);
  }
}

// Decides only when the setting is still -1; an explicit 0 or 1 from the options is left alone. It
// therefore has to run after the options were set.
void elf32_arm_cortex_a8_default(ofl_descriptor* output, link_context* link) {
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr || table->cortex_a8_fix != -1 || !is_arm_elf(output))
    return;
  uint32_t arch = elf_attribute_int_value(output, aeabi, tag_cpu_arch);
  uint32_t profile = elf_attribute_int_value(output, aeabi, tag_cpu_arch_profile);
  // On for v7 with profile 'A' or with no profile recorded. Architecture 10 with profile 'M' gives
  // 0, and so does every other architecture.
  table->cortex_a8_fix = arch == 10 && (profile == 0 || profile == 'A') ? 1 : 0;
}

// TARGET1 and TARGET2 get their meaning from the link options, so they are replaced before a type
// is classified. With "got-rel" chosen, a TARGET2 is handled as R_ARM_GOT_PREL throughout. Other
// types come back unchanged.
uint32_t arm_map_reloc_type(const arm_link_table* table, uint32_t type) {
  if (type == arm_reloc::target1)
    return table->target1_is_rel ? arm_reloc::rel32 : arm_reloc::abs32;
  if (type == arm_reloc::target2)
    return static_cast<uint32_t>(table->target2_type);
  return type;
}

namespace {

// The GOT sections, made in the dynamic owner (this input when there is
// none yet) at the first relocation that needs them.
bool got_check(ofl_descriptor* input, link_context* link, arm_link_table* table) {
  if (table->got_sec != nullptr)
    return true;
  // The owner is chosen once and then kept, so later GOT and dynamic relocation sections are made
  // in the same descriptor.
  if (table->elf.dynamic_owner == nullptr)
    table->elf.dynamic_owner = input;
  return create_got_section(table->elf.dynamic_owner, link);
}

// The input's local GOT counts and kind bytes, made zero-filled on first
// need: one int32 per local symbol, then one byte per local symbol.
bool local_got_block(ofl_descriptor* input, uint32_t locals) {
  auto* data = static_cast<arm_file_data*>(elf_data(input));
  if (data->local_got_data != nullptr)
    return true;
  // Five bytes for each local: with 10 locals the block has 50 bytes, counts in bytes 0 to 39 and
  // kinds from byte 40. The counts come first so that they stay aligned for int32. An input
  // without locals still asks for 1 byte, so that a null result can only mean failure.
  size_t size = size_t{locals} * (sizeof(int32_t) + 1);
  auto* block = static_cast<uint8_t*>(ofl_pool_alloc_zeroed(input, size != 0 ? size : 1));
  if (block == nullptr)
    return false;
  data->local_got_data = block;
  data->local_tls_kinds = block + size_t{locals} * sizeof(int32_t);
  return true;
}

}  // namespace

// Called with one section's relocations; it only counts and records, and changes no section
// contents. The counts add up in the symbols, the input and the table, so scanning the same
// section twice would double them. False stops the link; a relocatable link returns true at once,
// since its relocations are passed on and need no GOT or PLT.
bool elf32_arm_relocs_scan(ofl_descriptor* input, link_context* link, section_record* section,
                           const elf_internal_rela* relocs) {
  if (link_is_relocatable(link))
    return true;
  OFL_ASSERT(is_arm_elf(input));
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr || !is_arm_elf(input))
    return false;
  // Only tables marked as a relocatable executable need this, and the flag keeps it to the first
  // call that succeeds.
  if (table->elf.relocatable_executable && !table->elf.dynamic_sections_made && !elf_make_dynamic_sections(input, link))
    return false;
  elf_file_data* data = elf_data(input);
  const elf_section_header& symtab = data->symtab_hdr;
  // An entry size of 0, as with an input that has no symbol table, would otherwise divide by zero.
  uint32_t symbol_count = symtab.entsize != 0 ? symtab.size / symtab.entsize : 0;
  // In ELF the info field of a symbol table is the index of the first non-local symbol. It comes
  // from the file, so it is capped at the real number of symbols.
  uint32_t locals = symtab.info < symbol_count ? symtab.info : symbol_count;
  uint32_t count = section->reloc_total;
  elf_link_symbol** globals = data->symbol_links;
  bool shared = link_has(link, link_shared);
  // Made at the first relocation that needs it and then reused for the rest of this section.
  section_record* dyn_section = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const elf_internal_rela& rel = relocs[i];
    uint32_t index = rel.info >> 8;
    uint32_t type = arm_map_reloc_type(table, rel.info & 0xff);
    elf_link_symbol* h = nullptr;
    bool has_symbol = true;
    if (index >= symbol_count) {
      // With no symbol table at all, index 0 is accepted and means no symbol; any other index past
      // the end is an error. For example, index 7 with 5 symbols is reported and ends the scan.
      if (symbol_count != 0 || index != 0) {
        ofl_current_error_reporter()(ofl_msg("%B: bad symbol index: %d"), input, static_cast<int>(index));
        return false;
      }
      has_symbol = false;
    } else if (index >= locals) {
      if (globals == nullptr)
        return false;
      // The array holds only the globals: with 10 locals, symbol 13 is globals[3]. Links are
      // followed so that the counts land on the real symbol and not on an alias.
      h = arm_follow_links(globals[index - locals]);
      // A global slot without an entry (a local binding past the locals) is
      // no local either: nothing is counted for it (relocating refuses it).
      if (h == nullptr)
        has_symbol = false;
    }
    auto* ah = reinterpret_cast<arm_link_symbol*>(h);
    reloc_class kind_of_reloc = class_of(table, type);
    bool as_shared = shared;
    switch (kind_of_reloc) {
      case reloc_class::none:
        break;
      case reloc_class::vtable:
        // Virtual-table use, for section garbage collection.
        if (type == arm_reloc::gnu_vtinherit) {
          OFL_ASSERT(h != nullptr);
          if (h != nullptr && !elf_gc_note_vtable_parent(input, section, h, rel.offset))
            return false;
        } else if (h != nullptr && !elf_gc_note_vtable_entry(input, section, h, rel.offset)) {
          return false;
        }
        break;
      case reloc_class::module_slot:
        // One module slot pair serves all local-dynamic uses, so this counts for the whole link
        // and ignores the symbol.
        ++table->tls_ldm_got;
        if (!got_check(input, link, table))
          return false;
        break;
      case reloc_class::got_base:
        if (!got_check(input, link, table))
          return false;
        break;
      case reloc_class::got_entry: {
        uint8_t kind = got_kind_of(type);
        uint8_t old;
        if (h != nullptr) {
          ++h->got_use;
          old = ah->tls_kind;
        } else {
          // Without this test a missing symbol would be counted as a local one, with an index that
          // may lie past the end of the local block.
          if (!has_symbol)
            break;
          if (!local_got_block(input, locals))
            return false;
          auto* data_arm = static_cast<arm_file_data*>(data);
          ++static_cast<int32_t*>(data_arm->local_got_data)[index];
          old = data_arm->local_tls_kinds[index];
        }
        // TLS kinds add up: general dynamic (2) followed by initial exec (4) gives 6, and both
        // kinds of entry are remembered. The ordinary kind 1 is never combined; the newer kind
        // then replaces the older one.
        if (old > 1 && kind != 1)
          kind |= old;
        if (kind != old) {
          if (h != nullptr)
            ah->tls_kind = kind;
          else
            static_cast<arm_file_data*>(data)->local_tls_kinds[index] = kind;
        }
        if (!got_check(input, link, table))
          return false;
        break;
      }
      case reloc_class::abs_movw:
        // The MOVW and MOVT absolute pairs put an address into the instructions themselves, so a
        // shared object is refused here. In other links they go on to be counted like calls and
        // addresses.
        if (shared) {
          const reloc_howto* howto = elf32_arm_howto_of_type(type);
          ofl_current_error_reporter()(
              ofl_msg("%B: relocation %s against `%s' can not be used when making a shared object; recompile with "
                      "-fPIC"),
              input, howto != nullptr ? howto->howto_name : "", h != nullptr ? h->root.header.key : "a local symbol");
          ofl_set_error(fault_bad_argument);
          return false;
        }
        as_shared = false;
        [[fallthrough]];
      case reloc_class::call:
      case reloc_class::address: {
        if (h != nullptr) {
          if (!as_shared)
            h->other_reloc_ref = true;
          if (kind_of_reloc == reloc_class::call)
            h->wants_plt = true;
          // Address uses are counted along with calls, though only calls set wants_plt.
          ++h->plt_use;
          // Thumb BL is counted apart from the Thumb jumps below, because a BL can be turned into
          // BLX to change state, while a plain branch can't.
          if (type == arm_reloc::thm_call)
            ++ah->thumb_call_refs;
          if (type == arm_reloc::thm_jump24 || type == arm_reloc::thm_jump19)
            ++ah->thumb_branch_refs;
        }
        // Only loaded sections qualify. A 32-bit absolute word always does, even against a local.
        // Anything else needs a global that doesn't want a PLT entry and whose definition may come
        // from elsewhere. Call types have just set wants_plt on their global, so they never pass
        // through that last clause.
        bool needs_dynamic = (as_shared || table->elf.relocatable_executable) && (section->attributes & sec_alloc) &&
                             (type == arm_reloc::abs32 || type == arm_reloc::abs32_noi ||
                              (h != nullptr && !h->wants_plt && (!link_has(link, link_symbolic) || !h->def_by_object)));
        if (!needs_dynamic || !has_symbol)
          break;
        if (dyn_section == nullptr) {
          if (table->elf.dynamic_owner == nullptr)
            table->elf.dynamic_owner = input;
          dyn_section = elf_dyn_reloc_section_make(section, table->elf.dynamic_owner, 2, input, !table->use_rel);
          if (dyn_section == nullptr) {
            // (A REL input in a RELA link has no ".rela" name to take.)
            if (ofl_last_error() == fault_none)
              ofl_set_error(fault_bad_format);
            return false;
          }
          // On Symbian these relocations stay in the file but take no room in the loaded image.
          if (table->is_symbian)
            dyn_section->attributes &= ~(sec_alloc | sec_load);
        }
        arm_dyn_reloc_record** head;
        if (h != nullptr) {
          head = &ah->dyn_relocs;
        } else {
          // Locals have no hash entry to carry a list, so theirs hangs on the section in which the
          // symbol is defined.
          elf_internal_symbol* sym = elf_local_symbol_cache_lookup(&table->local_symbol_cache, input, index);
          if (sym == nullptr)
            return false;
          section_record* home = elf_section_at_index(input, sym->shndx);
          // A symbol without a usable home section, such as one with a special section index, is
          // filed under the section being scanned.
          if (home == nullptr || home->format_private == nullptr)
            home = section;
          head = reinterpret_cast<arm_dyn_reloc_record**>(&elf_section_data(home)->arm_word);
        }
        arm_dyn_reloc_record* record = *head;
        // Looking at the front is enough, because a section is scanned in one go and its record is
        // put at the front. Three ABS32 words in one section against one symbol give a single
        // record with count 3.
        if (record == nullptr || record->section != section) {
          record = static_cast<arm_dyn_reloc_record*>(
              ofl_pool_alloc_zeroed(table->elf.dynamic_owner, sizeof(arm_dyn_reloc_record)));
          if (record == nullptr)
            return false;
          record->section = section;
          record->next = *head;
          *head = record;
        }
        ++record->count;
        // The pc-relative ones are counted in both fields, so pc_count never exceeds count.
        if (type == arm_reloc::rel32 || type == arm_reloc::rel32_noi)
          ++record->pc_count;
        break;
      }
    }
  }
  return true;
}

// Moves what was counted for an alias to the symbol that takes its place, so that later sizing
// sees one total. The ARM part is handled first and the general ELF part last.
void elf32_arm_alias_symbol_merge(link_context* link, elf_link_symbol* direct, elf_link_symbol* indirect) {
  auto* dir = reinterpret_cast<arm_link_symbol*>(direct);
  auto* ind = reinterpret_cast<arm_link_symbol*>(indirect);
  // Only ARM tables carry the ARM part of an entry.
  if (arm_link_table_of(link) != nullptr) {
    if (ind->dyn_relocs != nullptr) {
      // Records for a section both have are added together; the rest of the
      // indirect symbol's list goes in front of the direct one's.
      arm_dyn_reloc_record** link_of = &ind->dyn_relocs;
      // link_of points at the pointer that leads to the current record, so a merged record can be
      // unlinked without a special case for the head. If the alias has 2 for .data and 1 for
      // .text, and the direct symbol has 3 for .data, the result is .text with 1 followed by .data
      // with 5.
      while (*link_of != nullptr) {
        arm_dyn_reloc_record* p = *link_of;
        arm_dyn_reloc_record* q = dir->dyn_relocs;
        while (q != nullptr && q->section != p->section) q = q->next;
        if (q != nullptr) {
          q->count += p->count;
          q->pc_count += p->pc_count;
          *link_of = p->next;
        } else {
          link_of = &p->next;
        }
      }
      *link_of = dir->dyn_relocs;
      dir->dyn_relocs = ind->dyn_relocs;
      // Without this both symbols would share one list, and its records would be counted twice.
      ind->dyn_relocs = nullptr;
    }
    // A weak alias also comes through here but remains a symbol of its own, so it keeps its Thumb
    // counts and TLS kind.
    if (indirect->root.state == ls_indirect) {
      dir->thumb_branch_refs += ind->thumb_branch_refs;
      dir->thumb_call_refs += ind->thumb_call_refs;
      ind->thumb_branch_refs = 0;
      ind->thumb_call_refs = 0;
      // The kind moves over only when the direct symbol has no GOT use, as its own kind would be
      // lost otherwise. The test has to come before the general copy, which is handed both symbols
      // and may change the counts.
      if (direct->got_use <= 0) {
        dir->tls_kind = ind->tls_kind;
        ind->tls_kind = 0;
      }
    }
  }
  elf_copy_indirect_default(link, direct, indirect);
}
