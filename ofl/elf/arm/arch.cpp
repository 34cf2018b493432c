// ARM architecture records (family 35, machines 0 to 13), the machine number
// of an ARM ELF file from its architecture note or its Maverick flag, the
// note's refresh in an output, the machine merge of a link, compatibility and
// name matching of the records, and the mapping-symbol classes.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "ofl/elf/arm/arm.h"
#include "ofl/elf/reader.h"
#include "ofl/errors.h"
#include "ofl/sections.h"
#include "ofl/targets.h"

namespace {

// These numbers are also row indexes of arm_arch_records, and the merge compares them by size, so
// their order matters as much as their values.
constexpr uint32_t machine_xscale = 10, machine_ep9312 = 11, machine_iwmmxt = 12, machine_iwmmxt2 = 13;
// A bit of the ELF header flags, consulted only when the architecture note yields no machine.
constexpr uint32_t ef_arm_maverick_float = 0x800;
constexpr const char* arch_note_section = ".note.gnu.arm.ident";

#define ARM_RECORD(machine, name, is_default, next) \
  {32, 32, 8, arch_family_arm, machine, "arm", name, 4, is_default, arm_arch_compatible, arm_arch_name_matches, next}

}  // namespace

// The row index equals the machine number, and each row links to the next until row 13 ends the
// chain. Row 0 is the only default record, which the compatibility test relies on.
const arch_record arm_arch_records[arm_machine_count] = {
    ARM_RECORD(0, "arm", true, &arm_arch_records[1]),       ARM_RECORD(1, "armv2", false, &arm_arch_records[2]),
    ARM_RECORD(2, "armv2a", false, &arm_arch_records[3]),   ARM_RECORD(3, "armv3", false, &arm_arch_records[4]),
    ARM_RECORD(4, "armv3m", false, &arm_arch_records[5]),   ARM_RECORD(5, "armv4", false, &arm_arch_records[6]),
    ARM_RECORD(6, "armv4t", false, &arm_arch_records[7]),   ARM_RECORD(7, "armv5", false, &arm_arch_records[8]),
    ARM_RECORD(8, "armv5t", false, &arm_arch_records[9]),   ARM_RECORD(9, "armv5te", false, &arm_arch_records[10]),
    ARM_RECORD(10, "xscale", false, &arm_arch_records[11]), ARM_RECORD(11, "ep9312", false, &arm_arch_records[12]),
    ARM_RECORD(12, "iwmmxt", false, &arm_arch_records[13]), ARM_RECORD(13, "iwmmxt2", false, nullptr),
};

#undef ARM_RECORD

// Row i holds machine i + 1, and the note refresh indexes the table by machine - 1, so rows must
// stay in this order. The spellings are those stored in notes and are compared with case, unlike
// the display names above.
const arm_note_arch_name arm_note_arch_names[13] = {
    {"armv2", 1},  {"armv2a", 2},  {"armv3", 3},   {"armv3M", 4},  {"armv4", 5},   {"armv4t", 6},   {"armv5", 7},
    {"armv5t", 8}, {"armv5te", 9}, {"XScale", 10}, {"ep9312", 11}, {"iWMMXt", 12}, {"iWMMXt2", 13},
};

// Several processors share one machine, but each name occurs once, so a lookup can stop at its
// first hit.
const arm_processor_name arm_processor_names[29] = {
    {1, "arm2"},          {2, "arm250"},  {2, "arm3"},     {3, "arm6"},    {3, "arm60"},     {3, "arm600"},
    {3, "arm610"},        {3, "arm7"},    {3, "arm710"},   {3, "arm7500"}, {3, "arm7d"},     {3, "arm7di"},
    {4, "arm7dm"},        {4, "arm7dmi"}, {6, "arm7tdmi"}, {5, "arm8"},    {5, "arm810"},    {5, "arm9"},
    {5, "arm920"},        {6, "arm920t"}, {6, "arm9tdmi"}, {5, "sa1"},     {5, "strongarm"}, {5, "strongarm110"},
    {5, "strongarm1100"}, {10, "xscale"}, {11, "ep9312"},  {12, "iwmmxt"}, {13, "iwmmxt2"},
};

namespace {

// Reads a whole section whose bytes come from the file, after checking that
// the file holds them; *out is a host buffer the caller frees.
bool read_section_checked(ofl_descriptor* descriptor, section_record* s, uint8_t** out) {
  *out = nullptr;
  // Contents already in memory, or absent altogether, have no file range to check.
  if (!(s->attributes & sec_in_memory) && (s->attributes & sec_has_contents) &&
      !elf_reader::contents_fit(descriptor, s->data_offset, s->byte_size))
    return false;
  return ofl_read_whole_section(descriptor, s, out);
}

}  // namespace

// Expects three 4-byte words, of which the first two give the name and description sizes, then an
// 8-byte name field and the description at byte 20. With an 8-byte description the section must
// hold at least 12 + 8 + 8 = 28 bytes. The result points into the caller's buffer and lives only
// as long as it does.
bool arm_arch_note_parse(ofl_descriptor* descriptor, const uint8_t* contents, uint64_t size,
                         const uint8_t** description) {
  if (size < 12)
    return false;
  uint32_t name_size = descriptor->target->data_read_u32(contents);
  uint32_t desc_size = descriptor->target->data_read_u32(contents + 4);
  // The sum is made in 64 bits, since two large 32-bit sizes could otherwise wrap round and pass
  // the test.
  if (size < uint64_t{12} + name_size + desc_size)
    return false;
  // Seven bytes are compared: the six characters and their terminating zero. The eighth byte of
  // the name field is padding and is not looked at.
  if (name_size != 8 || std::memcmp(contents + 12, "arch: ", 7) != 0)
    return false;
  *description = contents + 20;
  return true;
}

// Returns 0, the default machine, when the section is missing, empty, malformed or names no known
// architecture.
uint32_t ofl_arm_note_machine(ofl_descriptor* descriptor, const char* section_name) {
  section_record* s = ofl_section_by_name(descriptor, section_name);
  if (s == nullptr || s->byte_size == 0)
    return 0;
  uint8_t* contents = nullptr;
  uint32_t machine = 0;
  const uint8_t* description = nullptr;
  if (read_section_checked(descriptor, s, &contents) &&
      arm_arch_note_parse(descriptor, contents, s->byte_size, &description)) {
    size_t room = s->byte_size - static_cast<size_t>(description - contents);
    const char* text = reinterpret_cast<const char*>(description);
    // A terminator must lie within the section before strcmp may run over the text.
    if (std::memchr(text, 0, room) != nullptr) {
      for (int row = 12; row >= 0 && machine == 0; --row)
        if (std::strcmp(text, arm_note_arch_names[row].name) == 0)
          machine = arm_note_arch_names[row].machine;
    }
  }
  std::free(contents);
  return machine;
}

bool elf32_arm_recognise_hook(ofl_descriptor* descriptor) {
  uint32_t machine = ofl_arm_note_machine(descriptor, arch_note_section);
  // The note takes precedence; the flag decides only when the note gave 0.
  if (machine == 0 && (elf_data(descriptor)->header.flags & ef_arm_maverick_float))
    machine = machine_ep9312;
  ofl_default_arch_select(descriptor, arch_family_arm, machine);
  return true;
}

// A missing note counts as success, since there is nothing to update, while an empty or malformed
// one fails. A note that already names the output's machine is left unwritten.
bool ofl_arm_arch_note_refresh(ofl_descriptor* descriptor, const char* section_name) {
  section_record* s = ofl_section_by_name(descriptor, section_name);
  if (s == nullptr)
    return true;
  if (s->byte_size == 0)
    return false;
  uint8_t* contents = nullptr;
  bool result = false;
  const uint8_t* description = nullptr;
  if (read_section_checked(descriptor, s, &contents) &&
      arm_arch_note_parse(descriptor, contents, s->byte_size, &description)) {
    uint32_t machine = ofl_arch_machine_of(descriptor);
    // Machine 5, for example, takes row 4, "armv4"; machine 0 has no row and becomes "unknown".
    const char* wanted = machine >= 1 && machine <= 13 ? arm_note_arch_names[machine - 1].name : "unknown";
    uint32_t desc_size = descriptor->target->data_read_u32(contents + 4);
    size_t wanted_size = std::strlen(wanted) + 1;
    auto* desc = const_cast<uint8_t*>(description);
    if (std::memchr(desc, 0, desc_size) != nullptr && std::strcmp(reinterpret_cast<const char*>(desc), wanted) == 0) {
      // The new name must fit with its terminator, because the note is never resized: "armv4"
      // needs 6 bytes. A description that is too small leaves the result false without a message.
      // Bytes after the new terminator keep their old values.
      result = true;
    } else if (wanted_size <= desc_size) {
      // The note's description size bounds what may be written.
      std::memcpy(desc, wanted, wanted_size);
      result = ofl_write_section_bytes(descriptor, s, contents, 0, s->byte_size);
      if (!result)
        ofl_current_error_reporter()(ofl_msg("warning: unable to update contents of %s section in %s"), section_name,
                                     descriptor->file_name);
    }
  }
  std::free(contents);
  return result;
}

// Merges one input's machine into the output's. Apart from 0 and the refused pairs, the higher
// number wins: input 9 raises output 5 to 9, while input 5 leaves output 9 alone.
bool ofl_arm_machine_reconcile(ofl_descriptor* in, ofl_descriptor* out) {
  uint32_t in_machine = ofl_arch_machine_of(in);
  uint32_t out_machine = ofl_arch_machine_of(out);
  auto set_out = [&](uint32_t machine) { return out->target->set_architecture(out, arch_family_arm, machine); };
  auto xscale_like = [](uint32_t m) { return m == machine_xscale || m == machine_iwmmxt || m == machine_iwmmxt2; };
  if (out_machine == 0)
    return set_out(in_machine);
  if (in_machine == 0)
    return set_out(0);
  if (in_machine == out_machine)
    return true;
  // The EP9312 (Maverick) and the XScale family cannot be mixed; the message
  // names the EP9312 file first.
  auto conflict = [](ofl_descriptor* ep9312, ofl_descriptor* xscale) {
    ofl_current_error_reporter()(ofl_msg("error: %B is compiled for the EP9312, whereas %B is compiled for XScale"),
                                 ep9312, xscale);
    ofl_set_error(fault_bad_format);
    return false;
  };
  // This must precede the numeric comparison, which would otherwise let 12 simply replace 11.
  // Machine 11 still merges with 1 to 9.
  if (in_machine == machine_ep9312 && xscale_like(out_machine))
    return conflict(in, out);
  if (out_machine == machine_ep9312 && xscale_like(in_machine))
    return conflict(out, in);
  if (in_machine > out_machine)
    return set_out(in_machine);
  return true;
}

// Returns whichever record can stand for both, or null across families. A default record gives way
// to the other one; otherwise the higher machine is chosen, so 4 and 6 give the record of 6.
const arch_record* arm_arch_compatible(const arch_record* a, const arch_record* b) {
  if (a->family != b->family)
    return nullptr;
  if (a->machine == b->machine)
    return a;
  if (a->is_default)
    return b;
  if (b->is_default)
    return a;
  return a->machine > b->machine ? a : b;
}

// Accepts the record's own name or a processor name of its machine, ignoring case: "ARM7TDMI"
// matches only the record of machine 6.
bool arm_arch_name_matches(const arch_record* record, const char* text) {
  if (strcasecmp(text, record->display_name) == 0)
    return true;
  for (int row = 28; row >= 0; --row) {
    if (strcasecmp(text, arm_processor_names[row].name) != 0)
      continue;
    if (arm_processor_names[row].machine == record->machine)
      return true;
    break;
  }
  return strcasecmp(text, "arm") == 0 && record->is_default;
}

// Tests for "$" plus a lowercase letter, ending there or followed by a dot, whose class bit is in
// the mask. With mask 1, "$a" and "$d.7" pass, "$ab" fails on its third character and "$m" on its
// class.
bool ofl_arm_mapping_symbol_class(const char* name, uint32_t class_mask) {
  if (name == nullptr || name[0] != '$')
    return false;
  uint32_t kind;
  switch (name[1]) {
    case 'a':
    case 'd':
    case 't':
      kind = 0x1;
      break;
    case 'f':
    case 'm':
    case 'p':
      kind = 0x2;
      break;
    default:
      // This also rejects a bare "$", so the third character is never read beyond the end of the
      // string.
      if (name[1] < 'a' || name[1] > 'z')
        return false;
      kind = 0x4;
  }
  return (kind & class_mask) != 0 && (name[2] == 0 || name[2] == '.');
}
