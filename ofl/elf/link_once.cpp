// Link-once sections and COMDAT section groups: only the first copy of a
// kind reaches the output; later copies go to the absolute section and
// remember the copy that was kept.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ofl/coff.h"
#include "ofl/descriptor.h"
#include "ofl/elf/elf.h"
#include "ofl/elf/link_add.h"
#include "ofl/errors.h"
#include "ofl/sections.h"
#include "ofl/support.h"
#include "ofl/targets.h"

namespace {

// Decides whether a link-once section or group repeats one that an earlier call recorded.
// Candidates come from a table keyed by name: a copy of the same kind and name is tried first,
// then one-member groups and plain sections are matched across kinds by their symbols. A section
// without a match joins the table and becomes the copy that later ones are held against.
// elf_kept_section_check works on the result, narrowing a remembered group to the matching member.
// Symbol sets come from an index cached per file or from a walk of the whole symbol table.
constexpr char linkonce_prefix[] = ".gnu.linkonce.";

void report(const char* format, auto... args) { ofl_current_error_reporter()(ofl_msg(format), args...); }

bool is_group(const section_record* s) { return (s->attributes & sec_group) != 0; }

section_record* first_member(section_record* group) {
  // On a group section next_in_group leads to the first member; on members it leads to the next
  // one, and the last points back to the first.
  return group->format_private != nullptr ? elf_section_data(group)->next_in_group : nullptr;
}

// The name a section is compared by: a group's key (its first member's group
// name), else the section's own name.
const char* compared_name(section_record* s) {
  if (is_group(s)) {
    section_record* member = first_member(s);
    if (member != nullptr && elf_section_data(member)->group_name != nullptr)
      return elf_section_data(member)->group_name;
  }
  return s->section_name;
}

// The already-linked key: the text after ".gnu.linkonce.X." for link-once
// names, else the whole name.
const char* key_of(const char* name) {
  // ".gnu.linkonce.t.foo" and ".gnu.linkonce.r.foo" both give "foo", the same key as a group named
  // foo. One table entry can thus hold unlike sections, and callers must compare further. Without
  // a second dot the whole name is the key.
  if (strncmp(name, linkonce_prefix, sizeof linkonce_prefix - 1) == 0) {
    const char* dot = strchr(name + sizeof linkonce_prefix - 1, '.');
    if (dot != nullptr)
      return dot + 1;
  }
  return name;
}

bool single_member_group(section_record* group) {
  section_record* member = first_member(group);
  return member != nullptr && elf_section_data(member)->next_in_group == member;
}

void discard(section_record* s, section_record* kept) {
  s->output_target = &ofl_abs_section;
  s->kept_copy = kept;
}

// Applies the duplicate policy of a section found twice.
void report_duplicate(ofl_descriptor* input, section_record* s, section_record* kept) {
  // The same_contents value doubles as the mask for the policy bits, and it is the case that
  // reaches default. Whatever is reported, the caller still discards the section.
  switch (s->attributes & sec_link_dup_same_contents) {
    case 0:
      break;
    case sec_link_dup_one_only:
      report("%B: ignoring duplicate section `%A'", input, s);
      break;
    case sec_link_dup_same_size:
      if (s->byte_size != kept->byte_size)
        report("%B: duplicate section `%A' has different size", input, s);
      break;
    default:
      if (s->byte_size != kept->byte_size) {
        report("%B: duplicate section `%A' has different size", input, s);
      } else if (s->byte_size != 0) {
        // Both start null so that the free calls below are harmless when a read is never reached.
        // Equal sizes, checked above, make one length valid for both buffers.
        uint8_t* ours = nullptr;
        uint8_t* theirs = nullptr;
        if (!ofl_read_whole_section(input, s, &ours))
          report("%B: warning: could not read contents of section `%A'", input, s);
        else if (!ofl_read_whole_section(kept->owner_file, kept, &theirs))
          report("%B: warning: could not read contents of section `%A'", kept->owner_file, kept);
        else if (memcmp(ours, theirs, s->byte_size) != 0)
          report("%B: warning: duplicate section `%A' has different contents", input, s);
        free(ours);
        free(theirs);
      }
      break;
  }
}

// The symbols of an input that lie in one section: name, info and other.
struct section_symbol {
  std::string name;
  uint16_t info_other;
};

// Orders by name, then by binding/type/visibility, so that equal sets of
// symbols compare equal whatever order their tables list them in.
void sort_symbols(std::vector<section_symbol>* symbols) {
  std::sort(symbols->begin(), symbols->end(), [](const section_symbol& a, const section_symbol& b) {
    int c = a.name.compare(b.name);
    return c != 0 ? c < 0 : a.info_other < b.info_other;
  });
}

section_symbol named(ofl_descriptor* owner, uint32_t strtab, uint32_t name, uint8_t info, uint8_t other) {
  const char* text = elf_string_at_offset(owner, strtab, name);
  // Packs both bytes into one comparable value: info 0x12 and other 2 give 0x1202. A name that
  // cannot be read becomes an empty string.
  return {text != nullptr ? text : "", static_cast<uint16_t>(info << 8 | other)};
}

uint32_t symbol_count(ofl_descriptor* owner) {
  elf_file_data* data = elf_data(owner);
  // A 32-bit ELF symbol takes 16 bytes, so a table of 160 bytes holds 10.
  return data->symtab_index == 0 ? 0 : data->symtab_hdr.size / 16;
}

// Slow path: walks every symbol of the owner.
bool symbols_of_section(section_record* s, std::vector<section_symbol>* out) {
  ofl_descriptor* owner = s->owner_file;
  elf_section_header* symtab = &elf_data(owner)->symtab_hdr;
  uint32_t count = symbol_count(owner);
  elf_internal_symbol* symbols = ofl_elf_get_elf_syms(owner, symtab, count, 0, nullptr, nullptr, nullptr);
  if (symbols == nullptr)
    return false;
  uint32_t index = elf_section_data(s)->this_idx;
  for (uint32_t i = 0; i < count; ++i)
    if (symbols[i].shndx == index)
      out->push_back(named(owner, symtab->link, symbols[i].name, symbols[i].info, symbols[i].other));
  free(symbols);
  return true;
}

// The owner's index, built now when there is none and `build` allows.
elf_symbuf_head* symbuf_of(ofl_descriptor* owner, bool build) {
  elf_file_data* data = elf_data(owner);
  // A cached index is returned even when building is not allowed. Null means no index, either by
  // choice, after a failure or because no symbol has a section, and callers then take the slow
  // path.
  if (data->symbuf != nullptr || !build)
    return data->symbuf;
  uint32_t count = symbol_count(owner);
  elf_internal_symbol* symbols = ofl_elf_get_elf_syms(owner, &data->symtab_hdr, count, 0, nullptr, nullptr, nullptr);
  if (symbols == nullptr)
    return nullptr;
  // The index copies the fields it needs, so the symbol array can be freed right after.
  data->symbuf = elf_symbuf_build(owner, count, symbols);
  free(symbols);
  return data->symbuf;
}

// Fast path: the section's symbols straight from the owner's index.
void indexed_symbols_of_section(section_record* s, const elf_symbuf_head* index, std::vector<section_symbol>* out) {
  uint32_t shndx = elf_section_data(s)->this_idx;
  const elf_symbuf_head* first = index + 1;
  const elf_symbuf_head* last = first + index->count;
  // The binary search relies on elf_symbuf_build having sorted the heads by section index. Entry 0
  // is skipped because it only carries the number of heads.
  const elf_symbuf_head* found =
      std::lower_bound(first, last, shndx, [](const elf_symbuf_head& h, uint32_t i) { return h.shndx < i; });
  if (found == last || found->shndx != shndx)
    return;
  ofl_descriptor* owner = s->owner_file;
  uint32_t strtab = elf_data(owner)->symtab_hdr.link;
  for (uint32_t i = 0; i < found->count; ++i)
    out->push_back(named(owner, strtab, found->entries[i].name, found->entries[i].info, found->entries[i].other));
}

}  // namespace

// Builds one pool block: a leading head with the count, one head per distinct section index, then
// the symbols. Section indexes 0, 5, 3, 5 drop the undefined symbol and sort to 3, 5, 5, giving 2
// distinct indexes, 3 heads and 3 entries; the head for 5 has count 2. Returns null when no symbol
// is placed or the allocation fails.
elf_symbuf_head* elf_symbuf_build(ofl_descriptor* owner, uint32_t count, const elf_internal_symbol* symbols) {
  std::vector<const elf_internal_symbol*> placed;
  for (uint32_t i = 0; i < count; ++i)
    if (symbols[i].shndx != 0)
      placed.push_back(&symbols[i]);
  if (placed.empty())
    return nullptr;
  // Table order within one section index.
  std::sort(placed.begin(), placed.end(), [](const elf_internal_symbol* a, const elf_internal_symbol* b) {
    return a->shndx != b->shndx ? a->shndx < b->shndx : a < b;
  });
  size_t distinct = 1;
  for (size_t i = 1; i < placed.size(); ++i)
    if (placed[i]->shndx != placed[i - 1]->shndx)
      ++distinct;
  size_t heads_size = (distinct + 1) * sizeof(elf_symbuf_head);
  auto* block = static_cast<char*>(ofl_pool_alloc(owner, heads_size + placed.size() * sizeof(elf_symbuf_symbol)));
  if (block == nullptr)
    return nullptr;
  auto* heads = reinterpret_cast<elf_symbuf_head*>(block);
  auto* entries = reinterpret_cast<elf_symbuf_symbol*>(block + heads_size);
  heads[0] = {nullptr, static_cast<uint32_t>(distinct), 0};
  elf_symbuf_head* head = heads;
  for (size_t i = 0; i < placed.size(); ++i) {
    if (i == 0 || placed[i]->shndx != placed[i - 1]->shndx)
      *++head = {entries + i, 0, placed[i]->shndx};
    ++head->count;
    entries[i] = {placed[i]->name, placed[i]->info, placed[i]->other};
  }
  OFL_ASSERT(head == heads + distinct);
  return heads;
}

bool elf_sections_symbols_match(section_record* first, section_record* second, link_context* link) {
  ofl_descriptor* a = first->owner_file;
  ofl_descriptor* b = second->owner_file;
  if (a == nullptr || b == nullptr || !elf_is_elf_descriptor(a) || !elf_is_elf_descriptor(b))
    return false;
  if (first->format_private == nullptr || second->format_private == nullptr ||
      elf_section_data(first)->this_hdr.type != elf_section_data(second)->this_hdr.type)
    return false;
  if (elf_section_data(first)->this_idx == 0 || elf_section_data(second)->this_idx == 0)
    return false;
  if (symbol_count(a) == 0 || symbol_count(b) == 0)
    return false;
  std::vector<section_symbol> ours, theirs;
  bool build = link == nullptr || !link_has(link, link_reduce_memory);
  const elf_symbuf_head* index_a = symbuf_of(a, build);
  // The fast path needs both indexes, so the second is not even built when the first is missing.
  const elf_symbuf_head* index_b = index_a != nullptr ? symbuf_of(b, build) : nullptr;
  if (index_a != nullptr && index_b != nullptr) {
    indexed_symbols_of_section(first, index_a, &ours);
    indexed_symbols_of_section(second, index_b, &theirs);
  } else if (!symbols_of_section(first, &ours) || !symbols_of_section(second, &theirs)) {
    return false;
  }
  // Two sections without symbols do not match, since nothing shows that they are the same code or
  // data.
  if (ours.empty() || ours.size() != theirs.size())
    return false;
  sort_symbols(&ours);
  sort_symbols(&theirs);
  for (size_t i = 0; i < ours.size(); ++i)
    if (ours[i].info_other != theirs[i].info_other || ours[i].name != theirs[i].name)
      return false;
  return true;
}

bool elf_sections_match_by_type(ofl_descriptor*, section_record* first, ofl_descriptor*, section_record* second) {
  if (first->format_private == nullptr || second->format_private == nullptr)
    return false;
  return elf_section_data(first)->this_hdr.type == elf_section_data(second)->this_hdr.type;
}

void _ofl_elf_section_already_linked(ofl_descriptor* input, section_record* section, link_context* link) {
  if (section->output_target == &ofl_abs_section || (section->attributes & sec_link_once) == 0)
    return;
  if (!is_group(section) && section->format_private != nullptr && elf_section_data(section)->next_in_group != nullptr)
    return;  // a group member: its group section speaks for it
  const char* name = compared_name(section);
  already_linked_entry* entry = already_linked_lookup(key_of(name));
  if (entry == nullptr) {
    if (link->callbacks.report_fatal != nullptr)
      link->callbacks.report_fatal("%F%P: already_linked_table: %E\n");
    return;
  }
  for (already_linked_node* node = entry->first; node != nullptr; node = node->next) {
    section_record* kept = node->section;
    // The shared key is not enough: ".gnu.linkonce.t.foo" and ".gnu.linkonce.r.foo" sit in one
    // entry, so kind and full compared name must agree as well.
    if (is_group(kept) != is_group(section) || strcmp(compared_name(kept), name) != 0 ||
        coff_section_group_name(kept) != nullptr)
      continue;
    report_duplicate(input, section, kept);
    discard(section, kept);
    if (is_group(section)) {
      section_record* member = first_member(section);
      // Members go with their group. Each remembers the kept group section, not its own
      // counterpart; elf_kept_section_check finds that later. The walk ends at a null link or back
      // at the first member.
      for (section_record* m = member; m != nullptr;) {
        discard(m, kept);
        m = elf_section_data(m)->next_in_group;
        if (m == member)
          break;
      }
    }
    return;
  }

  // One compiler may emit a function as a one-member group and another as a link-once section.
  // Names differ between the two forms, so equal symbol sets decide.
  if (is_group(section) && single_member_group(section)) {
    section_record* member = first_member(section);
    for (already_linked_node* node = entry->first; node != nullptr; node = node->next) {
      section_record* kept = node->section;
      if (is_group(kept) || coff_section_group_name(kept) != nullptr)
        continue;
      if (elf_sections_symbols_match(kept, member, link)) {
        discard(member, kept);
        // Only the member remembers a kept copy; the group section itself is just sent to the
        // absolute section.
        section->output_target = &ofl_abs_section;
        return;
      }
    }
  } else if (!is_group(section)) {
    for (already_linked_node* node = entry->first; node != nullptr; node = node->next) {
      section_record* kept = node->section;
      if (!is_group(kept) || !single_member_group(kept))
        continue;
      section_record* member = first_member(kept);
      if (elf_sections_symbols_match(member, section, link)) {
        // Remembers the member, not the group, because the member is the real counterpart.
        discard(section, member);
        return;
      }
    }
    // Read-only data of a link-once function goes with its code.
    static constexpr char rodata_prefix[] = ".gnu.linkonce.r.";
    static constexpr char text_prefix[] = ".gnu.linkonce.t.";
    // With ".gnu.linkonce.t.foo" kept from another input, this input's ".gnu.linkonce.r.foo" is
    // dropped too. If the first such code section found is this input's own, the data stays. No
    // kept copy is recorded here, as code is no counterpart of data.
    if (strncmp(section->section_name, rodata_prefix, sizeof rodata_prefix - 1) == 0) {
      for (already_linked_node* node = entry->first; node != nullptr; node = node->next) {
        section_record* kept = node->section;
        if (is_group(kept) || strncmp(kept->section_name, text_prefix, sizeof text_prefix - 1) != 0)
          continue;
        if (kept->owner_file != input) {
          section->output_target = &ofl_abs_section;
          return;
        }
        break;
      }
    }
  }

  // Reached only when nothing matched, so the section becomes the first copy for later inputs.
  if (!already_linked_add(entry, section) && link->callbacks.report_fatal != nullptr)
    link->callbacks.report_fatal("%F%P: already_linked_table: %E\n");
}

section_record* elf_kept_section_check(section_record* section, link_context* link) {
  section_record* kept = section->kept_copy;
  if (kept == nullptr)
    return nullptr;
  // A remembered group stands for several sections, so its members are searched for the one with
  // the same symbols. Without such a member there is no kept copy.
  if (is_group(kept)) {
    section_record* member = first_member(kept);
    section_record* match = nullptr;
    for (section_record* m = member; m != nullptr;) {
      if (elf_sections_symbols_match(m, section, link)) {
        match = m;
        break;
      }
      m = elf_section_data(m)->next_in_group;
      if (m == member)
        break;
    }
    kept = match;
  }
  if (kept != nullptr) {
    // A non-zero initial_size takes precedence over byte_size. A kept section with initial_size 64
    // and byte_size 48 therefore equals one with byte_size 64 and no initial_size.
    uint32_t kept_size = kept->initial_size != 0 ? kept->initial_size : kept->byte_size;
    uint32_t size = section->initial_size != 0 ? section->initial_size : section->byte_size;
    if (kept_size != size)
      kept = nullptr;
  }
  // Stores the answer, so a repeated call finds the member directly, or null after a failed match,
  // without walking the group again.
  section->kept_copy = kept;
  return kept;
}
