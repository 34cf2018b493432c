// Unwind-index tables (".ARM.exidx") of an ARM link. Each entry is two
// words: the place-relative offset of the function it starts to cover, and
// either 1 (the code cannot be unwound), an inline unwind description (bit
// 31 set) or the place-relative offset of its table in ".ARM.extab". An
// entry covers everything up to the next entry's function, so an entry that
// repeats the one before it says nothing new and is dropped, and code that
// comes without unwind data gets a cannot-unwind entry of its own (an
// unwinder would otherwise take it for the end of the function before). The
// edits are recorded on the table and carried out when it is written.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ofl/descriptor.h"
#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/arm/cortex_a8.h"
#include "ofl/elf/reloc_cursor.h"
#include "ofl/sections.h"

struct arm_unwind_edit {
  uint32_t kind;  // unwind_drop, unwind_insert or unwind_insert_before
  section_record* covered;
  uint32_t index;  // unwind_after_last: after the last entry
  arm_unwind_edit* next;
};

namespace {

constexpr uint32_t sht_arm_exidx = 0x70000001;
// unwind_insert covers from the end of its code section, unwind_insert_before
// from its start (code that comes before the first table's first entry).
constexpr uint32_t unwind_drop = 0, unwind_insert = 1, unwind_insert_before = 2;
constexpr uint32_t unwind_after_last = 0xffffffff;
constexpr uint32_t exidx_cantunwind = 1;
constexpr uint32_t entry_size = 8;

enum class entry_kind { none, cantunwind, inlined, table };

bool is_exidx(section_record* s) {
  return s->format_private != nullptr && elf_section_data(s)->this_hdr.type == sht_arm_exidx;
}

uint32_t stored_size(const section_record* s) { return s->initial_size != 0 ? s->initial_size : s->byte_size; }

// A table whose entries can be edited: present, kept, with contents that are
// whole entries (a partial entry at the end leaves the table as it is).
bool editable(section_record* exidx) {
  return exidx != nullptr && arm_section_info_find(exidx) != nullptr && (exidx->attributes & sec_exclude) == 0 &&
         !elf_section_is_discarded(exidx) && (exidx->attributes & sec_has_contents) != 0 && stored_size(exidx) != 0 &&
         stored_size(exidx) % entry_size == 0;
}

void add_edit(section_record* exidx, arm_unwind_edit* edit) {
  arm_section_info* info = arm_section_info_find(exidx);
  if (info->last_unwind_edit != nullptr)
    info->last_unwind_edit->next = edit;
  else
    info->first_unwind_edit = edit;
  info->last_unwind_edit = edit;
}

arm_unwind_edit* new_edit(section_record* exidx, uint32_t kind, section_record* covered, uint32_t index) {
  auto* edit = static_cast<arm_unwind_edit*>(ofl_pool_alloc_zeroed(exidx->owner_file, sizeof(arm_unwind_edit)));
  if (edit != nullptr) {
    edit->kind = kind;
    edit->covered = covered;
    edit->index = index;
  }
  return edit;
}

void keep_stored_size(section_record* s) {
  if (s->initial_size == 0)
    s->initial_size = s->byte_size;
}

// One more entry in the table (and in its output section).
void grow_by_an_entry(section_record* exidx) {
  keep_stored_size(exidx);
  exidx->byte_size += entry_size;
  section_record* out = exidx->output_target;
  if (out != nullptr && out != &ofl_abs_section)
    out->byte_size += entry_size;
}

// The ARM data of a section as code that a table describes. A table is
// never such code (even when a damaged header links a table to itself or
// to another table): its data keeps its own edits where a code section
// keeps its table.
arm_section_info* code_info_of(section_record* code) {
  arm_section_info* info = code != nullptr ? arm_section_info_find(code) : nullptr;
  return info != nullptr && info->this_hdr.type != sht_arm_exidx ? info : nullptr;
}

// The ARM data of a code section that holds code, or none.
arm_section_info* nonempty_code_info(section_record* code) {
  arm_section_info* info = code_info_of(code);
  return info != nullptr && code->byte_size != 0 ? info : nullptr;
}

// 1. Each table is recorded with the code it describes.
void record_tables(link_context* link) {
  for (ofl_descriptor* d = link->first_input; d != nullptr; d = d->next_link_input) {
    if (!elf_is_elf_descriptor(d) || d->private_data == nullptr || elf_data(d)->object_id != elf_object_id_arm)
      continue;
    uint32_t count = elf_data(d)->section_header_count;
    for (section_record* s = d->first_section; s != nullptr; s = s->next_section) {
      if (!is_exidx(s))
        continue;
      uint32_t linked_index = elf_section_data(s)->this_hdr.link;
      if (linked_index == 0 || linked_index >= count)
        continue;
      arm_section_info* code_info = code_info_of(elf_section_at_index(d, linked_index));
      if (code_info != nullptr)
        code_info->exidx_section = s;
    }
  }
}

}  // namespace

void arm_exidx_append_cantunwind(section_record* exidx, section_record* code) {
  arm_unwind_edit* edit = new_edit(exidx, unwind_insert, code, unwind_after_last);
  if (edit == nullptr)
    return;  // the table stays as it is: the code after it shares its last entry
  add_edit(exidx, edit);
  grow_by_an_entry(exidx);
}

bool elf32_arm_unwind_index_edit(section_record** code_sections, uint32_t count, link_context* link) {
  record_tables(link);
  entry_kind last_kind = entry_kind::none;
  uint32_t last_inline = 0;
  section_record* last_code = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    section_record* code = code_sections[i];
    arm_section_info* code_info = code_info_of(code);
    if (code_info == nullptr)
      continue;
    section_record* exidx = code_info->exidx_section;
    if (exidx == nullptr) {
      if (last_kind != entry_kind::cantunwind && last_code != nullptr && code->byte_size != 0) {
        arm_exidx_append_cantunwind(arm_section_info_find(last_code)->exidx_section, last_code);
        last_kind = entry_kind::cantunwind;
      }
      continue;
    }
    if (!editable(exidx))
      continue;
    // Read only when the file holds the bytes the header claims.
    std::vector<uint8_t> bytes;
    if (!arm_code_contents_read(exidx->owner_file, exidx, &bytes)) {
      // Unreadable: left unedited, and the next table follows on from
      // nothing known.
      last_kind = entry_kind::none;
      continue;
    }
    uint32_t size = static_cast<uint32_t>(bytes.size());
    const uint8_t* entries = bytes.data();
    read_u32_fn read = exidx->owner_file->target->data_read_u32;
    uint32_t dropped = 0;
    for (uint32_t e = 0; e < size / entry_size; ++e) {
      uint32_t unwind = read(entries + e * entry_size + 4);
      bool drop = false;
      if (unwind == exidx_cantunwind) {
        drop = last_kind == entry_kind::cantunwind;
        last_kind = entry_kind::cantunwind;
      } else if ((unwind & 0x80000000u) != 0) {
        drop = last_kind == entry_kind::inlined && unwind == last_inline;
        last_kind = entry_kind::inlined;
        last_inline = unwind;
      } else {
        last_kind = entry_kind::table;
      }
      if (!drop)
        continue;
      arm_unwind_edit* edit = new_edit(exidx, unwind_drop, nullptr, e);
      if (edit == nullptr)
        continue;  // kept: a repeated entry is harmless
      add_edit(exidx, edit);
      ++dropped;
    }
    keep_stored_size(exidx);
    exidx->byte_size -= dropped * entry_size;
    last_code = code;
  }
  if (last_kind != entry_kind::cantunwind && last_code != nullptr)
    arm_exidx_append_cantunwind(arm_section_info_find(last_code)->exidx_section, last_code);
  return true;
}

bool elf32_arm_unwind_index_close(section_record** code_sections, uint32_t count) {
  section_record* last_code = nullptr;
  section_record* last_described = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    section_record* code = code_sections[i];
    arm_section_info* info = nonempty_code_info(code);
    if (info == nullptr)
      continue;
    if (info->exidx_section == nullptr) {
      last_code = code;
    } else if (editable(info->exidx_section)) {
      last_described = last_code = code;
    } else {
      // A table the edit left alone follows: an entry past its code, put
      // in an earlier table, would break the table's address order.
      last_described = last_code = nullptr;
    }
  }
  if (last_described == nullptr)
    return true;
  section_record* exidx = arm_section_info_find(last_described)->exidx_section;
  arm_unwind_edit* last_edit = arm_section_info_find(exidx)->last_unwind_edit;
  if (last_edit != nullptr && last_edit->kind == unwind_insert && last_edit->covered == last_code)
    return true;  // the edit closed the table there already
  arm_exidx_append_cantunwind(exidx, last_code);
  return true;
}

bool elf32_arm_unwind_index_open(section_record** code_sections, uint32_t count) {
  // The first code, and the first table.
  section_record* first_code = nullptr;
  section_record* exidx = nullptr;
  for (uint32_t i = 0; i < count && exidx == nullptr; ++i) {
    arm_section_info* info = nonempty_code_info(code_sections[i]);
    if (info != nullptr && first_code == nullptr)
      first_code = code_sections[i];
    if (info != nullptr)
      exidx = info->exidx_section;
  }
  // The table starts with the code, is left as it is, or there is none.
  if (exidx == nullptr || arm_section_info_find(first_code)->exidx_section == exidx || !editable(exidx))
    return true;
  // Only the first entry is read: the edit may have grown the table past
  // the bytes its file holds.
  uint8_t first_entry[entry_size];
  if (!ofl_read_section_bytes(exidx->owner_file, exidx, first_entry, 0, entry_size))
    return true;
  arm_unwind_edit* lead = new_edit(exidx, unwind_insert_before, first_code, 0);
  if (lead == nullptr)
    return true;  // the code before the table keeps having no entry
  // The edit never drops a table's first entry: when that entry cannot
  // unwind either, the leading one takes its place.
  arm_unwind_edit* replaced = nullptr;
  if (exidx->owner_file->target->data_read_u32(first_entry + 4) == exidx_cantunwind) {
    replaced = new_edit(exidx, unwind_drop, nullptr, 0);
    if (replaced == nullptr)
      return true;
  }
  // Edits go in index order: these come before the edit's own.
  arm_section_info* exidx_info = arm_section_info_find(exidx);
  arm_unwind_edit* added_last = replaced != nullptr ? replaced : lead;
  lead->next = replaced;
  added_last->next = exidx_info->first_unwind_edit;
  exidx_info->first_unwind_edit = lead;
  if (exidx_info->last_unwind_edit == nullptr)
    exidx_info->last_unwind_edit = added_last;
  if (replaced == nullptr)
    grow_by_an_entry(exidx);
  return true;
}

void arm_unwind_entry_move(ofl_descriptor* descriptor, uint8_t* to, const uint8_t* from, uint32_t offset) {
  for (uint32_t word = 0; word < 2; ++word) {
    uint32_t value = descriptor->target->data_read_u32(from + 4 * word);
    // Place-relative offsets (to the function, or to its unwind table)
    // follow the entry's move; cannot-unwind and inline words stay.
    if ((value & 0x80000000u) == 0 && !(word == 1 && value == exidx_cantunwind))
      value = (value + offset) & 0x7fffffffu;
    descriptor->target->data_write_32(value, to + 4 * word);
  }
}

bool elf32_arm_exidx_write(ofl_descriptor* output, link_context*, section_record* section, const uint8_t* contents) {
  if (!is_exidx(section) || contents == nullptr)
    return false;
  arm_section_info* info = arm_section_info_find(section);
  if (info == nullptr)
    return false;
  section_record* out = section->output_target;
  uint32_t in_size = stored_size(section);
  uint32_t new_size = section->byte_size;
  auto* rebuilt = static_cast<uint8_t*>(std::calloc(new_size != 0 ? new_size : 1, 1));
  if (rebuilt == nullptr)
    return false;
  uint32_t in_count = in_size / entry_size;
  uint32_t out_count = new_size / entry_size;
  uint32_t this_address = out != nullptr ? out->run_address + section->output_place : 0;
  uint32_t in_index = 0, out_index = 0;
  uint32_t offset = 0;  // what entries moved by so far, added to their offsets
  // Every copy and insertion is bounded by both sections: edits that do not
  // fit the sizes (which the edit step never makes) write nothing.
  auto copy_until = [&](uint32_t stop) {
    for (; in_index < stop && in_index < in_count && out_index < out_count; ++in_index, ++out_index)
      arm_unwind_entry_move(output, rebuilt + out_index * entry_size, contents + in_index * entry_size, offset);
  };
  for (arm_unwind_edit* edit = info->first_unwind_edit; edit != nullptr; edit = edit->next) {
    copy_until(edit->index == unwind_after_last ? in_count : edit->index);
    if (edit->kind == unwind_drop) {
      if (in_index < in_count && in_index == edit->index)
        ++in_index;
      offset += entry_size;
    } else if (out_index < out_count && edit->covered != nullptr) {
      section_record* code = edit->covered;
      uint32_t covered_from = (edit->kind == unwind_insert_before ? 0 : code->byte_size) + code->output_place +
                              (code->output_target != nullptr ? code->output_target->run_address : 0);
      uint8_t* entry = rebuilt + out_index * entry_size;
      output->target->data_write_32((covered_from - this_address - entry_size * out_index) & 0x7fffffffu, entry);
      output->target->data_write_32(exidx_cantunwind, entry + 4);
      ++out_index;
      offset -= entry_size;
    }
  }
  copy_until(in_count);
  // Bytes after the last whole entry (a table that was left unedited) go
  // over as they are.
  uint32_t tail = in_size - in_count * entry_size;
  if (tail != 0 && out_index * entry_size + tail <= new_size)
    std::memcpy(rebuilt + out_index * entry_size, contents + in_count * entry_size, tail);
  bool ok = true;
  if ((section->attributes & (sec_exclude | sec_never_load)) == 0 && out != nullptr && out != &ofl_abs_section &&
      new_size != 0)
    ok = ofl_write_section_bytes(output, out, rebuilt, section->output_place, new_size);
  std::free(rebuilt);
  return ok;
}
