// Object attributes: sections written into a real ARM object and read back
// through recognition, malformed sections that must neither loop nor read
// outside, and the sizing, writing, copying and compatibility rules.
#include <gtest/gtest.h>

#include <cstring>

#include "elf_test_support.h"
#include "ofl/elf/arm/arm.h"
#include "ofl/elf/elf.h"

using namespace elf_test;

namespace {

constexpr int aeabi = 0, gnu = 1;

// Appends the bytes to a copy of an ARM object and points its
// .ARM.attributes section at them.
std::vector<uint8_t> with_attributes(const std::vector<uint8_t>& section) {
  raw_elf raw = load_raw("freestanding_le.o");
  size_t header = raw.section_header(raw.section_index(".ARM.attributes"));
  raw.put32(header + 16, static_cast<uint32_t>(raw.bytes.size()));
  raw.put32(header + 20, static_cast<uint32_t>(section.size()));
  raw.bytes.insert(raw.bytes.end(), section.begin(), section.end());
  return raw.bytes;
}

// A section body from pieces: text (with its NUL written out) and numbers.
struct bytes {
  std::vector<uint8_t> b;
  bytes& raw(std::initializer_list<uint8_t> v) {
    b.insert(b.end(), v);
    return *this;
  }
  bytes& text(const char* t) {
    b.insert(b.end(), t, t + std::strlen(t) + 1);
    return *this;
  }
  bytes& word(uint32_t v) { return raw({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
};

// One vendor subsection of scope 1 holding the given attribute bytes.
std::vector<uint8_t> subsection(const char* vendor, const std::vector<uint8_t>& attributes) {
  bytes s;
  uint32_t length = static_cast<uint32_t>(4 + std::strlen(vendor) + 1 + 1 + 4 + attributes.size());
  s.word(length).text(vendor).raw({1}).word(static_cast<uint32_t>(1 + 4 + attributes.size()));
  s.b.insert(s.b.end(), attributes.begin(), attributes.end());
  return s.b;
}

std::vector<uint8_t> section_of(std::initializer_list<std::vector<uint8_t>> subsections) {
  std::vector<uint8_t> out = {'A'};
  for (const auto& s : subsections) out.insert(out.end(), s.begin(), s.end());
  return out;
}

TEST(Attributes, TagsTakeTheirArgumentTypes) {
  // Tag 5 a text, 6 a number, 32 a number and a text, 65 a text, 70 in the
  // array, 71 and twice 80 in the list in reading order; "gnu" tags by parity.
  bytes a;
  a.raw({5}).text("ARM10TDMI").raw({6, 4}).raw({32, 1}).text("gnu").raw({65}).text("\x06\x02");
  a.raw({70, 9}).raw({71}).text("odd").raw({80, 0x81, 0x01}).raw({80, 3});
  bytes g;
  g.raw({4, 7}).raw({5}).text("five").raw({32, 2}).text("two");
  temp_file file(with_attributes(section_of({subsection("aeabi", a.b), subsection("gnu", g.b)})));
  opened d(file.path());
  ASSERT_TRUE(d.recognised()) << ofl_error_text(d.error());
  elf_file_data* data = elf_data(d.get());
  auto& arm = data->known_attributes[aeabi];
  EXPECT_STREQ(arm[5].string, "ARM10TDMI");
  EXPECT_EQ(arm[5].type, attr_type_string);
  EXPECT_EQ(arm[6].int_value, 4u);
  EXPECT_EQ(arm[32].int_value, 1u);
  EXPECT_STREQ(arm[32].string, "gnu");
  EXPECT_STREQ(arm[65].string, "\x06\x02");
  EXPECT_EQ(arm[70].int_value, 9u);
  object_attribute_node* n = data->other_attributes[aeabi];
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->tag, 71);
  EXPECT_STREQ(n->attr.string, "odd");
  ASSERT_NE(n = n->next, nullptr);
  EXPECT_EQ(n->tag, 80);
  EXPECT_EQ(n->attr.int_value, 129u);
  ASSERT_NE(n = n->next, nullptr);
  EXPECT_EQ(n->attr.int_value, 3u);
  EXPECT_EQ(n->next, nullptr);
  EXPECT_EQ(elf_attribute_int_value(d.get(), aeabi, 80), 129u);
  auto& g_attrs = data->known_attributes[gnu];
  EXPECT_EQ(g_attrs[4].int_value, 7u);
  EXPECT_STREQ(g_attrs[5].string, "five");
  EXPECT_EQ(g_attrs[32].int_value, 2u);
  EXPECT_STREQ(g_attrs[32].string, "two");
}

TEST(Attributes, OtherVendorsAndScopesAreSkipped) {
  bytes a;
  a.raw({6, 5});
  bytes scoped;  // a section-scope sub-subsection, then a file-scope one
  scoped.word(4 + 6 + 7 + 7).text("aeabi").raw({2}).word(1 + 4 + 2).raw({6, 9});
  scoped.raw({1}).word(1 + 4 + 2).raw({8, 1});
  std::vector<uint8_t> section = section_of({subsection("xyz", {6, 9}), scoped.b, subsection("aeabi", a.b)});
  temp_file file(with_attributes(section));
  opened d(file.path());
  ASSERT_TRUE(d.recognised());
  EXPECT_EQ(elf_attribute_int_value(d.get(), aeabi, 6), 5u);
  EXPECT_EQ(elf_attribute_int_value(d.get(), aeabi, 8), 1u);
}

// Malformed sections: each is read up to where it goes wrong, never beyond
// the section, never for ever.
struct malformed_case {
  const char* name;
  std::vector<uint8_t> section;
  uint32_t tag6;  // what tag 6 of "aeabi" holds afterwards
};
void PrintTo(const malformed_case& c, std::ostream* os) { *os << c.name; }


std::vector<uint8_t> good_then(std::vector<uint8_t> tail) {
  std::vector<uint8_t> s = section_of({subsection("aeabi", {6, 3})});
  s.insert(s.end(), tail.begin(), tail.end());
  return s;
}

const malformed_case malformed[] = {
    {"OnlyTheVersion", {'A'}, 0},
    {"OtherVersion", {'B', 15, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 5, 0, 0, 0, 6, 3}, 0},
    {"ZeroSubsectionLength", good_then({0, 0, 0, 0, 0, 0, 0, 0}), 3},
    {"SubsectionLengthOverrunsTheSection",
     good_then({0xff, 0xff, 0xff, 0x7f, 'a', 'e', 'a', 'b', 'i', 0, 1, 0xff, 0xff, 0xff, 0xff, 6, 7}), 7},
    {"SubsectionShorterThanItsLengthField", good_then({2, 0, 0, 0}), 3},
    {"VendorNameWithoutNul", good_then({9, 0, 0, 0, 'a', 'e', 'a', 'b', 'i'}), 3},
    {"ZeroSubSubsectionLength", good_then({15, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 0, 0, 0, 0}), 3},
    {"SubSubsectionWithoutItsLength", good_then({11, 0, 0, 0, 'g', 'n', 'u', 0, 1, 0, 0}), 3},
    {"NumberRunningToTheEnd", good_then({16, 0, 0, 0, 'g', 'n', 'u', 0, 1, 7, 0, 0, 0, 6, 0x80, 0x80}), 3},
    {"TextRunningToTheEnd", good_then({18, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 8, 0, 0, 0, 5, 'x', 'y'}), 3},
    {"TagRunningToTheEnd", good_then({14, 0, 0, 0, 'g', 'n', 'u', 0, 1, 6, 0, 0, 0, 0x80}), 3},
};

class MalformedAttributes : public testing::TestWithParam<malformed_case> {};

TEST_P(MalformedAttributes, StopReadingCleanly) {
  const malformed_case& c = GetParam();
  temp_file file(with_attributes(c.section));
  opened d(file.path());
  ASSERT_TRUE(d.recognised()) << ofl_error_text(d.error());
  EXPECT_EQ(elf_attribute_int_value(d.get(), aeabi, 6), c.tag6);
}

INSTANTIATE_TEST_SUITE_P(Elf, MalformedAttributes, testing::ValuesIn(malformed),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Attributes, SectionBeyondTheFileIsNotRead) {
  raw_elf raw = load_raw("freestanding_le.o");
  size_t header = raw.section_header(raw.section_index(".ARM.attributes"));
  raw.put32(header + 20, 0xfffffff0);
  temp_file file(raw.bytes);
  opened d(file.path());
  ASSERT_TRUE(d.recognised());
  EXPECT_EQ(elf_attribute_int_value(d.get(), aeabi, 6), 0u);
}

TEST(Attributes, WrittenSectionOfAnArmFile) {
  opened d(fixture_path("freestanding_le.o"));
  ASSERT_TRUE(d.recognised());
  elf_file_data* data = elf_data(d.get());
  // Written in the ARM order (67 first, then 64, then the others) and read
  // back, the attributes are the same.
  uint32_t size = elf_attribute_section_size(d.get());
  std::vector<uint8_t> written(size);
  ofl_elf_set_obj_attr_contents(d.get(), written.data(), size);
  EXPECT_EQ(written[0], 'A');
  EXPECT_EQ(written[16], 67);  // after 'A', the subsection header and the scope's header
  temp_file file(with_attributes(written));
  opened again(file.path());
  ASSERT_TRUE(again.recognised());
  for (int tag = 4; tag < object_attr_known_tags; ++tag) {
    const object_attribute& a = data->known_attributes[aeabi][tag];
    const object_attribute& b = elf_data(again.get())->known_attributes[aeabi][tag];
    EXPECT_EQ(a.int_value, b.int_value) << tag;
    EXPECT_STREQ(a.string, b.string) << tag;
  }

  // With no attributes at all: 'A' and an empty "aeabi" subsection of 15.
  for (auto& vendor : data->known_attributes)
    for (auto& a : vendor) a = {};
  data->other_attributes[0] = data->other_attributes[1] = nullptr;
  ASSERT_EQ(elf_attribute_section_size(d.get()), 16u);
  uint8_t empty[16];
  ofl_elf_set_obj_attr_contents(d.get(), empty, sizeof empty);
  const uint8_t expected[16] = {'A', 15, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 5, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(empty, expected, sizeof empty));
  // Tag 64 is written even when zero once it has its type.
  elf_attribute_add_int(d.get(), aeabi, 64, 0);
  EXPECT_EQ(elf_attribute_section_size(d.get()), 18u);
}

TEST(Attributes, CopyAndCompatibilityCheck) {
  opened in(fixture_path("freestanding_le.o"));
  opened out(fixture_path("freestanding_be.o"));
  ASSERT_TRUE(in.recognised() && out.recognised());
  for (auto& vendor : elf_data(out.get())->known_attributes)
    for (auto& a : vendor) a = {};
  elf_attribute_add_int(in.get(), gnu, 90, 5);
  _ofl_elf_copy_obj_attributes(in.get(), out.get());
  EXPECT_STREQ(elf_data(out.get())->known_attributes[aeabi][5].string, "arm1022e");
  EXPECT_NE(elf_data(out.get())->known_attributes[aeabi][5].string,
            elf_data(in.get())->known_attributes[aeabi][5].string);
  EXPECT_EQ(elf_attribute_int_value(out.get(), gnu, 90), 5u);
  EXPECT_TRUE(elf_attributes_compatible(in.get(), out.get()));

  report_capture reports;
  elf_attribute_add_int_string(in.get(), aeabi, 32, 1, "gnu");
  elf_attribute_add_int_string(out.get(), aeabi, 32, 0, "");
  EXPECT_FALSE(elf_attributes_compatible(in.get(), out.get()));
  EXPECT_TRUE(reports.saw("is incompatible with tag"));
  elf_attribute_add_int_string(in.get(), aeabi, 32, 1, "other");
  EXPECT_FALSE(elf_attributes_compatible(in.get(), out.get()));
  EXPECT_TRUE(reports.saw("must be processed by the '%s' toolchain"));
}

}  // namespace
