// Object attributes: reading the attribute section of a file into the
// descriptor's table, the argument type of each tag, copying attributes
// between descriptors, the compatibility-tag check of a link, and sizing and
// writing the section of an output file.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "ofl/elf/elf.h"
#include "ofl/elf/reader.h"
#include "ofl/errors.h"
#include "ofl/support.h"

namespace {

// Turns an attribute section into per-vendor tables and back. Reading goes inward: the parser cuts
// the section into vendor parts, read_subsection into scopes, read_attributes into tags, each
// stage passing on a cursor that ends at its own part, and values are stored through
// elf_attribute_slot. Low tags live in a fixed array, the rest in a list sorted by tag. Writing
// takes the same tables in two passes: sizing must run first, and the writer must produce the same
// number of bytes, so both share the rule for leaving out an attribute.
constexpr int vendor_backend = 0, vendor_gnu = 1;
constexpr int compatibility_tag = 32;

// The back end's name may be null; sizing then counts nothing for that vendor, and the writer
// skips it.
const char* vendor_name(ofl_descriptor* descriptor, int vendor) {
  return vendor == vendor_backend ? elf_backend_of(descriptor)->be_attr_vendor : "gnu";
}

// One byte per started group of seven bits, at least one: 127 takes one byte, 128 two, and 0 one.
// This must agree with put_uleb.
uint32_t uleb_size(uint32_t value) {
  uint32_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// Low seven bits go first, with the high bit set while more follow: 300 becomes 0xac 0x02. The
// loop tests at the end so that 0 still gives one byte. Returns the place after the last byte.
uint8_t* put_uleb(uint8_t* p, uint32_t value) {
  do {
    uint8_t byte = value & 0x7f;
    value >>= 7;
    if (value != 0)
      byte |= 0x80;
    *p++ = byte;
  } while (value != 0);
  return p;
}

// A bounded reader over the section's bytes: every read stays before end,
// and a field that would run past it stops the whole reading.
struct attribute_cursor {
  ofl_descriptor* d;
  const uint8_t* p;
  const uint8_t* end;

  bool uleb(uint32_t* value) {
    if (p >= end)
      return false;
    uint32_t length = 0;
    *value = read_uleb128_value(d, p, end, &length);
    if (length == 0 || (p[length - 1] & 0x80))
      return false;  // ran into the end
    p += length;
    return true;
  }
  bool word(uint32_t* value) {
    if (end - p < 4)
      return false;
    *value = d->target->data_read_u32(p);
    p += 4;
    return true;
  }
  // The text is not copied: it points into the section's buffer, which the parser frees at the
  // end, so whoever keeps it must copy it, as the add functions do.
  bool string(const char** text) {
    const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
    if (nul == nullptr)
      return false;
    *text = reinterpret_cast<const char*>(p);
    p = static_cast<const uint8_t*>(nul) + 1;
    return true;
  }
};

// Reads the attributes of one scope-1 sub-subsection; false stops reading.
bool read_attributes(ofl_descriptor* descriptor, int vendor, attribute_cursor c) {
  while (c.p < c.end) {
    uint32_t tag;
    if (!c.uleb(&tag) || tag > INT_MAX)
      return false;
    // The bytes do not say what kind of value follows; it depends on vendor and tag, and a wrong
    // kind would put the reader out of step for the tags after it.
    int type = _ofl_elf_obj_attrs_arg_type(descriptor, vendor, static_cast<int>(tag));
    uint32_t value = 0;
    const char* text = nullptr;
    switch (type & 3) {
      case attr_type_int:
        if (!c.uleb(&value))
          return false;
        elf_attribute_add_int(descriptor, vendor, static_cast<int>(tag), value);
        break;
      case attr_type_string:
        if (!c.string(&text))
          return false;
        elf_attribute_add_string(descriptor, vendor, static_cast<int>(tag), text);
        break;
      case attr_type_int | attr_type_string:
        if (!c.uleb(&value) || !c.string(&text))
          return false;
        elf_attribute_add_int_string(descriptor, vendor, static_cast<int>(tag), value, text);
        break;
      default:
        ofl_internal_abort(__FILE__, __LINE__, "_ofl_elf_parse_attributes");
    }
  }
  return true;
}

// Walks one vendor subsection (after its length field); false stops reading.
bool read_subsection(ofl_descriptor* descriptor, attribute_cursor c) {
  const char* vendor_text;
  if (!c.string(&vendor_text))
    return false;
  const char* own = elf_backend_of(descriptor)->be_attr_vendor;
  int vendor;
  if (own != nullptr && std::strcmp(vendor_text, own) == 0)
    vendor = vendor_backend;
  else if (std::strcmp(vendor_text, "gnu") == 0)
    vendor = vendor_gnu;
  else
    return true;  // another vendor: skipped
  while (c.p < c.end) {
    const uint8_t* start = c.p;
    uint32_t scope, length;
    if (!c.uleb(&scope) || !c.word(&length))
      return false;
    // The length counts from the scope tag, so it includes the bytes already read. One that
    // reaches past the part is cut down to what is left, not refused.
    uint64_t left = static_cast<uint64_t>(c.end - start);
    if (length > left)
      length = static_cast<uint32_t>(left);
    // A length that does not even cover its own tag and length field.
    if (length < static_cast<uint64_t>(c.p - start))
      return false;
    attribute_cursor inner{descriptor, c.p, start + length};
    if (scope == 1 && !read_attributes(descriptor, vendor, inner))
      return false;
    // Moves by the stated length, whatever the inner reader used; the check above makes this at
    // least the five or more bytes of tag and length, so the loop advances.
    c.p = start + length;
  }
  return true;
}

object_attribute_node** list_head(ofl_descriptor* descriptor, int vendor) {
  return &elf_data(descriptor)->other_attributes[vendor];
}

}  // namespace

// The back end's rule decides for its own vendor when there is one. Otherwise tag 32 carries a
// number and a string, odd tags a string and even tags a number: 5 is a string, 6 a number.
int _ofl_elf_obj_attrs_arg_type(ofl_descriptor* descriptor, int vendor, int tag) {
  if (vendor == vendor_backend) {
    auto rule = elf_backend_of(descriptor)->be_attr_arg_type;
    if (rule != nullptr)
      return rule(tag);
  } else if (vendor != vendor_gnu) {
    ofl_internal_abort(__FILE__, __LINE__, "_ofl_elf_obj_attrs_arg_type");
  }
  if (tag == compatibility_tag)
    return attr_type_int | attr_type_string;
  return (tag & 1) ? attr_type_string : attr_type_int;
}

void _ofl_elf_parse_attributes(ofl_descriptor* descriptor, elf_section_header* hdr) {
  section_record* s = hdr->section;
  if (s == nullptr || hdr->size == 0)
    return;
  // Only what the file really holds is allocated.
  if (!elf_reader::contents_fit(descriptor, hdr->offset, hdr->size))
    return;
  auto* contents = static_cast<uint8_t*>(ofl_alloc_host(hdr->size));
  if (contents == nullptr)
    return;
  // The size was tested for zero above, so the first byte exists; it must be the format version
  // 'A'.
  if (ofl_read_section_bytes(descriptor, s, contents, 0, hdr->size) && contents[0] == 'A') {
    attribute_cursor c{descriptor, contents + 1, contents + hdr->size};
    while (c.p < c.end) {
      const uint8_t* start = c.p;
      uint32_t length;
      if (!c.word(&length))
        break;
      uint64_t left = static_cast<uint64_t>(c.end - start);
      if (length > left)
        length = static_cast<uint32_t>(left);
      if (length < 4)
        break;  // would never advance
      if (!read_subsection(descriptor, attribute_cursor{descriptor, c.p, start + length}))
        break;
      c.p = start + length;
    }
  }
  std::free(contents);
}

// Returns the place for a value, or null when memory runs out. A low tag gives the same slot each
// time, so a repeat overwrites; a higher tag gets a new node each time, put after those with equal
// tags, and lookup by value then finds the oldest.
object_attribute* elf_attribute_slot(ofl_descriptor* descriptor, int vendor, int tag) {
  elf_file_data* data = elf_data(descriptor);
  // The cast sends a negative tag to the list instead of before the array.
  if (static_cast<unsigned>(tag) < object_attr_known_tags)
    return &data->known_attributes[vendor][tag];
  auto* node = static_cast<object_attribute_node*>(ofl_pool_alloc_zeroed(descriptor, sizeof(object_attribute_node)));
  if (node == nullptr)
    return nullptr;
  node->tag = tag;
  object_attribute_node** link = list_head(descriptor, vendor);
  while (*link != nullptr && static_cast<unsigned>((*link)->tag) <= static_cast<unsigned>(tag)) link = &(*link)->next;
  node->next = *link;
  *link = node;
  return &node->attr;
}

uint32_t elf_attribute_int_value(ofl_descriptor* descriptor, int vendor, int tag) {
  elf_file_data* data = elf_data(descriptor);
  if (static_cast<unsigned>(tag) < object_attr_known_tags)
    return data->known_attributes[vendor][tag].int_value;
  for (object_attribute_node* n = data->other_attributes[vendor]; n != nullptr; n = n->next)
    if (n->tag == tag)
      return n->attr.int_value;
  return 0;
}

char* elf_attribute_string_copy(ofl_descriptor* descriptor, const char* text) {
  size_t length = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(ofl_pool_alloc(descriptor, length));
  if (copy != nullptr)
    std::memcpy(copy, text, length);
  return copy;
}

void elf_attribute_add_int(ofl_descriptor* descriptor, int vendor, int tag, uint32_t value) {
  object_attribute* a = elf_attribute_slot(descriptor, vendor, tag);
  if (a == nullptr)
    return;
  a->type = _ofl_elf_obj_attrs_arg_type(descriptor, vendor, tag);
  a->int_value = value;
}

void elf_attribute_add_string(ofl_descriptor* descriptor, int vendor, int tag, const char* text) {
  object_attribute* a = elf_attribute_slot(descriptor, vendor, tag);
  if (a == nullptr)
    return;
  a->type = _ofl_elf_obj_attrs_arg_type(descriptor, vendor, tag);
  a->string = elf_attribute_string_copy(descriptor, text);
}

void elf_attribute_add_int_string(ofl_descriptor* descriptor, int vendor, int tag, uint32_t value, const char* text) {
  object_attribute* a = elf_attribute_slot(descriptor, vendor, tag);
  if (a == nullptr)
    return;
  a->type = _ofl_elf_obj_attrs_arg_type(descriptor, vendor, tag);
  a->int_value = value;
  a->string = elf_attribute_string_copy(descriptor, text);
}

void _ofl_elf_copy_obj_attributes(ofl_descriptor* in, ofl_descriptor* out) {
  elf_file_data* from = elf_data(in);
  elf_file_data* to = elf_data(out);
  for (int vendor = 0; vendor < object_attr_vendors; ++vendor) {
    // Tags below 4 take no part here, in sizing or in writing: 1 to 3 name scopes, like the 1 the
    // writer puts before the attributes.
    for (int tag = 4; tag < object_attr_known_tags; ++tag) {
      const object_attribute& src = from->known_attributes[vendor][tag];
      object_attribute& dst = to->known_attributes[vendor][tag];
      dst.type = src.type;
      dst.int_value = src.int_value;
      if (src.string != nullptr && *src.string != 0)
        dst.string = elf_attribute_string_copy(out, src.string);
    }
    for (object_attribute_node* n = from->other_attributes[vendor]; n != nullptr; n = n->next) {
      switch (n->attr.type & 3) {
        case attr_type_int:
          elf_attribute_add_int(out, vendor, n->tag, n->attr.int_value);
          break;
        case attr_type_string:
          elf_attribute_add_string(out, vendor, n->tag, n->attr.string);
          break;
        case attr_type_int | attr_type_string:
          elf_attribute_add_int_string(out, vendor, n->tag, n->attr.int_value, n->attr.string);
          break;
        default:
          ofl_internal_abort(__FILE__, __LINE__, "_ofl_elf_copy_obj_attributes");
      }
    }
  }
}

bool elf_attributes_compatible(ofl_descriptor* in, ofl_descriptor* out) {
  for (int vendor = 0; vendor < object_attr_vendors; ++vendor) {
    const object_attribute& a = elf_data(in)->known_attributes[vendor][compatibility_tag];
    const object_attribute& b = elf_data(out)->known_attributes[vendor][compatibility_tag];
    const char* a_text = a.string != nullptr ? a.string : "";
    const char* b_text = b.string != nullptr ? b.string : "";
    // A nonzero value with a name other than gnu asks for a particular toolchain, so it fails even
    // if both files agree.
    if (a.int_value != 0 && std::strcmp(a_text, "gnu") != 0) {
      ofl_current_error_reporter()(
          ofl_msg("error: %B: Object has vendor-specific contents that must be processed by the '%s' toolchain"), in,
          a_text);
      return false;
    }
    // Names count when the value is nonzero. An input with 1 and gnu fits an output with 1 and gnu
    // but not one with 0; two zeros match whatever their strings say.
    if (a.int_value != b.int_value || (a.int_value != 0 && std::strcmp(a_text, b_text) != 0)) {
      ofl_current_error_reporter()(ofl_msg("error: %B: Object tag '%d, %s' is incompatible with tag '%d, %s'"), in,
                                   static_cast<int>(a.int_value), a_text, static_cast<int>(b.int_value), b_text);
      return false;
    }
  }
  return true;
}

uint32_t elf_attribute_written_size(int tag, const object_attribute* attr) {
  bool has_int = (attr->type & attr_type_int) && attr->int_value != 0;
  bool has_string = (attr->type & attr_type_string) && attr->string != nullptr && *attr->string != 0;
  // A size of 0 means the attribute is left out, as a default value is unless its type asks for
  // zeros to be written.
  if (!has_int && !has_string && !(attr->type & attr_type_write_zero))
    return 0;
  uint32_t size = uleb_size(static_cast<uint32_t>(tag));
  // Once an attribute is written, both parts of its type count, even a part at its default. Tag 32
  // with 1 and gnu takes 1 + 1 + 4 = 6 bytes.
  if (attr->type & attr_type_int)
    size += uleb_size(attr->int_value);
  if (attr->type & attr_type_string)
    size += static_cast<uint32_t>(std::strlen(attr->string != nullptr ? attr->string : "")) + 1;
  return size;
}

uint32_t elf_attribute_vendor_size(ofl_descriptor* descriptor, int vendor) {
  const char* name = vendor_name(descriptor, vendor);
  if (name == nullptr)
    return 0;
  elf_file_data* data = elf_data(descriptor);
  uint32_t size = 0;
  for (int tag = 4; tag < object_attr_known_tags; ++tag)
    size += elf_attribute_written_size(tag, &data->known_attributes[vendor][tag]);
  for (object_attribute_node* n = data->other_attributes[vendor]; n != nullptr; n = n->next)
    size += elf_attribute_written_size(n->tag, &n->attr);
  // An empty gnu part is left out, while a named back end part is kept even with no attributes.
  if (vendor == vendor_gnu && size == 0)
    return 0;
  // The 10 is two 4-byte lengths, the name's terminator and the scope byte. For gnu with 6 bytes
  // of attributes: 6 + 3 + 10 = 19.
  return size + static_cast<uint32_t>(std::strlen(name)) + 10;
}

uint32_t elf_attribute_section_size(ofl_descriptor* descriptor) {
  uint32_t size = elf_attribute_vendor_size(descriptor, vendor_backend) +
                  elf_attribute_vendor_size(descriptor, vendor_gnu);
  return size != 0 ? size + 1 : 0;
}

uint8_t* elf_attribute_write_one(uint8_t* p, int tag, const object_attribute* attr) {
  // Uses the same test as sizing, so the two passes cannot disagree on what is left out.
  if (elf_attribute_written_size(tag, attr) == 0)
    return p;
  p = put_uleb(p, static_cast<uint32_t>(tag));
  if (attr->type & attr_type_int)
    p = put_uleb(p, attr->int_value);
  if (attr->type & attr_type_string) {
    const char* text = attr->string != nullptr ? attr->string : "";
    size_t length = std::strlen(text) + 1;
    std::memcpy(p, text, length);
    p += length;
  }
  return p;
}

// The buffer must hold size bytes, and size must be the nonzero result of
// elf_attribute_section_size with the tables unchanged since; the version byte is written even
// when no vendor part follows.
void ofl_elf_set_obj_attr_contents(ofl_descriptor* descriptor, uint8_t* buffer, uint32_t size) {
  elf_file_data* data = elf_data(descriptor);
  auto order = elf_backend_of(descriptor)->be_attr_order;
  uint8_t* p = buffer;
  *p++ = 'A';
  for (int vendor = 0; vendor < object_attr_vendors; ++vendor) {
    uint32_t vendor_size = elf_attribute_vendor_size(descriptor, vendor);
    if (vendor_size == 0)
      continue;
    const char* name = vendor_name(descriptor, vendor);
    uint32_t name_size = static_cast<uint32_t>(std::strlen(name)) + 1;
    descriptor->target->data_write_32(vendor_size, p);
    p += 4;
    std::memcpy(p, name, name_size);
    p += name_size;
    *p++ = 1;
    // The inner length covers the scope byte, itself and the attributes: for a gnu part of 19
    // bytes, 19 - 4 - 4 = 11.
    descriptor->target->data_write_32(vendor_size - name_size - 4, p);
    p += 4;
    for (int position = 4; position < object_attr_known_tags; ++position) {
      // The order function changes the sequence, not the set: it must give each known tag from 4
      // up once, or the total could differ from the size.
      int tag = order != nullptr ? order(position) : position;
      p = elf_attribute_write_one(p, tag, &data->known_attributes[vendor][tag]);
    }
    for (object_attribute_node* n = data->other_attributes[vendor]; n != nullptr; n = n->next)
      p = elf_attribute_write_one(p, n->tag, &n->attr);
  }
  if (static_cast<uint32_t>(p - buffer) != size)
    ofl_internal_abort(__FILE__, __LINE__, "ofl_elf_set_obj_attr_contents");
}
