// Interworking glue and BX veneers: the glue sections and their owner,
// recording glue and veneers while the inputs are scanned, the sizing step
// of a link (which static links run too), writing the entries as the
// relocations that use them are applied, the mapping symbols of the
// linker-made code, and the end of the final link that writes the glue.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/arm/vfp11.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/reader.h"
#include "ofl/errors.h"
#include "ofl/support.h"

namespace {

constexpr uint32_t glue_attributes = 0x10411b;  // alloc, load, read-only, code, contents, in memory, linker-made
constexpr const char* arm2thumb_name = ".glue_7";
constexpr const char* thumb2arm_name = ".glue_7t";
constexpr const char* v4bx_name = ".v4_bx";
constexpr const char* vfp11_name = ".vfp11_veneer";
constexpr uint32_t stt_func = 2;
constexpr uint32_t ef_interwork = 0x4;

bool is_arm_input(ofl_descriptor* descriptor) {
  return descriptor != nullptr && elf_is_elf_descriptor(descriptor) && descriptor->private_data != nullptr &&
         elf_data(descriptor)->object_id == elf_object_id_arm;
}

// The final address is the output section's address plus the place inside it. A null section gives
// 0, and one without an output section gives its place alone.
uint32_t section_address(const section_record* s) {
  if (s == nullptr)
    return 0;
  return (s->output_target != nullptr ? s->output_target->run_address : 0) + s->output_place;
}

section_record* glue_section(arm_link_table* table, const char* name) {
  return table->glue_owner != nullptr ? ofl_section_by_name(table->glue_owner, name) : nullptr;
}

// When any of these holds, glue must store a distance to its target instead of an absolute
// address, which takes the longer entry.
bool pic_glue(const arm_link_table* table, link_context* link) {
  return link_has(link, link_shared) || table->elf.relocatable_executable || table->pic_veneer;
}

// Each size is the instructions plus one data word: three and a word for position-independent
// glue, one and a word with BLX, otherwise two and a word. Recording, writing and the mapping
// symbols each call this to step through the section, so its inputs must not change in between.
uint32_t a2t_entry_size(const arm_link_table* table, link_context* link) {
  if (pic_glue(table, link))
    return 16;
  return table->use_blx ? 8 : 12;
}

// Defines a linker-made local function symbol in the glue owner.
elf_link_symbol* define_glue_symbol(link_context* link, arm_link_table* table, const char* name,
                                    section_record* section, uint32_t value) {
  return arm_define_local_function(link, table->glue_owner, name, section, value);
}

// The two characters of "%s" are counted although they are replaced, so the buffer is always large
// enough: for "__%s_from_arm" and "foo" it is 17 bytes, and the text with its terminator needs 15.
// The caller frees the result; null means the allocation failed.
char* glue_name(const char* format, const char* name) {
  size_t size = std::strlen(format) + std::strlen(name) + 1;
  auto* text = static_cast<char*>(ofl_alloc_host(size));
  if (text != nullptr)
    std::snprintf(text, size, format, name);
  return text;
}

bool grow_section(ofl_descriptor* owner, section_record* s, uint32_t by) {
  return s != nullptr && ofl_section_size_set(owner, s, s->byte_size + by);
}


// Decodes one relocation table into out, which must have room for count entries. Both on-disk
// forms end up as elf_internal_rela, and an entry size other than that of rela is read as rel.
bool read_rel_block(ofl_descriptor* input, const elf_section_header* hdr, elf_internal_rela* out, uint64_t count) {
  if (count == 0)
    return true;
  uint64_t entsize = hdr->entsize == elf::rela_size ? elf::rela_size : elf::rel_size;
  uint64_t bytes = count * entsize;
  // The range is checked before the allocation, so a table that runs past the end of the file
  // costs no memory.
  if (!elf_reader::range_in_file(input, hdr->offset, bytes)) {
    ofl_set_error(fault_short_file);
    return false;
  }
  auto* raw = static_cast<uint8_t*>(ofl_alloc_host(bytes));
  if (raw == nullptr)
    return false;
  bool ok = elf_reader::seek_read(input, hdr->offset, raw, bytes);
  const elf_size_record* sizes = elf_sizes_of(input);
  // A failed read leaves ok false, so no entry is decoded from the unfilled buffer, which is still
  // freed below.
  for (uint64_t i = 0; ok && i < count; ++i) {
    if (entsize == elf::rela_size)
      sizes->sz_read_rela(input, raw + i * entsize, &out[i]);
    else
      sizes->sz_read_rel(input, raw + i * entsize, &out[i]);
  }
  std::free(raw);
  return ok;
}

}  // namespace

// The symbol is entered as a global so that later lookups by name find it in the link's table, and
// is then marked local. Glue recording relies on those lookups to avoid a second entry for the
// same target.
elf_link_symbol* arm_define_local_function(link_context* link, ofl_descriptor* owner, const char* name,
                                           section_record* section, uint32_t value) {
  link_symbol* slot = nullptr;
  if (!_ofl_generic_link_add_one_symbol(link, owner, name, sym_global, section, value, nullptr, true, false, &slot) ||
      slot == nullptr)
    return nullptr;
  auto* h = reinterpret_cast<elf_link_symbol*>(slot);
  h->elf_type = stt_func;
  h->made_local = true;
  h->def_by_object = true;
  return h;
}

// Null stands both for a section without relocations and for a failure. A caller that must tell
// them apart tests sec_relocs and reloc_total first, as the glue scan does.
elf_internal_rela* arm_input_relocs(ofl_descriptor* input, section_record* s) {
  elf_section_info* esd = elf_section_data(s);
  if (esd == nullptr || !(s->attributes & sec_relocs) || s->reloc_total == 0)
    return nullptr;
  if (esd->relocs != nullptr)
    return static_cast<elf_internal_rela*>(esd->relocs);
  auto entries = [](const elf_section_header* h) -> uint64_t {
    return h != nullptr && h->entsize != 0 ? h->size / h->entsize : 0;
  };
  uint64_t first = entries(&esd->rel_hdr), second = entries(esd->rel_hdr2);
  // Callers loop up to reloc_total, so tables holding fewer entries are refused: 3 entries against
  // a total of 5 would let them read past the array.
  if (first + second < s->reloc_total)
    return nullptr;
  // The tables' sizes come from the file: nothing is allocated for entries
  // it does not hold.
  if (!elf_reloc_tables_in_file(input, s)) {
    ofl_set_error(fault_short_file);
    return nullptr;
  }
  // The array comes from the input's pool, so callers must not free it and the failure path below
  // has nothing to release.
  auto* relocs =
      static_cast<elf_internal_rela*>(ofl_pool_alloc_zeroed(input, (first + second) * sizeof(elf_internal_rela)));
  if (relocs == nullptr)
    return nullptr;
  // The second table's entries follow the first's directly, giving callers one array to index.
  if (!read_rel_block(input, &esd->rel_hdr, relocs, first) ||
      (second != 0 && !read_rel_block(input, esd->rel_hdr2, relocs + first, second)))
    return nullptr;
  // Kept with the section, where the final link finds them again.
  esd->relocs = relocs;
  return relocs;
}

// Asking again for an existing name returns that section unchanged, so repeated calls make no
// duplicates.
section_record* arm_glue_section_make(ofl_descriptor* owner, const char* name) {
  section_record* s = ofl_section_by_name(owner, name);
  if (s != nullptr)
    return s;
  s = ofl_create_section_flagged(owner, name, glue_attributes);
  if (s == nullptr)
    return nullptr;
  // Entries are made of 32-bit words, hence four-byte alignment. The low two bits of an entry's
  // offset are therefore free, and the glue code uses them as flags.
  s->align_log2 = 2;
  s->attributes |= sec_keep;
  return s;
}

// The first input offered becomes the owner and later calls change nothing. A relocatable link
// leaves the owner null, and the recording, allocating and writing steps take that to mean there
// is no glue.
bool elf32_arm_glue_owner_pick(ofl_descriptor* input, link_context* link) {
  if (link_is_relocatable(link))
    return true;
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr || table->glue_owner != nullptr)
    return true;
  OFL_ASSERT(!(input->file_flags & file_dynamic));
  table->glue_owner = input;
  return true;
}

// glue_section searches only the picked owner, so the descriptor given here has to be that owner
// for the later steps to find these sections.
bool elf32_arm_glue_sections_add(ofl_descriptor* descriptor, link_context* link) {
  if (link_is_relocatable(link))
    return true;
  for (const char* name : {arm2thumb_name, thumb2arm_name, v4bx_name, vfp11_name})
    if (arm_glue_section_make(descriptor, name) == nullptr)
      return false;
  return true;
}

// Reserves one ARM-to-Thumb entry per target name and returns its symbol; a name recorded before
// gives back the same symbol and takes no more space.
elf_link_symbol* arm_a2t_glue_record(link_context* link, elf_link_symbol* target) {
  arm_link_table* table = arm_link_table_of(link);
  section_record* s = table != nullptr ? glue_section(table, arm2thumb_name) : nullptr;
  OFL_ASSERT(s != nullptr);
  if (s == nullptr)
    return nullptr;
  char* name = glue_name("__%s_from_arm", target->root.header.key);
  if (name == nullptr)
    return nullptr;
  auto* existing = reinterpret_cast<elf_link_symbol*>(link_table_lookup(link->table, name, false, false, true));
  if (existing != nullptr) {
    std::free(name);
    return existing;
  }
  uint32_t size = a2t_entry_size(table, link);
  // Bit 0 of the value means the entry is not written yet. With 12-byte entries the second one
  // starts at offset 12 and gets the value 13; arm_a2t_glue_address clears the bit when it writes
  // the entry.
  elf_link_symbol* glue = define_glue_symbol(link, table, name, s, table->arm_glue_size + 1);
  std::free(name);
  // The running total is raised only after the section has grown, so the two sizes stay equal, as
  // arm_glue_section_alloc asserts.
  if (glue == nullptr || !grow_section(table->glue_owner, s, size))
    return nullptr;
  table->arm_glue_size += size;
  return glue;
}

// Scans one input's relocations and reserves the space they will need: a veneer for each register
// used by a marked BX, and glue for each ARM branch to a global Thumb function. Only sizes and
// symbols are made here, since the contents need final addresses.
bool ofl_elf32_arm_process_before_allocation(ofl_descriptor* input, link_context* link) {
  if (link_is_relocatable(link))
    return true;
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr)
    return false;
  arm_blx_from_attributes(table);
  // Byte order is told by comparing the input's 32-bit read function with that of the
  // little-endian vector.
  bool big = input->target->data_read_u32 != elf32_littlearm_vector.data_read_u32;
  if (table->be8_code && !big) {
    ofl_current_error_reporter()(ofl_msg("%B: BE8 images only valid in big-endian mode."), input);
    return false;
  }
  if (table->glue_owner == nullptr)
    return true;
  elf_file_data* data = elf_data(input);
  elf_section_header* symtab = &data->symtab_hdr;
  uint32_t total = symtab->entsize != 0 ? symtab->size / symtab->entsize : 0;
  uint32_t locals = symtab->info < total ? symtab->info : total;
  for (section_record* s = input->first_section; s != nullptr; s = s->next_section) {
    if (!(s->attributes & sec_relocs) || s->reloc_total == 0 || (s->attributes & sec_exclude))
      continue;
    elf_internal_rela* relocs = arm_input_relocs(input, s);
    // Sections without relocations were skipped above, so null here can only be a failure.
    if (relocs == nullptr)
      return false;
    for (uint32_t i = 0; i < s->reloc_total; ++i) {
      uint32_t type = relocs[i].info & 0xff;
      uint32_t index = relocs[i].info >> 8;
      if (type == arm_reloc::v4bx && table->v4bx_fix == 2) {
        uint8_t word_bytes[4];
        // The offset is compared before the subtraction so that it cannot wrap. In a 10-byte
        // section, offset 8 leaves 2 bytes and is refused.
        if (relocs[i].offset > s->byte_size || s->byte_size - relocs[i].offset < 4 ||
            !ofl_read_section_bytes(input, s, word_bytes, relocs[i].offset, 4))
          return false;
        // The low four bits of a BX instruction name its register: 0xe12fff13 gives 3.
        uint32_t reg = input->target->data_read_u32(word_bytes) & 0xf;
        // Register 15 gets no veneer, and arm_bx_veneer_address refuses it too. Bit 1 in the
        // stored offset shows that this register already has one, so further uses share it.
        if (reg == 15 || (table->bx_glue_offset[reg] & 2))
          continue;
        section_record* veneers = glue_section(table, v4bx_name);
        OFL_ASSERT(veneers != nullptr);
        if (veneers == nullptr)
          continue;
        char name[16];
        std::snprintf(name, sizeof name, "__bx_r%u", reg);
        OFL_ASSERT(link_table_lookup(link->table, name, false, false, false) == nullptr);
        if (define_glue_symbol(link, table, name, veneers, table->bx_glue_size) == nullptr ||
            !grow_section(table->glue_owner, veneers, 12))
          return false;
        // Bit 1 says that a veneer is reserved, which also tells offset 0 from no veneer at all.
        // The second one starts at 12 and is stored as 14.
        table->bx_glue_offset[reg] = table->bx_glue_size | 2;
        table->bx_glue_size += 12;
      } else if (type == arm_reloc::pc24 && index >= locals && index < total && data->symbol_links != nullptr) {
        elf_link_symbol* h = arm_follow_links(data->symbol_links[index - locals]);
        // A call that goes through the PLT does not branch straight to the Thumb code, so it takes
        // no glue. A leftover count would wrongly suppress glue here, which is why the sizing step
        // drops counts before this scan.
        bool has_plt = table->plt_sec != nullptr && h != nullptr && h->plt_use > 0;
        if (h != nullptr && !has_plt && h->elf_type == stt_arm_tfunc && arm_a2t_glue_record(link, h) == nullptr)
          return false;
      }
    }
  }
  return true;
}

// Gives a glue section its zeroed contents once its size is settled. A second call replaces the
// buffer, so it has to come before any entry is written. A missing section counts as success.
bool arm_glue_section_alloc(ofl_descriptor* owner, uint32_t size, const char* name) {
  section_record* s = ofl_section_by_name(owner, name);
  if (s == nullptr)
    return true;
  OFL_ASSERT(s->byte_size == size);
  // An empty section is left out of the output instead of being laid out with no contents.
  if (size == 0) {
    s->attributes |= sec_exclude;
    return true;
  }
  auto* bytes = static_cast<uint8_t*>(ofl_pool_alloc_zeroed(owner, size));
  if (bytes == nullptr)
    return false;
  s->bytes = bytes;
  s->byte_size = size;
  // Glue recorded after an earlier empty sizing (a shared object's export
  // glue) brings back a section that sizing had left out.
  s->attributes = (s->attributes | sec_in_memory) & ~sec_exclude;
  return true;
}

bool arm_glue_sections_alloc(link_context* link) {
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr || table->glue_owner == nullptr)
    return true;
  ofl_descriptor* owner = table->glue_owner;
  return arm_glue_section_alloc(owner, table->arm_glue_size, arm2thumb_name) &&
         arm_glue_section_alloc(owner, table->thumb_glue_size, thumb2arm_name) &&
         arm_glue_section_alloc(owner, table->bx_glue_size, v4bx_name) &&
         arm_glue_section_alloc(owner, table->vfp11_glue_size, vfp11_name);
}

// Finds the entry recorded for a Thumb target, writes it on first use and returns its final
// address. It therefore needs the glue section to have both its contents and its place in the
// output. Later calls for the same name only compute the address.
bool arm_a2t_glue_address(link_context* link, const char* name, ofl_descriptor* input, ofl_descriptor* output,
                          section_record* target_section, uint32_t target_value, uint32_t* address,
                          const char** message) {
  arm_link_table* table = arm_link_table_of(link);
  section_record* s = table != nullptr ? glue_section(table, arm2thumb_name) : nullptr;
  if (table == nullptr || name == nullptr)
    return false;
  char* glue = glue_name("__%s_from_arm", name);
  if (glue == nullptr)
    return false;
  auto* h = reinterpret_cast<elf_link_symbol*>(link_table_lookup(link->table, glue, false, false, true));
  // A symbol that was never recorded, or is not defined, gives the caller a message to report. The
  // message may be null if the allocation failed, and a null message pointer is accepted.
  if (h == nullptr || h->root.state != ls_defined) {
    // The text lives in the input's pool until the caller has reported it.
    const char* format = ofl_msg("unable to find ARM glue '%s' for '%s'");
    size_t size = std::strlen(format) + std::strlen(glue) + std::strlen(name) + 1;
    auto* text = static_cast<char*>(ofl_pool_alloc(input, size));
    if (text != nullptr)
      std::snprintf(text, size, format, glue, name);
    if (message != nullptr)
      *message = text;
    std::free(glue);
    return false;
  }
  std::free(glue);
  OFL_ASSERT(s != nullptr && s->bytes != nullptr && s->output_target != nullptr);
  if (s == nullptr || s->bytes == nullptr)
    return false;
  // A reference, so that clearing bit 0 below changes the symbol itself and later calls see the
  // entry as written.
  uint32_t& value = h->root.u.def.value;
  uint32_t offset = value & ~1u;
  uint32_t size = a2t_entry_size(table, link);
  if (value & 1) {
    ofl_descriptor* target_input = target_section != nullptr ? target_section->owner_file : nullptr;
    if (target_input != nullptr && is_arm_input(target_input)) {
      uint32_t flags = elf_data(target_input)->header.flags;
      // The top byte of the flags is the EABI version; from version 4 on the interworking flag is
      // not consulted. This only warns, and the entry is still written. Being inside the first-use
      // branch, it appears at most once per entry.
      if ((flags >> 24) < 4 && !(flags & ef_interwork) && !(target_input->file_flags & file_linker_created))
        ofl_current_error_reporter()(
            ofl_msg("%B(%s): warning: interworking not enabled.\n  first occurrence: %B: arm call to thumb"),
            target_input, name, input);
    }
    value &= ~1u;
    // The entry must lie inside the glue section; a bad offset is reported
    // and nothing is written.
    OFL_ASSERT(offset <= table->arm_glue_size && size <= s->byte_size && offset <= s->byte_size - size);
    // Written as a subtraction from the section size, so a large offset cannot wrap and pass.
    if (offset > s->byte_size || size > s->byte_size - offset)
      return false;
    uint8_t* p = s->bytes + offset;
    uint32_t entry = section_address(s) + offset;
    // Bit 0 of the address makes the processor switch to Thumb state when it branches there.
    uint32_t target = target_value | 1;
    // This form loads the last word into ip, adds pc and branches. The add sits at entry + 4 and
    // reads pc as entry + 12, hence that term. For an entry at 0x8000 and a target at 0x9000 the
    // word is 0xff4 with bit 0 set, 0xff5, and adding 0x800c gives 0x9001.
    if (size == 16) {
      arm_code_word_store(table, output, 0xe59fc004, p);
      arm_code_word_store(table, output, 0xe08cc00f, p + 4);
      arm_code_word_store(table, output, 0xe12fff1c, p + 8);
      output->target->data_write_32((target_value - (entry + 12)) | 1, p + 12);
    } else if (size == 8) {
      // One instruction loads pc from the word behind it: pc reads as entry + 8, and the offset of
      // -4 gives entry + 4. The address is stored by the data writer and not as code, because the
      // two can differ in byte order.
      arm_code_word_store(table, output, 0xe51ff004, p);
      output->target->data_write_32(target, p + 4);
    } else {
      // Loads the word at entry + 8 into ip and branches with BX, which does the switch to Thumb.
      arm_code_word_store(table, output, 0xe59fc000, p);
      arm_code_word_store(table, output, 0xe12fff1c, p + 4);
      output->target->data_write_32(target, p + 8);
    }
  }
  *address = section_address(s) + offset;
  return true;
}

// Writes a register's veneer on first use and returns its address. The scan must have reserved it,
// which bit 1 of the stored offset shows.
bool arm_bx_veneer_address(arm_link_table* table, ofl_descriptor* output, uint32_t reg, uint32_t* address) {
  section_record* s = glue_section(table, v4bx_name);
  OFL_ASSERT(reg < 15 && s != nullptr && s->bytes != nullptr && (table->bx_glue_offset[reg] & 2));
  if (reg >= 15 || s == nullptr || s->bytes == nullptr || !(table->bx_glue_offset[reg] & 2))
    return false;
  // Both flag bits are removed: a veneer at 12 that is reserved and written is stored as 15 and
  // gives 12 again.
  uint32_t offset = table->bx_glue_offset[reg] & ~3u;
  if (offset > s->byte_size || s->byte_size - offset < 12)
    return false;
  if (!(table->bx_glue_offset[reg] & 1)) {
    uint8_t* p = s->bytes + offset;
    // The three instructions test bit 0 of the register, move the register to pc if it is clear,
    // and otherwise use BX. An ARM target is thus reached without executing BX. For register 3 the
    // words are 0xe3130001, 0x01a0f003 and 0xe12fff13.
    arm_code_word_store(table, output, 0xe3100001 | reg << 16, p);
    arm_code_word_store(table, output, 0x01a0f000 | reg, p + 4);
    arm_code_word_store(table, output, 0xe12fff10 | reg, p + 8);
    table->bx_glue_offset[reg] |= 1;
  }
  *address = section_address(s) + offset;
  return true;
}

namespace {

// The static part of the dynamic entry allocation: without dynamic sections
// no symbol has a PLT or GOT entry.
bool drop_plt_and_got(link_symbol* entry, void*) {
  auto* h = reinterpret_cast<elf_link_symbol*>(entry);
  if (entry->state == ls_indirect)
    return true;
  // The value -1 fails the "greater than zero" tests that ask whether an entry is wanted, and the
  // sweep's decrements leave it alone.
  h->plt_use = -1;
  h->wants_plt = false;
  h->got_use = -1;
  return true;
}

}  // namespace

// The sizing every ARM link runs before layout (the back end's pre-size
// hook, so static links run it too): without dynamic sections no symbol
// keeps a PLT or GOT entry; the mapping-symbol maps are built, glue and
// veneers recorded per input, and the glue sections given their contents.
bool elf32_arm_link_sizing(ofl_descriptor* output, link_context* link) {
  (void)output;
  // A plain ELF table linking ARM files has no glue to size.
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr)
    return true;
  arm_blx_from_attributes(table);
  // With a dynamic owner (dynamic sections, or a GOT) the dynamic sizing
  // places the entries; otherwise nothing keeps one.
  if (table->elf.dynamic_owner == nullptr)
    link_table_walk(link->table, drop_plt_and_got, nullptr);
  // Runs after the counts are dropped, because the glue scan reads plt_use.
  for (ofl_descriptor* in = link->first_input; in != nullptr; in = in->next_link_input) {
    if (!is_arm_input(in))
      continue;
    arm_mapping_maps_build(in);
    // A relocatable link gets only the maps. An input that fails is reported and the walk goes on,
    // so the return value depends on the allocation alone.
    if (!link_is_relocatable(link) &&
        (!ofl_elf32_arm_process_before_allocation(in, link) || !ofl_elf32_arm_vfp11_erratum_scan(in, link)))
      ofl_current_error_reporter()(ofl_msg("Errors encountered processing file %s"), in->file_name);
  }
  // Comes after the last input, when all glue and veneers are counted and the sizes no longer
  // grow.
  return arm_glue_sections_alloc(link);
}

bool arm_glue_section_write(ofl_descriptor* output, link_context* link, ofl_descriptor* owner, const char* name) {
  section_record* s = ofl_section_by_name(owner, name);
  if (s == nullptr || (s->attributes & sec_exclude) || s->byte_size == 0)
    return true;
  OFL_ASSERT(s->bytes != nullptr && s->output_target != nullptr);
  // A section without contents, or one placed in the absolute section, has nowhere to go in the
  // file and counts as success.
  if (s->bytes == nullptr || s->output_target == nullptr || s->output_target == &ofl_abs_section)
    return true;
  const elf_backend_record* be = elf_backend_of(output);
  // A true result from the hook means that it has dealt with the section, so the plain write is
  // skipped.
  if (be->be_write_section != nullptr && be->be_write_section(output, link, s, s->bytes))
    return true;
  return ofl_write_section_bytes(output, s->output_target, s->bytes, s->output_place, s->byte_size);
}

bool elf32_arm_link_complete(ofl_descriptor* output, link_context* link) {
  // Stubs first (their contents do not depend on the inputs' relocations),
  // then the ELF final link of the generic vector, then the glue, whose
  // entries the relocations wrote as they used them, and the stubs.
  arm_link_table* table = arm_link_table_of(link);
  if (table != nullptr && table->stub_descriptor != nullptr && !elf32_arm_stubs_emit(link))
    return false;
  if (!elf32_little_vector.complete_link(output, link))
    return false;
  if (table == nullptr)
    return true;
  if (table->glue_owner != nullptr) {
    ofl_descriptor* owner = table->glue_owner;
    if (!arm_glue_section_write(output, link, owner, arm2thumb_name) ||
        !arm_glue_section_write(output, link, owner, thumb2arm_name) ||
        !arm_glue_section_write(output, link, owner, v4bx_name) ||
        !arm_glue_section_write(output, link, owner, vfp11_name))
      return false;
  }
  // The writer looks each section up again by name, so the stub sections need names that differ
  // from one another.
  if (table->stub_descriptor != nullptr)
    for (section_record* s = table->stub_descriptor->first_section; s != nullptr; s = s->next_section)
      if (!arm_glue_section_write(output, link, table->stub_descriptor, s->section_name))
        return false;
  return true;
}

namespace {

// Bundles the output callback, its state and the kind of link, which stay the same for the whole
// run of mapping symbols.
struct mapping_out {
  arm_symbol_state* state;
  arm_symbol_out_fn out;
  bool relocatable;
};

// Places one mapping symbol at an offset in an input section. A section that has no place in the
// output gets none, and that is not an error.
bool emit_mapping_symbol(const mapping_out& m, section_record* s, const char* name, uint32_t offset) {
  section_record* out = s->output_target;
  if (out == nullptr || out == &ofl_abs_section)
    return true;
  // With the output section at 0x8000, the input section placed at 0x40 and offset 8, the value is
  // 0x8048 in a final link and 0x48 in a relocatable one.
  elf_internal_symbol sym{};
  // Relocatable output keeps values relative to their sections.
  sym.value = (m.relocatable ? 0 : out->run_address) + s->output_place + offset;
  sym.info = 0;  // local, no type
  elf_section_info* esd = elf_section_data(out);
  sym.shndx = esd != nullptr ? esd->this_idx : 0;
  return m.out(m.state, name, &sym, out, nullptr) != 0;
}

}  // namespace

bool arm_emit_mapping_symbol(arm_symbol_state* state, arm_symbol_out_fn out, section_record* section, const char* name,
                             uint32_t offset, bool relocatable) {
  return emit_mapping_symbol(mapping_out{state, out, relocatable}, section, name, offset);
}

// Emits the symbols that tell ARM code, Thumb code and data apart in parts where the inputs supply
// none. The glue offsets are recomputed from the recorded sizes, so this belongs after sizing. The
// first symbol that cannot be output ends the walk with false.
bool elf32_arm_local_symbols_out(ofl_descriptor* output, link_context* link, arm_symbol_state* state,
                                 arm_symbol_out_fn out) {
  (void)output;
  arm_link_table* table = arm_link_table_of(link);
  if (table == nullptr)
    return true;
  arm_blx_from_attributes(table);
  mapping_out m{state, out, link_is_relocatable(link)};
  // Data sections of code output sections that carry no mapping symbols of
  // their own are marked as data; code sections never get a "$d".
  for (ofl_descriptor* in = link->first_input; in != nullptr; in = in->next_link_input) {
    if (!is_arm_input(in) || (in->file_flags & file_linker_created))
      continue;
    for (section_record* s = in->first_section; s != nullptr; s = s->next_section) {
      section_record* os = s->output_target;
      if (os == nullptr || os == &ofl_abs_section || !(os->attributes & (sec_alloc | sec_code)))
        continue;
      // One comparison asks for contents and at the same time rules out linker-made, code and
      // excluded sections.
      if ((s->attributes & (sec_has_contents | sec_linker_created | sec_code | sec_exclude)) != sec_has_contents ||
          s->byte_size == 0)
        continue;
      arm_section_info* info = arm_section_info_find(s);
      if (info != nullptr && info->map_count == 0 && !emit_mapping_symbol(m, s, "$d", 0))
        return false;
    }
  }
  if (table->glue_owner != nullptr) {
    ofl_descriptor* owner = table->glue_owner;
    section_record* a2t = ofl_section_by_name(owner, arm2thumb_name);
    uint32_t size = a2t_entry_size(table, link);
    // Each entry is code up to its last word, which is data. With 12-byte entries "$a" falls on 0
    // and 12, and "$d" on 8 and 20.
    if (a2t != nullptr && !(a2t->attributes & sec_exclude))
      for (uint32_t o = 0; o + size <= table->arm_glue_size; o += size)
        if (!emit_mapping_symbol(m, a2t, "$a", o) || !emit_mapping_symbol(m, a2t, "$d", o + size - 4))
          return false;
    section_record* t2a = ofl_section_by_name(owner, thumb2arm_name);
    // These entries are eight bytes long: four of Thumb code, then four of ARM code, so each needs
    // two symbols.
    if (t2a != nullptr && !(t2a->attributes & sec_exclude))
      for (uint32_t o = 0; o + 8 <= table->thumb_glue_size; o += 8)
        if (!emit_mapping_symbol(m, t2a, "$t", o) || !emit_mapping_symbol(m, t2a, "$a", o + 4))
          return false;
    section_record* bx = ofl_section_by_name(owner, v4bx_name);
    // A mapping symbol holds until the next one, and the veneers are ARM code throughout, so one
    // "$a" at the start covers them.
    if (bx != nullptr && !(bx->attributes & sec_exclude) && table->bx_glue_size != 0 &&
        !emit_mapping_symbol(m, bx, "$a", 0))
      return false;
    section_record* vfp11 = ofl_section_by_name(owner, vfp11_name);
    if (vfp11 != nullptr && !(vfp11->attributes & sec_exclude) && table->vfp11_glue_size != 0 &&
        !emit_mapping_symbol(m, vfp11, "$a", 0))
      return false;
  }
  if (!link_is_relocatable(link) && !arm_plt_mapping_symbols(link, state, out))
    return false;
  return arm_stub_mapping_symbols(link, state, out);
}
