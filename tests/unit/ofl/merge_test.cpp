// Mergeable sections below the link: which sections are taken, tails and
// alignment of shared strings, constants, and the offset mapping at the
// edges (padding, the end of a section and beyond it). The whole path
// through a link is tested end to end with ofl-link.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "ofl/merge.h"
#include "ofl/sections.h"
#include "ofl_test_util.h"

namespace {

using namespace ofl_test;

std::string reported;

void capture(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  reported += text;
  reported += '\n';
}

class MergeTest : public OflFixture {
 protected:
  void SetUp() override {
    OflFixture::SetUp();
    descriptor_ = bare_descriptor();
    output_ = ofl_create_section_flagged(descriptor_, ".rodata", sec_alloc);
    reported.clear();
  }
  void TearDown() override {
    merge_groups_free(groups_);
    ofl_descriptor_free(descriptor_);
    OflFixture::TearDown();
  }

  // An input section holding `bytes`, of the given entry size and
  // alignment, registered for merging; its info slot is kept here.
  section_record* add(const std::string& bytes, uint32_t entry_size, uint32_t align_log2, bool strings = true) {
    std::string name = ".in" + std::to_string(contents_.size());
    names_.push_back(name);
    contents_.push_back(bytes);
    section_record* s = ofl_create_section_flagged(descriptor_, names_.back().c_str(),
                                                   sec_alloc | sec_has_contents | sec_in_memory | sec_merge |
                                                       (strings ? sec_strings : 0));
    s->bytes = reinterpret_cast<uint8_t*>(contents_.back().data());
    s->byte_size = static_cast<uint32_t>(bytes.size());
    s->entry_size = entry_size;
    s->align_log2 = align_log2;
    s->output_target = output_;
    slots_.push_back(nullptr);
    EXPECT_TRUE(_ofl_add_merge_section(descriptor_, &groups_, s, &slots_.back()));
    sections_.push_back(s);
    return s;
  }

  void merge() { EXPECT_TRUE(merge_all_sections(descriptor_, nullptr, groups_, nullptr)); }

  // Where offset `offset` of input section `i` lands: its section and offset.
  std::pair<section_record*, uint32_t> map(size_t i, uint32_t offset) {
    section_record* s = sections_[i];
    uint32_t mapped = _ofl_merged_section_offset(descriptor_, &s, slots_[i], offset);
    return {s, mapped};
  }

  ofl_descriptor* descriptor_ = nullptr;
  section_record* output_ = nullptr;
  void* groups_ = nullptr;
  std::vector<std::string> names_;
  std::vector<std::string> contents_;
  std::vector<void*> slots_;  // stable: reserved below
  std::vector<section_record*> sections_;

 public:
  MergeTest() {
    names_.reserve(16);
    contents_.reserve(16);
    slots_.reserve(16);
  }
};

TEST_F(MergeTest, ATailSharesTheBytesOfTheLongerString) {
  add(std::string("hello\0", 6), 1, 0);
  add(std::string("lo\0", 3), 1, 0);
  merge();
  EXPECT_EQ(sections_[0]->byte_size, 6u);
  EXPECT_EQ(map(1, 0), std::make_pair(sections_[0], 3u));
  EXPECT_EQ(map(1, 1), std::make_pair(sections_[0], 4u));
  // The section left with nothing of its own is excluded from the output.
  EXPECT_EQ(sections_[1]->attributes & (sec_exclude | sec_keep), sec_exclude | sec_keep);
}

TEST_F(MergeTest, RepeatedStringsAcrossSectionsKeepOneCopy) {
  add(std::string("one\0two\0", 8), 1, 0);
  add(std::string("two\0three\0one\0", 14), 1, 0);
  merge();
  EXPECT_EQ(map(1, 0), std::make_pair(sections_[0], 4u));
  EXPECT_EQ(map(1, 10), std::make_pair(sections_[0], 0u));
  EXPECT_EQ(map(1, 6).first, sections_[1]);  // "three" stays in its own section
  EXPECT_EQ(sections_[1]->byte_size, 6u);
}

TEST_F(MergeTest, AnAlignedCopyWinsOverAnUnalignedOne) {
  // "abc" at an odd offset first, then at a 4-aligned offset: the aligned
  // copy replaces the first, and both sections' references land on it.
  add(std::string("x\0abc\0\0\0", 8), 1, 2);
  add(std::string("abc\0", 4), 1, 2);
  merge();
  auto first = map(0, 2);
  auto second = map(1, 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.second % 4, 0u);
}

TEST_F(MergeTest, ZeroPaddingWithoutAnEmptyStringMapsThroughTheFirstEntry) {
  // No zero character stands at a 4-aligned offset, so no empty string is
  // recorded; an offset in the padding after "defgh" maps to the end of the
  // table's first entry ("abc").
  add(std::string("abc\0defgh\0\0\0", 12), 1, 2);
  merge();
  EXPECT_EQ(map(0, 10), std::make_pair(sections_[0], 3u));
}

TEST_F(MergeTest, OffsetsAtAndBeyondTheEnd) {
  add(std::string("abc\0abc\0", 8), 1, 0);
  merge();
  ofl_error_reporter previous = ofl_install_error_reporter(capture);
  EXPECT_EQ(map(0, 8), std::make_pair(sections_[0], 4u));  // the new size, quietly
  EXPECT_EQ(reported, "");
  EXPECT_EQ(map(0, 9), std::make_pair(sections_[0], 4u));
  ofl_install_error_reporter(previous);
  EXPECT_EQ(reported, "bare: access beyond end of merged section (9)\n");
}

TEST_F(MergeTest, WideStringsShareTails) {
  // 2-byte characters, little-endian: "ab" and "b".
  add(std::string("a\0b\0\0\0", 6), 2, 1);
  add(std::string("b\0\0\0", 4), 2, 1);
  merge();
  EXPECT_EQ(map(1, 0), std::make_pair(sections_[0], 2u));
}

TEST_F(MergeTest, ConstantsMergeWholeEntries) {
  add(std::string("\1\0\0\0\2\0\0\0", 8), 4, 2, false);
  add(std::string("\2\0\0\0\3\0\0\0", 8), 4, 2, false);
  merge();
  EXPECT_EQ(map(1, 0), std::make_pair(sections_[0], 4u));
  EXPECT_EQ(map(1, 6), std::make_pair(sections_[1], 2u));
  EXPECT_EQ(sections_[1]->byte_size, 4u);
}

struct refused_case {
  const char* name;
  std::string bytes;
  uint32_t entry_size;
  uint32_t align_log2;
  bool strings;
};

TEST_F(MergeTest, SectionsLeftUnmerged) {
  const refused_case cases[] = {
      {"constants smaller than their alignment", std::string(16, '\1'), 8, 4, false},
      {"entry size not a multiple of the alignment", std::string(12, '\1'), 6, 2, false},
      {"entry size 0", std::string("a\0", 2), 0, 0, true},
      {"not whole entries", std::string(6, '\1'), 4, 2, false},
      {"empty", std::string(), 1, 0, true},
  };
  for (const refused_case& c : cases) {
    add(c.bytes, c.entry_size, c.align_log2, c.strings);
    EXPECT_EQ(slots_.back(), nullptr) << c.name;
  }
}

}  // namespace
