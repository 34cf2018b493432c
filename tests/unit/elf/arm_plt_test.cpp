// PLT and GOT entries of the three ARM flavours (plain, VxWorks, Symbian):
// the dynamic sections an ARM link makes in its dynamic owner, sized for a
// few symbols and placed at fixed addresses, then finished; the bytes of the
// PLT header and entries, the GOT slots and the relocations that fill them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "elf_test_support.h"
#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/dynamic.h"
#include "ofl/elf/final_link.h"
#include "ofl/elf/vxworks.h"
#include "ofl/ofl.h"

namespace {

constexpr uint32_t plt_address = 0x8000, got_plt_address = 0x10000, got_address = 0x10100, dynamic_address = 0x11000,
                   relocs_address = 0x9000;

struct dynamic_link {
  std::string path, owner_path;
  ofl_descriptor* out = nullptr;
  ofl_descriptor* owner = nullptr;
  link_context link{};
  arm_link_table* table = nullptr;

  dynamic_link(const char* vector, uint32_t cpu_arch, bool shared)
      : path(::testing::TempDir() + std::to_string(getpid()) + "_" + "plt_out.o"),
        owner_path(::testing::TempDir() + std::to_string(getpid()) + "_" + "plt_owner.o") {
    out = ofl_open_output_file(path.c_str(), vector);
    owner = ofl_open_output_file(owner_path.c_str(), vector);
    EXPECT_TRUE(ofl_declare_kind(out, kind_object));
    EXPECT_TRUE(ofl_declare_kind(owner, kind_object));
    elf_attribute_add_int(out, 0, 6, cpu_arch);
    link.output = out;
    link.options[1] = shared ? link_shared : link_executable;
    link.table = out->target->create_link_table(out);
    table = arm_link_table_of(&link);
    // What the generic dynamic sections leave for the back end.
    table->elf.dynamic_owner = owner;
    ofl_create_section_flagged(owner, ".dynamic", 0x104103)->align_log2 = 2;
    if (!shared)
      ofl_create_section_flagged(owner, ".interp", 0x10410b);
    EXPECT_TRUE(elf32_arm_create_dynamic_sections(owner, &link));
    table->elf.dynamic_sections_made = true;
  }
  ~dynamic_link() {
    out->target->free_link_table(link.table);
    ofl_close_without_flush(owner);
    ofl_close_without_flush(out);
    std::remove(path.c_str());
    std::remove(owner_path.c_str());
  }
  dynamic_link(const dynamic_link&) = delete;
  dynamic_link& operator=(const dynamic_link&) = delete;

  arm_link_symbol* symbol(const char* name) {
    // Defined by a shared object, referred to by the link's objects.
    auto* h = reinterpret_cast<arm_link_symbol*>(link_table_lookup(link.table, name, true, true, false));
    h->elf.root.state = ls_defined;
    h->elf.root.u.def.section = &ofl_abs_section;
    h->elf.root.u.def.value = 0;
    h->elf.ref_by_object = true;
    h->elf.def_by_shared = true;
    EXPECT_TRUE(elf_link_assign_dynamic_index(&link, &h->elf));
    return h;
  }
  // A function called `calls` times (of which Thumb BL and Thumb B.W).
  arm_link_symbol* function(const char* name, int calls, int thumb_calls = 0, int thumb_branches = 0) {
    arm_link_symbol* h = symbol(name);
    h->elf.elf_type = 2;
    h->elf.wants_plt = true;
    h->elf.plt_use = calls;
    h->thumb_call_refs = thumb_calls;
    h->thumb_branch_refs = thumb_branches;
    return h;
  }

  // Sizes the sections, places every section of the owner in an output
  // section of its name at a fixed address, and finishes the symbols.
  void measure_and_place() {
    ASSERT_TRUE(elf32_arm_dynamic_tables_measure(out, &link));
    uint32_t next_relocs = relocs_address;
    for (section_record* s = owner->first_section; s != nullptr; s = s->next_section) {
      section_record* o = ofl_create_section_flagged(out, s->section_name, s->attributes);
      std::string name = s->section_name;
      o->run_address = name == ".plt"       ? plt_address
                       : name == ".got.plt" ? got_plt_address
                       : name == ".got"     ? got_address
                       : name == ".dynamic" ? dynamic_address
                                            : (next_relocs += 0x100);
      o->byte_size = s->byte_size;
      s->output_target = o;
      s->output_place = 0;
    }
  }
  void finish(std::initializer_list<arm_link_symbol*> symbols) {
    for (arm_link_symbol* h : symbols) {
      elf_internal_symbol sym{};
      sym.shndx = 5;
      sym.value = 0x1234;
      ASSERT_TRUE(elf32_arm_dynamic_entry_complete(out, &link, &h->elf, &sym));
    }
    ASSERT_TRUE(elf32_arm_dynamic_tables_complete(out, &link));
  }

  section_record* owned(const char* name) { return ofl_section_by_name(owner, name); }
  uint32_t word(const char* section, uint32_t offset) {
    section_record* s = owned(section);
    EXPECT_NE(s, nullptr) << section;
    EXPECT_LE(offset + 4, s != nullptr ? s->byte_size : 0) << section;
    return s != nullptr && offset + 4 <= s->byte_size ? out->target->data_read_u32(s->bytes + offset) : 0xdeadbeef;
  }
  std::vector<uint32_t> words(const char* section, uint32_t from, uint32_t count) {
    std::vector<uint32_t> w;
    for (uint32_t i = 0; i < count; ++i) w.push_back(word(section, from + 4 * i));
    return w;
  }
  uint32_t half(const char* section, uint32_t offset) {
    section_record* s = owned(section);
    return out->target->data_read_u16(s->bytes + offset);
  }
};

using words = std::vector<uint32_t>;

uint32_t info(const arm_link_symbol* h, uint32_t type) {
  return static_cast<uint32_t>(h->elf.dynsym_index) << 8 | type;
}

TEST(ArmPlt, PlainExecutableHeaderAndEntries) {
  dynamic_link l("elf32-littlearm", 5, false);  // ARMv5TE: BLX, no Thumb entries
  arm_link_symbol* puts_fn = l.function("puts", 2);
  arm_link_symbol* exit_fn = l.function("exit", 1);
  l.measure_and_place();
  ASSERT_EQ(l.owned(".plt")->byte_size, 20u + 2 * 12);
  EXPECT_EQ(l.owned(".got.plt")->byte_size, 12u + 2 * 4);
  EXPECT_EQ(l.owned(".rel.plt")->byte_size, 2u * 8);
  if (puts_fn->elf.plt_use != 20)
    std::swap(puts_fn, exit_fn);  // entries go in the table's walk order
  EXPECT_EQ(puts_fn->elf.plt_use, 20);
  EXPECT_EQ(exit_fn->elf.plt_use, 32);
  // Undefined functions of an executable are redefined at their entries.
  EXPECT_EQ(puts_fn->elf.root.u.def.section, l.owned(".plt"));
  l.finish({puts_fn, exit_fn});

  EXPECT_EQ(l.words(".plt", 0, 5), (words{0xe52de004, 0xe59fe004, 0xe08fe00e, 0xe5bef008, 0x7ff0}));
  // The first entry: D = 0x1000c - 0x8014 - 8 = 0x7ff0.
  EXPECT_EQ(l.words(".plt", 20, 3), (words{0xe28fc600, 0xe28cca07, 0xe5bcfff0}));
  // The second: D = 0x10010 - 0x8020 - 8 = 0x7fe8.
  EXPECT_EQ(l.words(".plt", 32, 3), (words{0xe28fc600, 0xe28cca07, 0xe5bcffe8}));
  // Reserved words (.dynamic's address, 0, 0), then slots holding the PLT's start.
  EXPECT_EQ(l.words(".got.plt", 0, 5), (words{dynamic_address, 0, 0, plt_address, plt_address}));
  EXPECT_EQ(l.words(".rel.plt", 0, 4),
            (words{got_plt_address + 12, info(puts_fn, 22), got_plt_address + 16, info(exit_fn, 22)}));
}

TEST(ArmPlt, ThumbCallerWithoutBlxGetsAThumbEntry) {
  dynamic_link l("elf32-littlearm", 2, false);  // ARMv4T: no BLX
  arm_link_symbol* fn = l.function("callee", 1, 1);
  l.measure_and_place();
  ASSERT_EQ(l.owned(".plt")->byte_size, 20u + 4 + 12);
  ASSERT_EQ(fn->elf.plt_use, 24);
  l.finish({fn});
  EXPECT_EQ(l.half(".plt", 20), 0x4778u);  // BX pc
  EXPECT_EQ(l.half(".plt", 22), 0x46c0u);  // NOP
  uint32_t D = got_plt_address + 12 - (plt_address + 24) - 8;
  EXPECT_EQ(l.words(".plt", 24, 3),
            (words{0xe28fc600 | ((D >> 20) & 0xff), 0xe28cca00 | ((D >> 12) & 0xff), 0xe5bcf000 | (D & 0xfff)}));
}

TEST(ArmPlt, ThumbCallerWithBlxNeedsNoThumbEntryButABranchDoes) {
  dynamic_link l("elf32-littlearm", 5, false);
  arm_link_symbol* called = l.function("called", 1, 1);
  arm_link_symbol* jumped = l.function("jumped", 1, 0, 1);
  l.measure_and_place();
  // The jumped-to function's entry has a Thumb entry 4 bytes before it.
  uint32_t called_at = static_cast<uint32_t>(called->elf.plt_use),
           jumped_at = static_cast<uint32_t>(jumped->elf.plt_use);
  EXPECT_TRUE((called_at == 20 && jumped_at == 36) || (jumped_at == 24 && called_at == 36))
      << called_at << " " << jumped_at;
  EXPECT_EQ(l.owned(".plt")->byte_size, 20u + 12 + 4 + 12);
}

TEST(ArmPlt, VxWorksExecutableEntriesAndUnloadedRelocations) {
  dynamic_link l("elf32-littlearm-vxworks", 5, false);
  ASSERT_EQ(l.table->plt_header_size, 16u);
  ASSERT_EQ(l.table->plt_entry_size, 24u);
  arm_link_symbol* a = l.function("a", 1);
  arm_link_symbol* b = l.function("b", 1);
  l.measure_and_place();
  ASSERT_EQ(l.owned(".plt")->byte_size, 16u + 2 * 24);
  section_record* unloaded = l.owned(".rela.plt.unloaded");
  ASSERT_NE(unloaded, nullptr);
  EXPECT_EQ(unloaded->byte_size, (2u * 2 + 1) * 12) << "2n + 1 relocations";
  l.finish({a, b});
  // Entries go in the table's walk order.
  arm_link_symbol* second = a->elf.plt_use == 40 ? a : b;
  ASSERT_EQ(second->elf.plt_use, 40);
  EXPECT_EQ(l.words(".plt", 0, 4), (words{0xe52dc008, 0xe59fc000, 0xe59cf008, got_plt_address}));
  // Entry 1 (at 40): its slot at 0x10010, branch back to the start of the PLT.
  EXPECT_EQ(l.words(".plt", 40, 6), (words{0xe59fc000, 0xe59cf000, got_plt_address + 16, 0xe59fc000,
                                           0xea000000 | ((0u - ((40u + 24) >> 2)) & 0xffffff), 1 * 12}));
  // RELA: relocations of 12 bytes, JUMP_SLOT at the slots.
  EXPECT_EQ(l.words(".rela.plt", 12, 3), (words{got_plt_address + 16, info(second, 22), 0}));
  // Position 0: the header's GOT address; then two per entry.
  EXPECT_EQ(l.word(".rela.plt.unloaded", 0), plt_address + 12);
  EXPECT_EQ(l.word(".rela.plt.unloaded", 4) & 0xff, 2u);
  EXPECT_EQ(l.words(".rela.plt.unloaded", 3 * 12, 1)[0], plt_address + 40 + 8);
  EXPECT_EQ(l.word(".rela.plt.unloaded", 3 * 12 + 8), 16u) << "the slot's offset as addend";
  EXPECT_EQ(l.word(".rela.plt.unloaded", 4 * 12), got_plt_address + 16);
}

TEST(ArmPlt, VxWorksSharedObjectEntries) {
  dynamic_link l("elf32-littlearm-vxworks", 5, true);
  EXPECT_EQ(l.table->plt_header_size, 0u);
  arm_link_symbol* a = l.function("a", 1);
  l.measure_and_place();
  ASSERT_EQ(l.owned(".plt")->byte_size, 24u);
  EXPECT_EQ(l.owned(".rela.plt.unloaded"), nullptr);
  l.finish({a});
  EXPECT_EQ(l.words(".plt", 0, 6), (words{0xe59fc000, 0xe79cf009, 12, 0xe59fc000, 0xe599f008, 0}));
}

TEST(ArmPlt, SymbianEntriesUseGlobDat) {
  dynamic_link l("elf32-littlearm-symbian", 5, false);
  arm_link_symbol* a = l.function("a", 1);
  arm_link_symbol* b = l.function("b", 3);
  l.measure_and_place();
  ASSERT_EQ(l.owned(".plt")->byte_size, 16u);
  EXPECT_EQ(a->got_plt_slot, -1) << "no .got.plt slots";
  l.finish({a, b});
  EXPECT_EQ(l.words(".plt", 0, 4), (words{0xe51ff004, 0, 0xe51ff004, 0}));
  arm_link_symbol* first = a->elf.plt_use == 0 ? a : b;
  arm_link_symbol* second = first == a ? b : a;
  EXPECT_EQ(second->elf.plt_use, 8);
  EXPECT_EQ(l.words(".rel.plt", 0, 4), (words{plt_address + 4, info(first, 21), plt_address + 12, info(second, 21)}));
}

// A GOT slot of a symbol bound inside a shared object: R_ARM_RELATIVE; with
// REL the slot keeps the value, with RELA the value moves to the addend.
TEST(ArmGot, LocallyBoundSlotsInSharedObjects) {
  for (const char* vector : {"elf32-littlearm", "elf32-littlearm-vxworks"}) {
    SCOPED_TRACE(vector);
    dynamic_link l(vector, 5, true);
    arm_link_symbol* local = l.symbol("hidden_data");
    local->elf.root.state = ls_defined;
    local->elf.root.u.def.section = &ofl_abs_section;
    local->elf.root.u.def.value = 0x4000;
    local->elf.def_by_object = true;
    local->elf.def_by_shared = false;
    local->elf.elf_other = 2;  // hidden
    local->elf.got_use = 1;
    local->tls_kind = 1;
    arm_link_symbol* global = l.symbol("global_data");
    global->elf.got_use = 2;
    global->tls_kind = 1;
    l.measure_and_place();
    bool rel = l.table->use_rel;
    const char* got_rel = rel ? ".rel.got" : ".rela.got";
    uint32_t size = rel ? 8 : 12;
    ASSERT_EQ(l.owned(got_rel)->byte_size, 2 * size);
    // The relocation step fills the locally bound slot and marks it.
    uint32_t slot = static_cast<uint32_t>(local->elf.got_use);
    l.out->target->data_write_32(0x4000, l.owned(".got")->bytes + slot);
    local->elf.got_use |= 1;
    l.finish({local, global});
    EXPECT_EQ(l.word(".got", slot), rel ? 0x4000u : 0u);
    EXPECT_EQ(l.word(got_rel, 0), got_address + slot);
    EXPECT_EQ(l.word(got_rel, 4), 23u) << "R_ARM_RELATIVE, no symbol";
    if (!rel)
      EXPECT_EQ(l.word(got_rel, 8), 0x4000u);
    uint32_t global_slot = static_cast<uint32_t>(global->elf.got_use);
    EXPECT_EQ(l.word(got_rel, size), got_address + global_slot);
    EXPECT_EQ(l.word(got_rel, size + 4), info(global, 21)) << "R_ARM_GLOB_DAT";
  }
}

// Thread-local GOT kinds: general dynamic (two words) and initial exec
// (one) of one symbol make twelve bytes; no PLT without calls.
TEST(ArmGot, ThreadLocalKindsSizeTheirSlots) {
  dynamic_link l("elf32-littlearm", 5, true);
  arm_link_symbol* both = l.symbol("tls_both");
  both->elf.got_use = 2;
  both->tls_kind = 2 | 4;
  arm_link_symbol* ie = l.symbol("tls_ie");
  ie->elf.got_use = 1;
  ie->tls_kind = 4;
  l.measure_and_place();
  EXPECT_EQ(l.owned(".got")->byte_size, 12u + 4);
  // DTPMOD32 and DTPOFF32 for the pair, TPOFF32 for each IE word.
  EXPECT_EQ(l.owned(".rel.got")->byte_size, 4u * 8);
  EXPECT_EQ(l.owned(".plt")->attributes & sec_exclude, sec_exclude) << "no PLT entries: left out";
}

// The Symbian vectors, reached by name, read an ld.lld program's PLT as
// Symbian's 8-byte entries: one "name@plt" symbol per PLT relocation at the
// PLT's address plus 8 times its position; the plain vector makes none.
TEST(ArmPlt, SymbianVectorGivesSyntheticPltSymbols) {
  std::string path = elf_test::fixture_path("dynuse_le.elf");
  elf_test::opened plain(path);
  elf_test::opened symbian(path, kind_object, "elf32-littlearm-symbian");
  ASSERT_TRUE(plain.recognised());
  ASSERT_TRUE(symbian.recognised());
  EXPECT_STREQ(symbian->target->vector_name, "elf32-littlearm-symbian");

  auto synthetic = [](ofl_descriptor* d, std::vector<std::string>* names, std::vector<uint32_t>* addresses) {
    int64_t bound = d->target->dynamic_symbol_table_bound(d);
    ASSERT_GT(bound, 0);
    std::vector<symbol_record*> dynamic(static_cast<size_t>(bound) / sizeof(symbol_record*) + 1);
    int64_t count = d->target->read_dynamic_symbols(d, dynamic.data());
    ASSERT_GT(count, 0);
    symbol_record* made = nullptr;
    int64_t n = d->target->synthetic_symbols(d, 0, nullptr, count, dynamic.data(), &made);
    for (int64_t i = 0; i < n; ++i) {
      names->push_back(made[i].symbol_name);
      addresses->push_back(made[i].home_section->run_address + made[i].offset_value);
      EXPECT_NE(made[i].attributes & sym_synthetic, 0u);
    }
    free(made);
  };
  std::vector<std::string> names;
  std::vector<uint32_t> addresses;
  synthetic(plain.get(), &names, &addresses);
  EXPECT_TRUE(names.empty()) << "the plain vectors have no PLT entry address";

  synthetic(symbian.get(), &names, &addresses);
  // llvm-readelf -r: lib_add, lib_call, lib_versioned in .rel.plt.
  EXPECT_EQ(names, (std::vector<std::string>{"lib_add@plt", "lib_call@plt", "lib_versioned@plt"}));
  section_record* plt = symbian.section(".plt");
  ASSERT_NE(plt, nullptr);
  EXPECT_EQ(addresses, (std::vector<uint32_t>{plt->run_address, plt->run_address + 8, plt->run_address + 16}));
}

// ".dynamic" after the ARM sizing and finishing: the PLT and relocation
// tags get their sections' addresses and sizes, DT_RELSZ leaves the PLT
// relocations out, and DT_INIT of a Thumb function carries bit 0.
TEST(ArmPlt, DynamicEntriesAreFixed) {
  dynamic_link l("elf32-littlearm", 5, true);
  arm_link_symbol* fn = l.function("fn", 1);
  arm_link_symbol* data = l.symbol("data");
  data->elf.got_use = 1;
  data->tls_kind = 1;
  arm_link_symbol* init = l.symbol("_init");
  init->elf.elf_type = 13;  // a Thumb function
  l.link.init_function = "_init";
  ASSERT_TRUE(elf_append_dynamic_tag(&l.link, elf::dt_init, 0x8101 & ~1u));
  l.measure_and_place();
  // The generic fix-ups give DT_RELSZ the size of every relocation output
  // section; the back end takes the PLT's out.
  section_record* dynamic = l.owned(".dynamic");
  auto entries = [&] {
    std::map<int32_t, uint32_t> tags;
    for (uint32_t at = 0; at + 8 <= dynamic->byte_size; at += 8)
      tags[static_cast<int32_t>(l.out->target->data_read_u32(dynamic->bytes + at))] =
          l.out->target->data_read_u32(dynamic->bytes + at + 4);
    return tags;
  };
  std::map<int32_t, uint32_t> before = entries();
  ASSERT_EQ(before.count(elf::dt_pltgot), 1u);
  ASSERT_EQ(before.count(elf::dt_jmprel), 1u);
  ASSERT_EQ(before.count(elf::dt_relsz), 1u);
  EXPECT_EQ(before.count(elf::dt_debug), 0u) << "shared objects have no DT_DEBUG";
  EXPECT_EQ(before[elf::dt_pltrel], static_cast<uint32_t>(elf::dt_rel));
  EXPECT_EQ(before[elf::dt_relent], 8u);
  uint32_t got_relocs = l.owned(".rel.got")->byte_size, plt_relocs = l.owned(".rel.plt")->byte_size;
  for (uint32_t at = 0; at + 8 <= dynamic->byte_size; at += 8)
    if (static_cast<int32_t>(l.out->target->data_read_u32(dynamic->bytes + at)) == elf::dt_relsz)
      l.out->target->data_write_32(got_relocs + plt_relocs, dynamic->bytes + at + 4);
  l.finish({fn, data});
  std::map<int32_t, uint32_t> after = entries();
  EXPECT_EQ(after[elf::dt_pltgot], got_address);
  EXPECT_EQ(after[elf::dt_jmprel], ofl_section_by_name(l.out, ".rel.plt")->run_address);
  EXPECT_EQ(after[elf::dt_pltrelsz], plt_relocs);
  EXPECT_EQ(after[elf::dt_relsz], got_relocs);
  EXPECT_EQ(after[elf::dt_init], 0x8101u);
}

// VxWorks: the GOTT symbols by name (after the vector's symbol prefix),
// made weak in shared objects and links against them; the thread-local
// data tags of ".tls_data" and ".tls_vars".
TEST(VxWorks, GottSymbolsFollowThePrefixAndTurnWeakInSharedLinks) {
  ofl_descriptor* d = ofl_descriptor_new();
  d->target = &elf32_littlearm_vxworks_vector;
  EXPECT_TRUE(elf_vxworks_is_gott_symbol(d, "__GOTT_BASE__"));
  EXPECT_TRUE(elf_vxworks_is_gott_symbol(d, "__GOTT_INDEX__"));
  EXPECT_FALSE(elf_vxworks_is_gott_symbol(d, "___GOTT_BASE__"));
  target_vector prefixed = elf32_littlearm_vxworks_vector;
  prefixed.symbol_prefix_char = '_';
  d->target = &prefixed;
  EXPECT_TRUE(elf_vxworks_is_gott_symbol(d, "___GOTT_BASE__"));
  EXPECT_FALSE(elf_vxworks_is_gott_symbol(d, "__GOTT_BASE__")) << "the bare name without the prefix";
  d->target = &elf32_littlearm_vxworks_vector;

  for (bool shared : {false, true}) {
    link_context link{};
    link.options[1] = shared ? link_shared : link_executable;
    elf_internal_symbol sym{};
    sym.info = 1u << 4 | 1;  // global object
    const char* name = "__GOTT_BASE__";
    uint32_t flags = sym_global;
    section_record* section = nullptr;
    uint32_t value = 0;
    ASSERT_TRUE(elf_vxworks_symbol_add_hook(d, &link, &sym, &name, &flags, &section, &value));
    EXPECT_EQ(sym.info >> 4, shared ? 2u : 1u) << shared;
    EXPECT_EQ((flags & sym_weak) != 0, shared);
    EXPECT_EQ(sym.info & 0xf, 1u) << "the type stays";
  }
  ofl_descriptor_free(d);
}

TEST(VxWorks, ThreadLocalTagsTakeTheirSections) {
  dynamic_link l("elf32-littlearm-vxworks", 5, false);
  section_record* tls_data = ofl_create_section_flagged(l.out, ".tls_data", sec_alloc | sec_has_contents);
  tls_data->run_address = 0x20000;
  tls_data->byte_size = 0x40;
  tls_data->align_log2 = 3;
  section_record* tls_vars = ofl_create_section_flagged(l.out, ".tls_vars", sec_alloc | sec_has_contents);
  tls_vars->run_address = 0x20040;
  tls_vars->byte_size = 0x10;
  l.measure_and_place();
  l.finish({});
  section_record* dynamic = l.owned(".dynamic");
  std::map<uint32_t, uint32_t> tags;
  for (uint32_t at = 0; at + 8 <= dynamic->byte_size; at += 8)
    tags[l.out->target->data_read_u32(dynamic->bytes + at)] = l.out->target->data_read_u32(dynamic->bytes + at + 4);
  EXPECT_EQ(tags[0x60000010], 0x20000u);
  EXPECT_EQ(tags[0x60000011], 0x40u);
  EXPECT_EQ(tags[0x60000015], 8u);
  EXPECT_EQ(tags[0x60000012], 0x20040u);
  EXPECT_EQ(tags[0x60000013], 0x10u);
}

// Thread-local GOT relocations where the link has no GOT for them (Symbian
// makes none) or never counted the symbol's slots: "unsupported
// relocation", never an end of the process; the place is left alone.
TEST(ArmGot, ThreadLocalRelocationsWithoutSlotsAreUnsupported) {
  elf_test::opened in(elf_test::fixture_path("../armlink/attr_armv5te_arm.o"));
  ASSERT_TRUE(in.recognised());
  section_record* text = in.section(".text");
  ASSERT_NE(text, nullptr);
  ASSERT_GE(text->byte_size, 8u);
  for (const char* vector : {"elf32-littlearm-symbian", "elf32-littlearm"}) {
    SCOPED_TRACE(vector);
    dynamic_link l(vector, 5, true);
    l.measure_and_place();  // no slot was counted
    section_record out_text{};
    text->output_target = &out_text;
    std::vector<uint8_t> contents(text->byte_size, 0x5a);
    for (uint32_t type : {104u, 105u, 107u}) {
      elf_internal_rela rel{0, 1u << 8 | type, 0};
      bool unresolved = false;
      const char* message = nullptr;
      EXPECT_EQ(elf32_arm_final_link_relocate(nullptr, in.get(), l.out, text, contents.data(), &rel, 0x100, &l.link,
                                              text, "local", 6, nullptr, &unresolved, &message),
                rs_not_supported)
          << type;
    }
    EXPECT_EQ(contents, std::vector<uint8_t>(text->byte_size, 0x5a));
    text->output_target = nullptr;
  }
}

}  // namespace
