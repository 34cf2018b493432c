// Symbol resolution of the generic link table: what the state machine makes
// of each sequence of incoming symbols, and which reports it gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ofl/ofl.h"

namespace {

// Everything the callbacks and the error reporter said, in order.
std::vector<std::string> events;

// An input can be null, as for an absolute definition, whose section belongs to no file; it is
// then written as "-".
std::string input_name(ofl_descriptor* d) { return d != nullptr ? d->file_name : "-"; }

// Writes the old and the new definition as input:value, for example "mdef x a.o:4 b.o:12".
// Returning true lets the add succeed in spite of the conflict; a callback that returns false
// makes it fail.
bool record_multiple_definition(link_context*, const char* name, ofl_descriptor* old_input, section_record*,
                                uint32_t old_value, ofl_descriptor* new_input, section_record*, uint32_t new_value) {
  events.push_back("mdef " + std::string(name) + " " + input_name(old_input) + ":" + std::to_string(old_value) + " " +
                   input_name(new_input) + ":" + std::to_string(new_value));
  return true;
}
// States are written as their enum numbers, so the expected strings depend on the order of
// link_state: 5 stands for ls_common and 3 for ls_defined. A definition meeting a common reports
// size 0, as in "b.o:3:0".
bool record_multiple_common(link_context*, const char* name, ofl_descriptor* old_input, link_state old_state,
                            uint32_t old_size, ofl_descriptor* new_input, link_state new_state, uint32_t new_size) {
  events.push_back("mcom " + std::string(name) + " " + input_name(old_input) + ":" + std::to_string(old_state) + ":" +
                   std::to_string(old_size) + " " + input_name(new_input) + ":" + std::to_string(new_state) + ":" +
                   std::to_string(new_size));
  return true;
}
bool record_set_element(link_context*, link_symbol* entry, uint32_t code, ofl_descriptor*, section_record*,
                        uint32_t value) {
  events.push_back("set " + std::string(entry->header.key) + " " + std::to_string(code) + " " + std::to_string(value));
  return true;
}
bool record_constructor(link_context*, bool constructor, const char* name, ofl_descriptor*, section_record*, uint32_t) {
  events.push_back(std::string(constructor ? "ctor " : "dtor ") + name);
  return true;
}
// The input written last is the one that refers to the name, not the one that carries the warning
// text.
bool record_warning(link_context*, const char* text, const char* name, ofl_descriptor* input, section_record*,
                    uint32_t) {
  events.push_back("warn " + std::string(name) + " '" + text + "' " + input_name(input));
  return true;
}
bool record_notice(link_context*, const char* name, ofl_descriptor* input, section_record*, uint32_t) {
  events.push_back("notice " + std::string(name) + " " + input_name(input));
  return true;
}
bool refuse_archive_member(link_context*, ofl_descriptor*, const char*) { return false; }
// Keeps the format string alone and ignores the arguments, so expected reports contain the raw %B
// and %s.
void record_report(const char* format, ...) { events.push_back(std::string("report ") + format); }

// Where a test symbol lives. The first four stand for the library's shared special sections, and
// text for the .text of whichever input brings the symbol; section_of() does the mapping.
enum section_kind { und, abs_, com, ind, text };

// One symbol as an input file would present it to the link; add() turns it into the library call.
struct incoming {
  int input;  // 0 or 1
  const char* name;
  uint32_t attributes;
  section_kind section;
  uint32_t value;
  // The target's name for an indirect symbol and the message for a warning symbol. When it is
  // null, add() passes the symbol's own name instead.
  const char* string = nullptr;
};

// Gives each test two inputs, a.o and b.o, an output and a fresh generic link table, with
// recording callbacks that append to the shared event list. Tests feed symbols through add(), look
// at the entries through find() and compare the events in order. No archive-member callback is
// installed here, so the archive tests set their own before they search.
class LinkResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    // The last error outlives a test, so it is cleared here; a later check then sees a fault
    // raised by this test.
    ofl_set_error(fault_none);
    // The reporter is shared by the whole process. The previous one is kept so that TearDown can
    // put it back.
    previous_reporter = ofl_install_error_reporter(record_report);
    for (int i = 0; i < 2; ++i) {
      inputs[i] = ofl_descriptor_new();
      inputs[i]->target = &elf32_littlearm_vector;
      inputs[i]->access = access_read;
      inputs[i]->file_name = i == 0 ? "a.o" : "b.o";
      texts[i] = ofl_create_section(inputs[i], ".text");
      ASSERT_NE(texts[i], nullptr);
    }
    output = ofl_descriptor_new();
    output->target = &elf32_littlearm_vector;
    output->file_name = "out";
    link.table = link_generic_table_create(output);
    ASSERT_NE(link.table, nullptr);
    link.output = output;
    link.callbacks.on_multiple_definition = record_multiple_definition;
    link.callbacks.on_multiple_common = record_multiple_common;
    link.callbacks.on_set_element = record_set_element;
    link.callbacks.on_constructor = record_constructor;
    link.callbacks.on_warning = record_warning;
    link.callbacks.on_notice = record_notice;
  }
  // The table goes first, while the inputs and sections its entries point to still exist. The wrap
  // table is released only if wrap_names() initialised it.
  void TearDown() override {
    link_generic_table_free(link.table);
    if (wrap_ready)
      string_hash_release(&wrap);
    for (ofl_descriptor* d : inputs) ofl_descriptor_free(d);
    ofl_descriptor_free(output);
    ofl_install_error_reporter(previous_reporter);
  }

  // The special sections are single shared objects, so the input number matters for text alone.
  // Tests can therefore compare section pointers directly.
  section_record* section_of(int input, section_kind kind) {
    switch (kind) {
      case und:
        return &ofl_und_section;
      case abs_:
        return &ofl_abs_section;
      case com:
        return &ofl_com_section;
      case ind:
        return &ofl_ind_section;
      case text:
        return texts[input];
    }
    return nullptr;
  }

  // Sends one symbol through the state machine and returns whether the add succeeded, which is
  // separate from whether a conflict was reported. Passing collect as true turns on the
  // recognition of constructor names.
  bool add(const incoming& symbol, bool collect = false) {
    return _ofl_generic_link_add_one_symbol(&link, inputs[symbol.input], symbol.name, symbol.attributes,
                                            section_of(symbol.input, symbol.section), symbol.value,
                                            symbol.string != nullptr ? symbol.string : symbol.name, true, collect,
                                            nullptr);
  }

  // Never creates an entry, so null means the name has not entered the table. With follow set, the
  // result is the entry behind an indirect or warning entry; without it, that entry itself.
  link_symbol* find(const char* name, bool follow = false) {
    return link_table_lookup(link.table, name, false, false, follow);
  }

  // A failed ASSERT in here leaves only this helper, not the calling test. The ready flag is set
  // straight after the initialisation, so TearDown also releases a table whose filling stopped
  // halfway.
  void wrap_names(std::initializer_list<const char*> names) {
    ASSERT_TRUE(string_hash_init(&wrap, string_hash_make_entry, sizeof(string_hash_entry)));
    wrap_ready = true;
    for (const char* name : names) ASSERT_NE(string_hash_lookup(&wrap, name, true, true), nullptr);
    link.wrap_table = &wrap;
  }

  ofl_error_reporter previous_reporter = nullptr;
  ofl_descriptor* inputs[2] = {};
  section_record* texts[2] = {};
  ofl_descriptor* output = nullptr;
  link_context link{};
  string_hash_table wrap{};
  bool wrap_ready = false;
};

// One sequence of symbols for "x" and what the entry ends as.
struct resolution_case {
  const char* what;
  // Added in this order, each from the input its first field names; many rows differ from another
  // only in order.
  std::vector<incoming> symbols;
  link_state state;
  // Undefined rows use it for the input expected as referrer, and common rows for the input that
  // owns the common's section.
  int defining_input;  // for defined states: whose .text (or -1: absolute)
  uint32_t value;      // defined value or common size
  // The complete list of events in order. An empty list claims that the sequence is resolved
  // silently.
  std::vector<std::string> events;
};

// Short forms for the rows below. A strong reference carries neither flag, so its attributes are
// 0.
constexpr uint32_t G = sym_global;
constexpr uint32_t W = sym_weak;

// A weak symbol gives way silently in either order, and a strong reference replaces a weak one as
// referrer. Two strong definitions keep the first and report, except absolute ones of equal value,
// which do not conflict. Two commons are reported even when they merge: sizes 4 and 16 give "mcom
// x a.o:5:4 b.o:5:16", and the entry moves to b.o with size 16.
const std::vector<resolution_case> resolution_cases = {
    {"reference then definition", {{0, "x", 0, und, 0}, {1, "x", G, text, 8}}, ls_defined, 1, 8, {}},
    {"definition then reference", {{1, "x", G, text, 8}, {0, "x", 0, und, 0}}, ls_defined, 1, 8, {}},
    {"weak reference then definition", {{0, "x", W, und, 0}, {1, "x", G, text, 4}}, ls_defined, 1, 4, {}},
    {"reference then weak reference", {{0, "x", 0, und, 0}, {1, "x", W, und, 0}}, ls_undefined, 0, 0, {}},
    {"weak reference then reference", {{0, "x", W, und, 0}, {1, "x", 0, und, 0}}, ls_undefined, 1, 0, {}},
    {"definition then weak definition keeps the first",
     {{0, "x", G, text, 4}, {1, "x", W, text, 12}},
     ls_defined,
     0,
     4,
     {}},
    {"weak definition then definition takes the strong",
     {{0, "x", W, text, 4}, {1, "x", G, text, 12}},
     ls_defined,
     1,
     12,
     {}},
    {"two weak definitions keep the first", {{0, "x", W, text, 4}, {1, "x", W, text, 12}}, ls_def_weak, 0, 4, {}},
    {"two definitions", {{0, "x", G, text, 4}, {1, "x", G, text, 12}}, ls_defined, 0, 4, {"mdef x a.o:4 b.o:12"}},
    {"two absolute definitions of one value", {{0, "x", G, abs_, 7}, {1, "x", G, abs_, 7}}, ls_defined, -1, 7, {}},
    {"two absolute definitions of two values",
     {{0, "x", G, abs_, 7}, {1, "x", G, abs_, 9}},
     ls_defined,
     -1,
     7,
     {"mdef x -:7 b.o:9"}},
    {"two commons take the larger",
     {{0, "x", G, com, 4}, {1, "x", G, com, 16}},
     ls_common,
     1,
     16,
     {"mcom x a.o:5:4 b.o:5:16"}},
    {"a smaller common keeps the size",
     {{0, "x", G, com, 16}, {1, "x", G, com, 4}},
     ls_common,
     0,
     16,
     {"mcom x a.o:5:16 b.o:5:4"}},
    {"definition over a common",
     {{0, "x", G, com, 4}, {1, "x", G, text, 20}},
     ls_defined,
     1,
     20,
     {"mcom x a.o:5:4 b.o:3:0"}},
    {"common after a definition stays defined",
     {{0, "x", G, text, 20}, {1, "x", G, com, 4}},
     ls_defined,
     0,
     20,
     {"mcom x a.o:3:0 b.o:5:4"}},
    {"common over a weak definition", {{0, "x", W, text, 20}, {1, "x", G, com, 8}}, ls_common, 1, 8, {}},
    {"weak definition after a common", {{0, "x", G, com, 8}, {1, "x", W, text, 20}}, ls_common, 0, 8, {}},
    {"reference then common", {{0, "x", 0, und, 0}, {1, "x", G, com, 8}}, ls_common, 1, 8, {}},
    {"common then reference", {{1, "x", G, com, 8}, {0, "x", 0, und, 0}}, ls_common, 1, 8, {}},
};

TEST_F(LinkResolution, SequencesOfOneName) {
  for (const resolution_case& c : resolution_cases) {
    SCOPED_TRACE(c.what);
    // Every row uses the name "x", so each needs an empty table; otherwise the previous row's
    // state would be its starting point. TearDown frees the last one.
    link_generic_table_free(link.table);
    link.table = link_generic_table_create(output);
    events.clear();
    // Conflicting rows succeed too, because the recording callbacks return true.
    for (const incoming& symbol : c.symbols) ASSERT_TRUE(add(symbol));
    link_symbol* entry = find("x");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->state, c.state);
    switch (c.state) {
      case ls_defined:
      case ls_def_weak:
        // A negative input number selects the shared absolute section and must be tested before it
        // is used as an array index.
        EXPECT_EQ(entry->u.def.section, c.defining_input < 0 ? &ofl_abs_section : texts[c.defining_input]);
        EXPECT_EQ(entry->u.def.value, c.value);
        break;
      case ls_undefined:
        EXPECT_EQ(entry->u.undef.referrer, inputs[c.defining_input]);
        break;
      case ls_common:
        EXPECT_EQ(entry->u.common.size, c.value);
        // The common's section is made inside the input that supplied the winning size, so its
        // owner tells which common was kept.
        EXPECT_EQ(entry->u.common.info->section->owner_file, inputs[c.defining_input]);
        break;
      default:
        break;
    }
    EXPECT_EQ(events, c.events);
  }
}

TEST_F(LinkResolution, CommonAlignmentAndHome) {
  ASSERT_TRUE(add({0, "x", G, com, 4}));
  link_symbol* entry = find("x");
  // The alignment power follows from the size: 4 bytes give power 2 and 16 bytes give power 4. For
  // 64 bytes the size alone would give 6, but the cap holds it at 4.
  EXPECT_EQ(entry->u.common.info->align_power, 2u);
  section_record* home = entry->u.common.info->section;
  EXPECT_STREQ(home->section_name, "COMMON");
  EXPECT_EQ(home->owner_file, inputs[0]);
  EXPECT_EQ(home->attributes, sec_alloc);
  ASSERT_TRUE(add({1, "x", G, com, 16}));
  EXPECT_EQ(entry->u.common.info->align_power, 4u);
  // A larger common takes its home with it: the entry now belongs to the second input's section.
  EXPECT_EQ(entry->u.common.info->section->owner_file, inputs[1]);
  ASSERT_TRUE(add({0, "x", G, com, 64}));
  EXPECT_EQ(entry->u.common.info->align_power, 4u) << "capped at 16 bytes";
  // A common that only became common from a reference is on the undefined
  // list once.
  ASSERT_TRUE(add({0, "y", 0, und, 0}));
  ASSERT_TRUE(add({1, "y", G, com, 2}));
  // Each list entry that is x or y adds one, so 2 means each is listed once; a second listing of y
  // on its change to common would give 3.
  int on_list = 0;
  // The walk stops after the entry the tail names and does not rely on that entry's link being
  // null.
  for (link_symbol* e = link.table->undefined_head; e != nullptr;
       e = e == link.table->undefined_tail ? nullptr : e->next_undefined)
    on_list += e == find("x") || e == find("y");
  EXPECT_EQ(on_list, 2);
}

TEST_F(LinkResolution, DefineCommonPlacesItInItsSection) {
  ASSERT_TRUE(add({0, "small", G, com, 3}));
  ASSERT_TRUE(add({0, "big", G, com, 8}));
  link_symbol* small = find("small");
  link_symbol* big = find("big");
  section_record* home = small->u.common.info->section;
  ASSERT_EQ(home, big->u.common.info->section);
  // The order of these two calls sets the layout: small takes offset 0 and leaves the size at 3,
  // then big is rounded up to 8 and ends at 16. The section's alignment rises to the larger need,
  // power 3.
  ASSERT_TRUE(define_common_symbol(output, &link, small));
  ASSERT_TRUE(define_common_symbol(output, &link, big));
  EXPECT_EQ(small->state, ls_defined);
  EXPECT_EQ(small->u.def.value, 0u);
  EXPECT_EQ(big->u.def.value, 8u) << "3 bytes rounded up to the 8-byte alignment";
  EXPECT_EQ(home->byte_size, 16u);
  EXPECT_EQ(home->align_log2, 3u);
  // Masking with both flags checks two things at once: the section is still allocated, and it is
  // no longer marked as common.
  EXPECT_EQ(home->attributes & (sec_alloc | sec_common), sec_alloc);
}

TEST_F(LinkResolution, IndirectSymbols) {
  // x leads to y; a later reference to x reaches y.
  ASSERT_TRUE(add({0, "x", sym_indirect, ind, 0, "y"}));
  link_symbol* x = find("x");
  link_symbol* y = find("y");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(x->state, ls_indirect);
  // Adding x alone also created the entry for y, so the pointer is valid before any input mentions
  // y itself.
  EXPECT_EQ(x->u.indirect.target, y);
  EXPECT_EQ(y->state, ls_undefined) << "the target is referenced by the indirect symbol";
  ASSERT_TRUE(add({1, "y", G, text, 4}));
  EXPECT_EQ(find("x", true), y);
  EXPECT_EQ(y->state, ls_defined);
  // The same indirection again is no redefinition; another target is.
  ASSERT_TRUE(add({1, "x", sym_indirect, ind, 0, "y"}));
  EXPECT_TRUE(events.empty());
  // The old side of the report reads "-:0" because an indirect entry has neither an input nor a
  // value of its own to show.
  ASSERT_TRUE(add({1, "x", sym_indirect, ind, 0, "z"}));
  EXPECT_EQ(events, std::vector<std::string>{"mdef x -:0 b.o:0"});

  // A referenced name that becomes indirect passes the reference on.
  ASSERT_TRUE(add({0, "p", 0, und, 0}));
  ASSERT_TRUE(add({1, "p", sym_indirect, ind, 0, "q"}));
  EXPECT_EQ(find("q")->state, ls_undefined);
}

// Following x to y and back to x would never end, so the second indirection is refused when it is
// added. The add fails with an error and one report, in contrast to a conflict, which a callback
// may let pass.
TEST_F(LinkResolution, IndirectLoopIsRefused) {
  ASSERT_TRUE(add({0, "x", sym_indirect, ind, 0, "y"}));
  EXPECT_FALSE(add({1, "y", sym_indirect, ind, 0, "x"}));
  EXPECT_EQ(events, std::vector<std::string>{"report %B: indirect symbol `%s' to `%s' is a loop"});
  EXPECT_EQ(ofl_last_error(), fault_not_allowed);
}

TEST_F(LinkResolution, WarningSymbols) {
  // An already referenced name warns at once.
  ASSERT_TRUE(add({0, "r", 0, und, 0}));
  // The warning symbol comes from b.o, yet the event names a.o, whose earlier reference is what
  // the message is about.
  ASSERT_TRUE(add({1, "r", sym_warning, text, 0, "r is old"}));
  EXPECT_EQ(events, std::vector<std::string>{"warn r 'r is old' a.o"});
  events.clear();

  // An unreferenced definition becomes a warning entry that warns at the
  // first later reference only.
  ASSERT_TRUE(add({0, "d", G, text, 4}));
  // The name now leads to a warning entry with the real definition behind it. A plain lookup sees
  // ls_warning, and one that follows sees ls_defined.
  ASSERT_TRUE(add({0, "d", sym_warning, text, 0, "d is old"}));
  EXPECT_TRUE(events.empty());
  link_symbol* d = find("d");
  EXPECT_EQ(d->state, ls_warning);
  EXPECT_EQ(find("d", true)->state, ls_defined);
  ASSERT_TRUE(add({1, "d", 0, und, 0}));
  // The second reference adds no event, since the warning is used up by the first.
  ASSERT_TRUE(add({1, "d", 0, und, 0}));
  EXPECT_EQ(events, std::vector<std::string>{"warn d 'd is old' b.o"});
  events.clear();

  // A warning for a name never seen waits for its definition and reference.
  ASSERT_TRUE(add({0, "n", sym_warning, text, 0, "n is old"}));
  // The definition passes through to the entry behind the warning and does not set the warning
  // off. The single event below comes from the reference alone.
  ASSERT_TRUE(add({1, "n", G, text, 8}));
  EXPECT_EQ(find("n", true)->state, ls_defined);
  ASSERT_TRUE(add({1, "n", 0, und, 0}));
  EXPECT_EQ(events, std::vector<std::string>{"warn n 'n is old' b.o"});
}

// A reference to a wrapped name is redirected to __wrap_ plus the name, and one to __real_ plus
// the name goes to the plain name. The redirected spelling never enters the table, which is why
// the lookups under it give null.
TEST_F(LinkResolution, WrappedReferences) {
  wrap_names({"malloc"});
  ASSERT_TRUE(add({0, "malloc", 0, und, 0}));
  EXPECT_EQ(find("malloc"), nullptr);
  ASSERT_NE(find("__wrap_malloc"), nullptr);
  EXPECT_EQ(find("__wrap_malloc")->state, ls_undefined);
  ASSERT_TRUE(add({0, "__real_malloc", 0, und, 0}));
  ASSERT_NE(find("malloc"), nullptr);
  EXPECT_EQ(find("__real_malloc"), nullptr);
  // Definitions are never wrapped.
  ASSERT_TRUE(add({1, "malloc", G, text, 0}));
  EXPECT_EQ(find("malloc")->state, ls_defined);
  // A leading wrap character stays in front.
  link.wrap_char = '_';
  // The leading character is set aside, "malloc" is found in the wrap table, and the character
  // goes back in front: "_" + "__wrap_" + "malloc" gives "___wrap_malloc".
  ASSERT_TRUE(add({0, "_malloc", 0, und, 0}));
  EXPECT_NE(find("___wrap_malloc"), nullptr);
  // The reverse works the same way: "_" stays, "__real_" is dropped, and "_malloc" is left. The
  // earlier reference to that name was redirected, so this add is what creates the entry.
  ASSERT_TRUE(add({0, "___real_malloc", 0, und, 0}));
  EXPECT_NE(find("_malloc"), nullptr);
  // Names not in the wrap table are looked up as they stand.
  ASSERT_TRUE(add({0, "free", 0, und, 0}));
  EXPECT_NE(find("free"), nullptr);
}

TEST_F(LinkResolution, ConstructorNamesWithCollect) {
  ASSERT_TRUE(add({0, "_GLOBAL_.I.main", G, text, 0}, true));
  ASSERT_TRUE(add({0, "__GLOBAL_$D$main", G, text, 0}, true));
  ASSERT_TRUE(add({0, "_GLOBAL_.I_main", G, text, 0}, true));
  ASSERT_TRUE(add({0, "_GLOBAL_.I.other", G, text, 0}, false));
  EXPECT_EQ(events, (std::vector<std::string>{"ctor _GLOBAL_.I.main", "dtor __GLOBAL_$D$main"}));
}

TEST_F(LinkResolution, SetElementsAndNotices) {
  ASSERT_TRUE(add({0, "__CTOR_LIST__", sym_constructor, text, 12}));
  // The last number is the symbol's value, 12, passed on unchanged; the one before it is the code
  // handed to the callback.
  EXPECT_EQ(events, std::vector<std::string>{"set __CTOR_LIST__ 455 12"});
  events.clear();
  // With this option a name is reported without being registered for notice beforehand.
  link.options[0] |= link_notice_all;
  ASSERT_TRUE(add({1, "seen", 0, und, 0}));
  EXPECT_EQ(events, std::vector<std::string>{"notice seen b.o"});
}

TEST_F(LinkResolution, AllowedMultipleDefinitionsAreSilent) {
  // The option silences the report but does not change the outcome: the first definition still
  // wins.
  link.options[0] |= link_allow_multiple_definition;
  ASSERT_TRUE(add({0, "x", G, text, 4}));
  ASSERT_TRUE(add({1, "x", G, text, 8}));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(find("x")->u.def.section, texts[0]);
}

TEST_F(LinkResolution, RefusingCallbackFailsTheAdd) {
  // Replaces the recorder for this test. Its false result must reach the caller as a failed add,
  // which is how a client stops a link at a conflict.
  link.callbacks.on_multiple_definition = [](link_context*, const char*, ofl_descriptor*, section_record*, uint32_t,
                                             ofl_descriptor*, section_record*, uint32_t) { return false; };
  ASSERT_TRUE(add({0, "x", G, text, 4}));
  EXPECT_FALSE(add({1, "x", G, text, 8}));
}

TEST_F(LinkResolution, UndefinedListAndPruning) {
  ASSERT_TRUE(add({0, "a", 0, und, 0}));
  ASSERT_TRUE(add({0, "b", 0, und, 0}));
  ASSERT_TRUE(add({0, "c", 0, und, 0}));
  ASSERT_TRUE(add({1, "b", G, text, 0}));
  // A defined entry that was never undefined is marked referenced.
  ASSERT_TRUE(add({1, "d", G, text, 0}));
  EXPECT_FALSE(link_symbol_referenced(link.table, find("d")));
  ASSERT_TRUE(add({0, "d", 0, und, 0}));
  // The entry counts as referenced although it does not appear in the list collected below. Being
  // on the undefined list is therefore not the only sign of a reference.
  EXPECT_TRUE(link_symbol_referenced(link.table, find("d")));
  std::vector<std::string> names;
  for (link_symbol* e = link.table->undefined_head; e != nullptr;
       e = e == link.table->undefined_tail ? nullptr : e->next_undefined)
    names.push_back(e->header.key);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"})) << "defined entries stay on the list";

  // Pruning drops new and weak-undefined entries, the tail included.
  find("c")->state = ls_undef_weak;
  // Here c is the last entry, so removing it must move the tail back to b and clear c's link. A
  // stale tail would break the walks in this file, which stop at the tail.
  link_prune_undefined_list(link.table);
  EXPECT_EQ(link.table->undefined_tail, find("b"));
  EXPECT_EQ(find("c")->next_undefined, nullptr);
}

// Each case has its own name, so one table serves them all. A strong definition leaves the
// attributes at 0, so the global flag is not set by this conversion; a weak one sets the weak
// flag.
TEST_F(LinkResolution, OutputSymbolFromEntry) {
  struct {
    incoming symbol;
    uint32_t attributes;
    section_kind section;
    uint32_t value;
  } cases[] = {
      {{0, "u", 0, und, 0}, 0, und, 0},
      {{0, "w", W, und, 0}, W, und, 0},
      {{0, "d", G, text, 12}, 0, text, 12},
      {{0, "v", W, text, 16}, W, text, 16},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(add(c.symbol));
    symbol_record symbol{};
    set_symbol_from_hash(&symbol, find(c.symbol.name));
    EXPECT_EQ(symbol.attributes, c.attributes) << c.symbol.name;
    EXPECT_EQ(symbol.home_section, section_of(0, c.section)) << c.symbol.name;
    EXPECT_EQ(symbol.offset_value, c.value) << c.symbol.name;
  }
  ASSERT_TRUE(add({0, "c", G, com, 24}));
  symbol_record common{};
  // The record enters with the shared common section and has to keep it. The entry's own COMMON
  // section is not copied, and the size, 24, takes the place of a value.
  common.home_section = &ofl_com_section;
  set_symbol_from_hash(&common, find("c"));
  EXPECT_EQ(common.offset_value, 24u);
  EXPECT_EQ(common.home_section, &ofl_com_section);
}

// An input's symbol array: locals are left out; an indirect symbol takes the
// next symbol as its target; the entry's output symbol is the best one seen.
TEST_F(LinkResolution, AddingAnObjectsSymbols) {
  symbol_record local{inputs[0], "local", 0, sym_local, texts[0], nullptr};
  symbol_record reference{inputs[0], "shared", 0, 0, &ofl_und_section, nullptr};
  symbol_record alias{inputs[0], "alias", 0, sym_indirect, &ofl_ind_section, nullptr};
  symbol_record target{inputs[0], "target", 0, 0, &ofl_und_section, nullptr};
  symbol_record common{inputs[0], "buffer", 32, sym_global, &ofl_com_section, nullptr};
  // Order matters here: the record after the indirect alias is read as its target, so target must
  // directly follow alias. The count of 5 includes it.
  symbol_record* first[] = {&local, &reference, &alias, &target, &common};
  inputs[0]->target = output->target;
  ASSERT_TRUE(link_generic_add_object_symbols(inputs[0], &link, 5, first, false));
  EXPECT_EQ(find("local"), nullptr);
  EXPECT_EQ(find("alias")->u.indirect.target, find("target"));
  EXPECT_EQ(reference.client_data, find("shared"));
  EXPECT_EQ(target.client_data, nullptr) << "consumed as the indirect symbol's target";
  EXPECT_NE(common.attributes & sym_was_common, 0u);

  symbol_record definition{inputs[1], "shared", 4, sym_global, texts[1], nullptr};
  symbol_record* second[] = {&definition};
  ASSERT_TRUE(link_generic_add_object_symbols(inputs[1], &link, 1, second, false));
  // The cast is valid because the generic table's creator makes entries of this larger type, with
  // the plain entry as their root.
  auto entry = reinterpret_cast<generic_link_symbol*>(find("shared"));
  EXPECT_EQ(entry->root.state, ls_defined);
  EXPECT_EQ(entry->output_symbol, &definition) << "a definition replaces the reference as output symbol";
}

// A member whose symbol table is a fixed array (through a test vector).
symbol_record* member_symbols[3];
// The size is in bytes and leaves room for the three pointers plus the closing null that
// member_read() stores.
int64_t member_bound(ofl_descriptor*) { return sizeof member_symbols + sizeof(symbol_record*); }
// The returned count of 3 leaves out the null in slot 3.
int64_t member_read(ofl_descriptor*, symbol_record** out) {
  for (int i = 0; i < 3; ++i) out[i] = member_symbols[i];
  out[3] = nullptr;
  return 3;
}
// A copy of the ARM vector that differs in its two symbol-table hooks. A member using it needs no
// file behind it, and its symbols can be changed between calls.
const target_vector member_vector = [] {
  target_vector v = elf32_littlearm_vector;
  v.symbol_table_bound = member_bound;
  v.read_symbol_table = member_read;
  return v;
}();
bool record_archive_member(link_context*, ofl_descriptor* member, const char* name) {
  events.push_back("member " + input_name(member) + " " + name);
  return true;
}

TEST_F(LinkResolution, ArchiveMemberNeededForAnUndefinedSymbol) {
  link.callbacks.on_archive_member = record_archive_member;
  ofl_descriptor* member = ofl_descriptor_new();
  member->target = &member_vector;
  member->file_name = "m.o";
  section_record* member_text = ofl_create_section(member, ".text");
  symbol_record helper{member, "helper", 0, sym_global, member_text, nullptr};
  symbol_record buffer{member, "buffer", 64, sym_global, &ofl_com_section, nullptr};
  symbol_record local{member, "local", 0, sym_local, member_text, nullptr};
  member_symbols[0] = &buffer;
  member_symbols[1] = &local;
  member_symbols[2] = &helper;

  // Nothing wanted: not needed.
  bool needed = true;
  // The flag starts as true, so the false checked below must have been written by this call.
  ASSERT_TRUE(link_member_needed(member, &link, &needed, false));
  EXPECT_FALSE(needed);
  EXPECT_TRUE(events.empty());

  // A reference to a common symbol of the member only makes it common.
  member->output_symbols = nullptr;
  // With helper local, the common buffer is the only global symbol the member offers in this pass.
  helper.attributes = sym_local;
  ASSERT_TRUE(add({0, "buffer", 0, und, 0}));
  ASSERT_TRUE(link_member_needed(member, &link, &needed, false));
  EXPECT_FALSE(needed);
  EXPECT_EQ(find("buffer")->state, ls_common);
  EXPECT_EQ(find("buffer")->u.common.size, 64u);
  // The new common lives in a.o, the input that referred to it, because the member itself has not
  // joined the link.
  EXPECT_EQ(find("buffer")->u.common.info->section->owner_file, inputs[0]);

  // A definition of an undefined name pulls the member and adds its symbols.
  member->output_symbols = nullptr;
  helper.attributes = sym_global;
  ASSERT_TRUE(add({0, "helper", 0, und, 0}));
  // Pulling the member reports it first and then adds its symbols, so its buffer of 64 bytes meets
  // the common made above and gives the second event. The events were not cleared in between, so
  // the list also proves that the previous pass was silent.
  ASSERT_TRUE(link_member_needed(member, &link, &needed, false));
  EXPECT_TRUE(needed);
  EXPECT_EQ(events, (std::vector<std::string>{"member m.o helper", "mcom buffer a.o:5:64 m.o:5:64"}))
      << "all the member's symbols are added, its common one too";
  EXPECT_EQ(find("helper")->state, ls_defined);
  EXPECT_EQ(find("helper")->u.def.section, member_text);
  EXPECT_EQ(find("local"), nullptr);
  ofl_descriptor_free(member);
}

// The array stores pointers and does not look for duplicates, so one record can be added 130
// times. Capacity grows in larger steps than one slot: it ends at 248 for 130 symbols.
TEST_F(LinkResolution, OutputSymbolArrayGrows) {
  uint32_t allocated = 0;
  symbol_record symbol{};
  for (int i = 0; i < 130; ++i) ASSERT_TRUE(add_output_symbol(output, &allocated, &symbol));
  EXPECT_EQ(allocated, 248u);
  // A null symbol closes the array: it is stored at index 130 but not counted, so symbol_count
  // remains 130.
  ASSERT_TRUE(add_output_symbol(output, &allocated, nullptr));
  EXPECT_EQ(output->symbol_count, 130u);
  EXPECT_EQ(output->output_symbols[130], nullptr);
  // The array comes from the C heap and is released here. Pointer and count are cleared so that
  // the output does not keep referring to freed memory.
  free(output->output_symbols);
  output->output_symbols = nullptr;
  output->symbol_count = 0;
}

TEST_F(LinkResolution, AlreadyLinkedSections) {
  // The table of sections already seen is separate from the link table, so this test sets it up
  // before the first check and frees it at the end.
  ASSERT_TRUE(already_linked_table_init());
  section_record* first = ofl_create_section(inputs[0], ".gnu.linkonce.t.f");
  section_record* second = ofl_create_section(inputs[1], ".gnu.linkonce.t.f");
  // Equal names make the two sections copies of one another, and the same-size flag asks for their
  // sizes to be compared.
  first->attributes |= sec_link_once | sec_link_dup_same_size;
  second->attributes |= sec_link_once | sec_link_dup_same_size;
  first->byte_size = 8;
  second->byte_size = 12;
  _ofl_generic_section_already_linked(inputs[0], first, &link);
  EXPECT_EQ(first->output_target, nullptr);
  // The sizes 8 and 12 differ, which earns a warning only; the second copy is dropped all the
  // same. Its output is set to the absolute section to mark it as discarded, and kept_copy leads
  // to the section used in its place. A kept section still has a null output at this point.
  _ofl_generic_section_already_linked(inputs[1], second, &link);
  EXPECT_EQ(second->output_target, &ofl_abs_section);
  EXPECT_EQ(second->kept_copy, first);
  EXPECT_EQ(events, std::vector<std::string>{"report %B: warning: duplicate section `%A' has different size\n"});
  already_linked_table_free();
}

TEST_F(LinkResolution, SmallSlots) {
  section_record* data = ofl_create_section(output, ".data");
  // New orders are appended, so the section's map lists them in the order of creation. Their kinds
  // are filled in afterwards.
  link_order_record* a = new_link_order(output, data);
  link_order_record* b = new_link_order(output, data);
  ASSERT_NE(a, nullptr);
  a->kind = order_symbol_reloc;
  b->kind = order_input_section;
  EXPECT_EQ(data->map_first, a);
  EXPECT_EQ(data->map_last, b);
  // One of the two orders is a relocation; the input section does not count.
  EXPECT_EQ(count_reloc_link_orders(data->map_first), 1u);
  EXPECT_FALSE(may_split_section_never(output, data));
  (void)refuse_archive_member;
}

// Archive pulling through the index: the llvm-ar-19 fixture holds one.o,
// two_with_a_long_name.o and three.o (Thumb), where three() calls one() and
// two(); a reference to three pulls three.o, whose own references pull the
// other two in the same walk of the undefined list.
std::vector<std::string> pulled;
// Writes to a list of its own, so the reports that adding a member may cause do not mix with the
// order of the pulls.
bool record_member(link_context*, ofl_descriptor* member, const char* name) {
  pulled.push_back(std::string(member->file_name) + ":" + name);
  return true;
}

TEST_F(LinkResolution, ArchiveMembersPulledThroughTheIndex) {
  pulled.clear();
  link.callbacks.on_archive_member = record_member;
  std::string path = std::string(ARM_PROGRAM_DIR) + "/archive/sysv.a";
  ofl_descriptor* archive = ofl_open_input_file(path.c_str(), nullptr);
  ASSERT_NE(archive, nullptr);
  ASSERT_TRUE(ofl_identify_format(archive, kind_archive));

  // Nothing undefined: nothing pulled, and a second search pulls nothing.
  ASSERT_TRUE(link_generic_add_symbols(archive, &link));
  EXPECT_TRUE(pulled.empty());

  ASSERT_TRUE(add({0, "three", 0, und, 0}));
  // The same archive yielded nothing a moment ago; the one undefined name added since then starts
  // the chain of pulls.
  ASSERT_TRUE(link_generic_add_symbols(archive, &link));
  EXPECT_EQ(pulled, (std::vector<std::string>{"three.o:three", "one.o:one", "two_with_a_long_name.o:two"}));
  // A pulled member brings in all its global symbols: one_value and two_text are defined although
  // no pull was recorded for them.
  for (const char* name : {"three", "one", "two", "one_value", "two_text"})
    EXPECT_EQ(find(name)->state, ls_defined) << name;
  EXPECT_EQ(find("one_common")->state, ls_common);

  // Searching again pulls no member twice.
  pulled.clear();
  // This leaves a name to look for, so the search has work to do and still must not bring back a
  // member it has already added.
  ASSERT_TRUE(add({0, "missing", 0, und, 0}));
  ASSERT_TRUE(link_generic_add_symbols(archive, &link));
  EXPECT_TRUE(pulled.empty());
  EXPECT_EQ(find("missing")->state, ls_undefined);
  ofl_close_file(archive);

  // Members but no index: error 8.
  path = std::string(ARM_PROGRAM_DIR) + "/archive/noindex.a";
  archive = ofl_open_input_file(path.c_str(), nullptr);
  ASSERT_NE(archive, nullptr);
  ASSERT_TRUE(ofl_identify_format(archive, kind_archive));
  EXPECT_FALSE(link_generic_add_symbols(archive, &link));
  EXPECT_EQ(ofl_last_error(), fault_index_missing);
  ofl_close_file(archive);

  // Neither an object nor an archive: error 3.
  ofl_set_error(fault_none);
  EXPECT_FALSE(link_generic_add_symbols(inputs[0], &link));
  EXPECT_EQ(ofl_last_error(), fault_bad_format);
}

// A symbol of an output section that was excluded and taken out of the list
// moves, keeping its address, to the kept section around it that the rules
// pick: by allocation (load, thread-local), then read-only, then code, then
// address; the absolute section when nothing is left.
TEST_F(LinkResolution, SymbolsOfRemovedOutputSectionsMove) {
  // All bits set serves as the mark for an absent neighbour, since no attribute set used here has
  // that value.
  constexpr uint32_t none = ~0u;
  constexpr uint32_t code = sec_alloc | sec_load | sec_readonly | sec_code;
  constexpr uint32_t rodata = sec_alloc | sec_load | sec_readonly;
  constexpr uint32_t data = sec_alloc | sec_load;
  // Differs from data only in lacking sec_load: memory is reserved, but nothing is loaded from the
  // file.
  constexpr uint32_t bss = sec_alloc;
  constexpr uint32_t tbss = sec_alloc | sec_thread_local;
  struct row {
    const char* name;
    uint32_t before, removed, after;  // attributes (none: no such section)
    uint32_t value;                   // in the removed section, at 0x2000; before at 0x1000, after at 0x3000
    const char* chosen;
  };
  // The last two rows show the address rule, used when both neighbours have equal attributes:
  // 0x2004 lies below the next section at 0x3000 and goes to the one before, while 0x2000 + 0x1800
  // = 0x3800 lies past it and goes to the one after. In zero_fill_before_loaded the loaded
  // neighbour wins although the removed section was not loaded.
  const row rows[] = {
      {"alone", none, data, none, 4, "*ABS*"},
      {"only_before", code, data, none, 4, "before"},
      {"only_after", none, data, bss, 4, "after"},
      {"loaded_after_loaded", data, data, bss, 4, "before"},
      {"zero_fill_before_loaded", bss, bss, data, 4, "after"},
      {"not_thread_local", data, bss, tbss, 4, "before"},
      {"thread_local", data, tbss, tbss, 4, "after"},
      {"read_only_after_code", code, rodata, data, 4, "before"},
      {"writable_before_data", rodata, data, data | sec_code, 4, "after"},
      {"code_after_code", code, code, rodata, 4, "before"},
      {"read_only_before_read_only", code, rodata, rodata, 4, "after"},
      {"below_the_next", data, data, data, 4, "before"},
      {"past_the_next", data, data, data, 0x1800, "after"},
  };
  // The outputs stay alive until the end because entries of earlier rows remain in the shared
  // table and point to their sections when later rows are fixed.
  std::vector<ofl_descriptor*> outputs;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ofl_descriptor* out = ofl_descriptor_new();
    outputs.push_back(out);
    out->target = &elf32_littlearm_vector;
    // Sections are created in the order before, removed, after, which makes them neighbours in the
    // output's list. Each is its own output section.
    auto make = [&](const char* name, uint32_t attributes, uint32_t address) -> section_record* {
      if (attributes == none)
        return nullptr;
      section_record* s = ofl_create_section_flagged(out, name, attributes);
      s->run_address = s->load_address = address;
      s->output_target = s;
      return s;
    };
    make("before", r.before, 0x1000);
    section_record* removed = make("removed", r.removed, 0x2000);
    make("after", r.after, 0x3000);
    // The flag alone is not enough; the section must also be out of the list. The statements below
    // unlink it by hand, joining its neighbours or moving the list's ends, while its own prev and
    // next pointers still name them.
    removed->attributes |= sec_exclude;
    (removed->prev_section != nullptr ? removed->prev_section->next_section : out->first_section) =
        removed->next_section;
    (removed->next_section != nullptr ? removed->next_section->prev_section : out->last_section) =
        removed->prev_section;

    link_symbol* entry = link_table_lookup(link.table, r.name, true, true, false);
    ASSERT_NE(entry, nullptr);
    entry->state = ls_defined;
    entry->u.def.section = removed;
    entry->u.def.value = r.value;
    fix_excluded_section_symbols(out, &link);
    ASSERT_NE(entry->u.def.section, nullptr);
    EXPECT_STREQ(entry->u.def.section->section_name, r.chosen);
    // The address must not change, so the value takes up the difference: a symbol at 0x2004 moved
    // to the section at 0x1000 gets 0x1004, and in the absolute section 0x2004. Moved to the
    // section at 0x3000 the difference is negative, and the unsigned sum wraps back to the same
    // address.
    EXPECT_EQ(entry->u.def.section->run_address + entry->u.def.value, 0x2000 + r.value);
  }
  // A symbol of an excluded section still listed stays where it is.
  section_record* listed = ofl_create_section_flagged(outputs[0], "listed", data | sec_exclude);
  // The section is excluded but still linked into the output's list, so the entry must keep both
  // its section and its value of 8.
  listed->output_target = listed;
  link_symbol* entry = link_table_lookup(link.table, "in_listed", true, true, false);
  entry->state = ls_defined;
  entry->u.def.section = listed;
  entry->u.def.value = 8;
  fix_excluded_section_symbols(outputs[0], &link);
  EXPECT_EQ(entry->u.def.section, listed);
  EXPECT_EQ(entry->u.def.value, 8u);
  for (ofl_descriptor* out : outputs) ofl_descriptor_free(out);
}

}  // namespace
