// Adding real ARM objects and archives (made by clang-19 and llvm-ar-19) to
// an ELF link: which entries they leave, which members an archive gives up,
// and which COMDAT copies are kept.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "ofl/elf/elf.h"
#include "ofl/elf/link_add.h"
#include "ofl/elf/linktable.h"
#include "ofl/ofl.h"

namespace {

// Feeds ARM objects and archives to an ELF link and checks the resulting link entries, together
// with a log of the callbacks. The fixture opens an output, creates the link table and installs
// callbacks that append a line to events; open registers an input for closing, and add_object
// joins it to the link. Tests clear events between steps, so that each comparison covers one step
// only. The table of already linked sections is set up and freed around each test, so kept copies
// do not carry over from one test to the next.
std::vector<std::string> events;

// Returning true lets the link go on after a clash, so one input can log several of them.
bool record_definition(link_context*, const char* name, ofl_descriptor*, section_record*, uint32_t, ofl_descriptor*,
                       section_record*, uint32_t) {
  events.push_back(std::string("mdef ") + name);
  return true;
}
// The old size is logged before the new one: a 4-byte common meeting its equal gives "mcom
// one_common 4 4".
bool record_common(link_context*, const char* name, ofl_descriptor*, link_state, uint32_t old_size, ofl_descriptor*,
                   link_state, uint32_t new_size) {
  events.push_back(std::string("mcom ") + name + " " + std::to_string(old_size) + " " + std::to_string(new_size));
  return true;
}
// Logs the member and the symbol that pulled it in, as in "member one.o one_common".
bool record_member(link_context*, ofl_descriptor* member, const char* name) {
  events.push_back(std::string("member ") + member->file_name + " " + name);
  return true;
}

class ElfInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    ASSERT_TRUE(already_linked_table_init());
    // Gives the link a real output descriptor without leaving a file behind.
    output = ofl_open_output_file("/dev/null", "elf32-littlearm");
    ASSERT_NE(output, nullptr);
    link.output = output;
    link.options[1] = link_executable;
    link.table = output->target->create_link_table(output);
    ASSERT_NE(link.table, nullptr);
    link.callbacks.on_multiple_definition = record_definition;
    link.callbacks.on_multiple_common = record_common;
    link.callbacks.on_archive_member = record_member;
  }
  // Link entries point to sections and descriptors of the inputs, so the table goes first and the
  // inputs are closed after it. The output is closed without a flush because no link was written
  // to it.
  void TearDown() override {
    output->target->free_link_table(link.table);
    ofl_close_without_flush(output);
    for (ofl_descriptor* d : inputs) ofl_close_file(d);
    already_linked_table_free();
  }

  ofl_descriptor* open(const std::string& relative, ofl_kind kind) {
    paths.push_back(std::string(ARM_PROGRAM_DIR) + "/" + relative);
    ofl_descriptor* d = ofl_open_input_file(paths.back().c_str(), nullptr);
    EXPECT_NE(d, nullptr);
    if (d == nullptr)
      return nullptr;
    // Registered before its format is checked, so TearDown closes it even if identification fails.
    inputs.push_back(d);
    EXPECT_TRUE(ofl_identify_format(d, kind));
    return d;
  }

  // Joins an object the way a linker does: sections first, then symbols.
  bool add_object(ofl_descriptor* d) {
    // The order matters: this pass decides which COMDAT copies are dropped. If the symbols came
    // first, those of a duplicate copy would be entered before it was discarded and would clash
    // with the first.
    for (section_record* s = d->first_section; s != nullptr; s = s->next_section)
      d->target->dedupe_linked_section(d, s, &link);
    return d->target->add_link_symbols(d, &link);
  }

  elf_link_symbol* find(const char* name) {
    return reinterpret_cast<elf_link_symbol*>(link_table_lookup(link.table, name, false, false, false));
  }

  // A deque does not move its strings when one is added at the end, so the path pointers given to
  // earlier opens stay valid. A growing vector would move them.
  std::deque<std::string> paths;
  std::vector<ofl_descriptor*> inputs;
  ofl_descriptor* output = nullptr;
  link_context link{};
};

TEST_F(ElfInputTest, ObjectSymbolsEnterTheTable) {
  ofl_descriptor* a = open("archive/one.o", kind_object);
  ASSERT_TRUE(add_object(a));
  elf_link_symbol* one = find("one");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->root.state, ls_defined);
  EXPECT_EQ(one->root.u.def.section->owner_file, a);
  // Type 2 is STT_FUNC in ELF.
  EXPECT_EQ(one->elf_type, 2);
  EXPECT_TRUE(one->def_by_object);
  EXPECT_NE(one->value_size, 0u);
  elf_link_symbol* common = find("one_common");
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(common->root.state, ls_common);
  EXPECT_EQ(common->root.u.common.size, 4u);
  // ELF keeps a common symbol's alignment in its value field; 4 bytes are stored here as the power
  // 2.
  EXPECT_EQ(common->root.u.common.info->align_power, 2u) << "from the ELF value, the alignment";
  EXPECT_EQ(common->value_size, 4u);
  // Every global symbol read has its link entry, in table order.
  elf_link_symbol** links = elf_data(a)->symbol_links;
  ASSERT_NE(links, nullptr);
  bool found_one = false;
  // An ELF32 symbol takes 16 bytes, and the header's info is the index of the first global symbol.
  // A table of 160 bytes with info 7 would hold 10 symbols, 3 of them global. symbol_links starts
  // at the first global, not at symbol 0.
  uint32_t globals = elf_data(a)->symtab_hdr.size / 16 - elf_data(a)->symtab_hdr.info;
  for (uint32_t i = 0; i < globals; ++i) found_one |= links[i] == one;
  EXPECT_TRUE(found_one);

  // The same definitions from a second input are multiple definitions; the
  // common symbol meets its twin.
  ofl_descriptor* b = open("archive/one.o", kind_object);
  ASSERT_TRUE(add_object(b));
  EXPECT_EQ(events, (std::vector<std::string>{"mdef one", "mdef one_value", "mcom one_common 4 4"}));
}

TEST_F(ElfInputTest, ArchiveMembersArePulledForUndefinedNames) {
  ofl_descriptor* archive = open("archive/sysv.a", kind_archive);
  // An undefined reference pulls the member whose index entry names it, a
  // common symbol too; three.o, pulled for three, needs two.o in turn.
  ASSERT_TRUE(add_object(archive));
  // Nothing is undefined yet, so the archive gives up no member.
  EXPECT_TRUE(events.empty());
  // Enters a bare undefined reference, as if an object had used the name.
  ASSERT_TRUE(_ofl_generic_link_add_one_symbol(&link, output, "one_common", 0, &ofl_und_section, 0, nullptr, false,
                                               false, nullptr));
  ASSERT_TRUE(add_object(archive));
  EXPECT_EQ(events, std::vector<std::string>{"member one.o one_common"});
  events.clear();
  ASSERT_TRUE(
      _ofl_generic_link_add_one_symbol(&link, output, "three", 0, &ofl_und_section, 0, nullptr, false, false, nullptr));
  ASSERT_TRUE(add_object(archive));
  // A single call brings in both: three.o leaves two undefined, and the archive is searched again
  // for it.
  EXPECT_EQ(events, (std::vector<std::string>{"member three.o three", "member two_with_a_long_name.o two"}));
  // one was never asked for; it came along with one.o, which was pulled for one_common.
  for (const char* name : {"one", "two", "three", "two_text"}) EXPECT_EQ(find(name)->root.state, ls_defined) << name;
  EXPECT_EQ(find("one_common")->root.state, ls_common);
  events.clear();
  ASSERT_TRUE(add_object(archive));
  EXPECT_TRUE(events.empty()) << "no member twice";
}

TEST_F(ElfInputTest, ComdatGroupsKeepTheFirstCopy) {
  ofl_descriptor* a = open("elf/comdat_le.o", kind_object);
  ofl_descriptor* b = open("elf/comdat_le.o", kind_object);
  ASSERT_TRUE(add_object(a));
  ASSERT_TRUE(add_object(b));
  // The one clash is the ordinary function outside the groups, which both inputs define.
  EXPECT_EQ(events, std::vector<std::string>{"mdef _Z10use_groupsi"}) << "the COMDAT copies never clash";
  int groups = 0;
  for (section_record* s = b->first_section; s != nullptr; s = s->next_section) {
    if ((s->attributes & sec_group) == 0)
      continue;
    ++groups;
    // A discarded section is marked by sending it to the absolute section. The group section and
    // each of its members must carry the mark.
    EXPECT_EQ(s->output_target, &ofl_abs_section) << s->section_name;
    ASSERT_NE(s->kept_copy, nullptr);
    EXPECT_EQ(s->kept_copy->owner_file, a);
    section_record* first = elf_section_data(s)->next_in_group;
    // The members form a ring through next_in_group, so the walk stops on coming back to the
    // first; the null test covers a chain that ends instead.
    for (section_record* m = first; m != nullptr;) {
      EXPECT_EQ(m->output_target, &ofl_abs_section) << m->section_name;
      // The final link finds the kept member with the same symbols (an
      // unwind-index member has none, and no kept copy).
      section_record* kept = elf_kept_section_check(m, &link);
      if (std::string(m->section_name).rfind(".ARM.exidx", 0) == 0) {
        EXPECT_EQ(kept, nullptr);
      } else {
        ASSERT_NE(kept, nullptr) << m->section_name;
        EXPECT_EQ(kept->owner_file, a);
        EXPECT_STREQ(kept->section_name, m->section_name);
      }
      m = elf_section_data(m)->next_in_group;
      if (m == first)
        break;
    }
  }
  // Without this, an input with no group sections would skip every check in the loop and still
  // pass.
  EXPECT_GT(groups, 0);
  for (section_record* s = a->first_section; s != nullptr; s = s->next_section)
    EXPECT_NE(s->output_target, &ofl_abs_section) << s->section_name;
  // The group's symbols stay defined by the first copy.
  elf_link_symbol* twice = find("_Z5twiceIiET_S0_");
  ASSERT_NE(twice, nullptr);
  // Template instantiations are usually emitted as weak definitions, so either state is right.
  EXPECT_TRUE(twice->root.state == ls_defined || twice->root.state == ls_def_weak);
  EXPECT_EQ(twice->root.u.def.section->owner_file, a);
}

section_record* section_named(ofl_descriptor* d, const char* name) {
  for (section_record* s = d->first_section; s != nullptr; s = s->next_section)
    if (std::string(s->section_name) == name)
      return s;
  return nullptr;
}

// Link-once copies match when their sections define the same symbols; the
// per-input index and the walk over all symbols (memory reduced) agree.
TEST_F(ElfInputTest, SectionSymbolsMatchWithAndWithoutTheIndex) {
  // other_case picks the file symbol_sets_N.o, which is compared with symbol_sets_0.o.
  struct {
    int other_case;
    bool match;
    const char* what;
  } cases[] = {
      {1, true, "same set, other order"}, {2, false, "one symbol fewer"}, {3, false, "a weak symbol"},
      {4, false, "a hidden symbol"},      {5, false, "another name"},
  };
  ofl_descriptor* base = open("elf/symbol_sets_0.o", kind_object);
  ASSERT_NE(base, nullptr);
  section_record* ours = section_named(base, ".text.k");
  ASSERT_NE(ours, nullptr);
  // The reduced round comes first, while base has no index either; after the other round it could
  // have one, and the plain walk would no longer be tested.
  for (uint32_t reduce : {link_reduce_memory, 0u}) {
    link.options[1] = link_executable | reduce;
    for (const auto& c : cases) {
      // Opened anew in each round, so the check of symbuf below sees only what this round built.
      ofl_descriptor* other = open("elf/symbol_sets_" + std::to_string(c.other_case) + ".o", kind_object);
      ASSERT_NE(other, nullptr);
      section_record* theirs = section_named(other, ".text.k");
      ASSERT_NE(theirs, nullptr);
      EXPECT_EQ(elf_sections_symbols_match(ours, theirs, &link), c.match) << c.what << " reduce " << reduce;
      // Asked both ways round, since a symbol missing on either side must make the match fail.
      EXPECT_EQ(elf_sections_symbols_match(theirs, ours, &link), c.match) << c.what << " reduce " << reduce;
      EXPECT_EQ(elf_data(other)->symbuf != nullptr, reduce == 0) << "the index is kept unless memory is reduced";
    }
    EXPECT_FALSE(elf_sections_symbols_match(ours, section_named(base, ".text"), &link)) << "different sections";
  }
}

TEST_F(ElfInputTest, LocalDynamicSymbolsAndGotOffsets) {
  ofl_descriptor* a = open("archive/one.o", kind_object);
  ASSERT_TRUE(add_object(a));
  // The GOT pass at the end goes through the link's inputs from here, so without it the local
  // counts would stay untouched.
  link.first_input = a;
  elf_link_table* table = elf_link_table_of(&link);
  uint32_t before = table->dynsym_total;
  // Find a local symbol of .text (a mapping symbol) and one of a section
  // that the link discarded.
  elf_file_data* data = elf_data(a);
  uint32_t locals = data->symtab_hdr.info;
  std::vector<elf_internal_symbol> symbols(locals);
  ASSERT_NE(ofl_elf_get_elf_syms(a, &data->symtab_hdr, locals, 0, symbols.data(), nullptr, nullptr), nullptr);
  int in_text = -1;
  // Symbol 0 is the null entry. Undefined symbols, reserved section indices from 0xff00 up and
  // section symbols (type 3) are passed over; the last match wins.
  for (uint32_t i = 1; i < locals; ++i)
    if (symbols[i].shndx != 0 && symbols[i].shndx < 0xff00 && (symbols[i].info & 0xf) != 3)
      in_text = static_cast<int>(i);
  ASSERT_GT(in_text, 0);
  // 1 means the symbol is on the list, whether added now or before; 2 means its section was
  // discarded. The total therefore rises by one for the two calls.
  EXPECT_EQ(elf_link_add_local_dynamic_symbol(&link, a, in_text), 1);
  EXPECT_EQ(elf_link_add_local_dynamic_symbol(&link, a, in_text), 1) << "once only";
  EXPECT_EQ(table->dynsym_total, before + 1);
  ASSERT_NE(table->local_dynamic_list, nullptr);
  // The upper four bits of info hold the binding, and 0 is STB_LOCAL.
  EXPECT_EQ(table->local_dynamic_list->symbol.info >> 4, 0) << "binding local";
  EXPECT_EQ(elf_local_dynamic_index_lookup(&link, a, in_text), -1) << "until renumbered";
  elf_section_at_index(a, symbols[in_text].shndx)->output_target = &ofl_abs_section;
  // Emptied because an entry already on the list would be answered with 1 before its section was
  // looked at.
  table->local_dynamic_list = nullptr;
  EXPECT_EQ(elf_link_add_local_dynamic_symbol(&link, a, in_text), 2) << "its section was discarded";

  // GOT offsets: counts become offsets (from 0: the ARM back end keeps the
  // GOT header in .got.plt), none becomes -1.
  std::vector<int32_t> counts(locals, 0);
  counts[in_text] = 2;
  data->local_got_data = counts.data();
  find("one")->got_use = 3;
  find("one_value")->got_use = 0;
  // Any count above zero gets one slot, however large it is. Locals come first: in_text takes
  // offset 0, then one takes offset 4, while counts of zero become -1.
  ASSERT_TRUE(elf_gc_finalize_got_offsets(output, &link));
  EXPECT_EQ(counts[in_text], 0);
  EXPECT_EQ(counts[0], -1);
  EXPECT_EQ(find("one")->got_use, 4);
  EXPECT_EQ(find("one_value")->got_use, -1);
  // The counts belong to a local vector, so the pointer is removed before the vector dies and
  // TearDown closes the file.
  data->local_got_data = nullptr;
  EXPECT_EQ(elf_got_entry_size(output), 4u);
}

}  // namespace
