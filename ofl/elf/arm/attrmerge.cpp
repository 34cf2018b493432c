// Merging an input's EABI attributes and header flags into a link's output:
// the per-tag rules of vendor "aeabi", the reconciliation of two CPU
// architectures, and the checks of the e_flags word (EABI version and, for
// version 0 files, the calling-standard and floating-point bits).
#include <cstring>

#include "ofl/elf/arm/arm.h"
#include "ofl/errors.h"
#include "ofl/support.h"

namespace {

// The entry point at the end checks that byte order agrees, lets pairs that are not both ARM ELF
// files pass, then folds one input at a time into the output's attributes and header flags. The
// first input's attributes are copied whole; later ones are compared tag by tag with what the
// output has gathered so far. The state between calls lives in the output itself: attribute 0
// marks its array as filled, and flags_initialised does the same for the flags. Tags are visited
// in ascending order, and some rules rely on lower tags being merged already. A conflict is
// reported and makes the result false; a warning does not.
constexpr int aeabi = 0;

// Tag numbers of vendor "aeabi" that the rules name.
enum : int {
  tag_cpu_raw_name = 4,
  tag_cpu_name = 5,
  tag_cpu_arch = 6,
  tag_cpu_arch_profile = 7,
  tag_vfp_arch = 10,
  tag_abi_pcs_config = 13,
  tag_abi_pcs_r9_use = 14,
  tag_abi_pcs_rw_data = 15,
  tag_abi_pcs_wchar_t = 18,
  tag_abi_fp_number_model = 23,
  tag_abi_enum_size = 26,
  tag_abi_hardfp_use = 27,
  tag_abi_vfp_args = 28,
  tag_abi_wmmx_args = 29,
  tag_fp_hp_extension = 36,
  tag_abi_fp_16bit_format = 38,
  tag_mpextension_use = 42,
  tag_div_use = 44,
  tag_also_compatible_with = 65,
  tag_conformance = 67,
  tag_mpextension_use_legacy = 70,
};

// All but ef_be8 are compared for version 0 files alone; ef_be8 is tested from version 4 upwards.
constexpr uint32_t ef_interwork = 0x4, ef_apcs_26 = 0x8, ef_apcs_float = 0x10, ef_soft_float = 0x200,
                   ef_vfp_float = 0x400, ef_maverick_float = 0x800, ef_be8 = 0x800000;

// Indexed by the value of tag 6. The list ends at 12 although 13 is an accepted architecture, so
// check the index first.
const char* const arm_eabi_arch_names[13] = {"Pre v4",    "ARM v4",   "ARM v4T",  "ARM v5T",  "ARM v5TE",
                                             "ARM v5TEJ", "ARM v6",   "ARM v6KZ", "ARM v6T2", "ARM v6K",
                                             "ARM v7",    "ARM v6-M", "ARM v6S-M"};

struct vfp_arch_row {
  uint32_t version, registers;
};
// Row n describes value n of tag 10, so the order of the rows matters: value 3 is version 3 with
// 32 registers, value 4 the same version with 16.
constexpr vfp_arch_row arm_vfp_arch_table[7] = {{0, 0}, {1, 16}, {2, 16}, {3, 32}, {3, 16}, {4, 32}, {4, 16}};

// The empty names stand for 0 and 3, values that merge_one_tag settles before it gets as far as a
// message.
const char* const arm_enum_size_names[4] = {"", "variable-size", "32-bit", ""};

const char* enum_size_name(uint32_t value) { return value < 4 ? arm_enum_size_names[value] : "<unknown>"; }

// The architecture combination table, rows 8 to 14 by the higher value,
// columns by the lower one; empty cells never occur (low <= high).
constexpr int arch_combination[7][15] = {
    {8, 8, 8, 8, 8, 8, 8, 10, 8, -1, -1, -1, -1, -1, -1},
    {9, 9, 9, 9, 9, 9, 9, 7, 10, 9, -1, -1, -1, -1, -1},
    {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, -1, -1, -1, -1},
    {-1, -1, 9, 9, 9, 9, 9, 7, 10, 9, 10, 11, -1, -1, -1},
    {-1, -1, 9, 9, 9, 9, 9, 7, 10, 9, 10, 12, 12, -1, -1},
    {-1, -1, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, -1},
    {-1, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
};

constexpr int arch_v4t = 2, arch_v6_m = 11, arch_v4t_plus_v6_m = 14;

object_attribute* attrs(ofl_descriptor* descriptor) { return elf_data(descriptor)->known_attributes[aeabi]; }

// The private data is tested for null before elf_data is used to read object_id, so a descriptor
// without any simply answers false.
bool is_arm_elf(ofl_descriptor* descriptor) {
  return elf_is_elf_descriptor(descriptor) && descriptor->private_data != nullptr &&
         elf_data(descriptor)->object_id == elf_object_id_arm;
}

// The cast holds only for descriptors that passed is_arm_elf, which elf32_arm_inputs_reconcile
// checks before any merging starts.
arm_file_data* arm_data(ofl_descriptor* descriptor) { return static_cast<arm_file_data*>(elf_data(descriptor)); }

bool has_string(const object_attribute& a) { return a.string != nullptr && *a.string != 0; }

// Tag 65 holds {6, architecture, 0} when it names a secondary architecture.
int secondary_arch(ofl_descriptor* descriptor) {
  const object_attribute& a = attrs(descriptor)[tag_also_compatible_with];
  const char* s = a.string;
  // The string must be exactly two bytes long: {6, 11, 0} yields 11. Architecture 0 cannot be read
  // this way, because its byte would end the string after one character. The bound of 128 keeps
  // the result apart from the -1 that means none.
  if (s != nullptr && std::strlen(s) == 2 && s[0] == tag_cpu_arch && static_cast<unsigned char>(s[1]) < 128)
    return s[1];
  return -1;
}

// Writes the form that secondary_arch reads back; -1 removes the string instead.
void set_secondary_arch(ofl_descriptor* descriptor, int arch) {
  object_attribute& a = attrs(descriptor)[tag_also_compatible_with];
  if (arch == -1) {
    a.string = nullptr;
    return;
  }
  if (a.string == nullptr) {
    a.string = static_cast<char*>(ofl_pool_alloc(descriptor, 3));
    if (a.string == nullptr)
      return;
  }
  a.type = elf32_arm_attr_type(tag_also_compatible_with);
  a.string[0] = static_cast<char>(tag_cpu_arch);
  a.string[1] = static_cast<char>(arch);
  a.string[2] = 0;
}

char* copy_string(ofl_descriptor* descriptor, const char* text) {
  return text != nullptr ? elf_attribute_string_copy(descriptor, text) : nullptr;
}

// An unknown tag held by `file`: mandatory ones (tag modulo 128 below 64)
// fail the merge, the others only warn.
bool report_unknown_tag(ofl_descriptor* file, int tag) {
  // Tag 130 gives 2 and fails the merge, while tag 72 gives 72 and only warns.
  if ((tag & 127) < 64) {
    ofl_current_error_reporter()(ofl_msg("%B: Unknown mandatory EABI object attribute %d"), file, tag);
    ofl_set_error(fault_bad_argument);
    return false;
  }
  ofl_current_error_reporter()(ofl_msg("Warning: %B: Unknown EABI object attribute %d"), file, tag);
  return true;
}

bool has_value(const object_attribute& a) { return a.int_value != 0 || has_string(a); }

// Rank of the values 0..2 of tags 17, 20 and 24: 1 beats 2 beats 0.
int low_rank(uint32_t value) { return value == 0 ? 0 : value == 1 ? 2 : 1; }

// The lists of tags above the arrays, both sorted by tag.
bool merge_attribute_lists(ofl_descriptor* in, ofl_descriptor* out) {
  bool ok = true;
  object_attribute_node* in_node = elf_data(in)->other_attributes[aeabi];
  object_attribute_node** out_link = &elf_data(out)->other_attributes[aeabi];
  // Both lists are walked in step, lower tag first. An output node survives only when the input
  // has the same tag with the same integer and neither holds a string; any other is unlinked.
  // Because out_link addresses the link rather than the node, the head can be removed like the
  // rest.
  while (in_node != nullptr || *out_link != nullptr) {
    object_attribute_node* out_node = *out_link;
    if (out_node != nullptr && (in_node == nullptr || in_node->tag > out_node->tag)) {
      ok &= report_unknown_tag(out, out_node->tag);
      *out_link = out_node->next;
    } else if (out_node == nullptr || in_node->tag < out_node->tag) {
      ok &= report_unknown_tag(in, in_node->tag);
      in_node = in_node->next;
    } else {
      // When the values differ, the output's node goes but the input's is not advanced, so the
      // next round meets it again and reports it for the input as well.
      ok &= report_unknown_tag(out, out_node->tag);
      if (in_node->attr.int_value == out_node->attr.int_value && !has_string(in_node->attr) &&
          !has_string(out_node->attr)) {
        out_link = &out_node->next;
        in_node = in_node->next;
      } else {
        *out_link = out_node->next;
      }
    }
  }
  return ok;
}

// Tag 6 with its companions 4, 5 and 65.
bool merge_cpu_arch(ofl_descriptor* in, ofl_descriptor* out) {
  object_attribute* o = attrs(out);
  object_attribute* i = attrs(in);
  // The secondary architecture travels through a local variable, so a failed reconciliation leaves
  // the output's attributes as they were.
  int out_secondary = secondary_arch(out);
  uint32_t saved = o[tag_cpu_arch].int_value;
  int result = arm_cpu_arch_reconcile(in, static_cast<int>(saved), &out_secondary,
                                      static_cast<int>(i[tag_cpu_arch].int_value), secondary_arch(in));
  if (result == -1)
    return false;
  o[tag_cpu_arch].int_value = static_cast<uint32_t>(result);
  set_secondary_arch(out, out_secondary);
  // The names follow the architecture: kept when the output's stood, taken
  // from the input when the input's won, cleared for a combination.
  if (o[tag_cpu_arch].int_value == saved) {
    // kept
  } else if (o[tag_cpu_arch].int_value == i[tag_cpu_arch].int_value) {
    o[tag_cpu_name].string = copy_string(out, i[tag_cpu_name].string);
    o[tag_cpu_raw_name].string = copy_string(out, i[tag_cpu_raw_name].string);
  } else {
    o[tag_cpu_name].string = nullptr;
    o[tag_cpu_raw_name].string = nullptr;
  }
  // This also names an output whose architecture stood but which had no CPU name. Result 13 gets
  // none, as the name table stops before it.
  if (o[tag_cpu_name].string == nullptr && result <= 12) {
    o[tag_cpu_name].string = elf_attribute_string_copy(out, arm_eabi_arch_names[result]);
    o[tag_cpu_name].type = elf32_arm_attr_type(tag_cpu_name);
  }
  return true;
}

void merge_vfp_arch(object_attribute& in, object_attribute& out) {
  if (in.int_value <= 6 && out.int_value <= 6) {
    const vfp_arch_row& a = arm_vfp_arch_table[in.int_value];
    const vfp_arch_row& b = arm_vfp_arch_table[out.int_value];
    uint32_t version = a.version > b.version ? a.version : b.version;
    uint32_t registers = a.registers > b.registers ? a.registers : b.registers;
    // The better version and the larger register count may come from different files, so the row
    // with both is looked up. Values 3 (version 3, 32 registers) and 6 (version 4, 16 registers)
    // ask for version 4 with 32 registers, which is row 5. Only versions 3 and 4 have 32
    // registers, so such a row exists for every pair.
    uint32_t row = 6;
    while (row > 0 && !(arm_vfp_arch_table[row].version == version && arm_vfp_arch_table[row].registers == registers))
      --row;
    out.int_value = row;
  } else if (in.int_value > out.int_value) {
    // A value the table does not know: the larger one is kept, so that no
    // lookup ever goes past the table's rows.
    out = in;
  }
}

// Changes the output's value in place through ov. False means a conflict that has been reported
// already; the caller still goes on to the next tag.
bool merge_one_tag(ofl_descriptor* in, ofl_descriptor* out, int tag) {
  object_attribute* o = attrs(out);
  object_attribute* i = attrs(in);
  uint32_t& ov = o[tag].int_value;
  uint32_t iv = i[tag].int_value;
  auto report = ofl_current_error_reporter();
  switch (tag) {
    // Nothing is left to do for some of these: tags 4, 5 and 65 are settled together with tag 6,
    // and tag 28 is compared in merge_attributes before the loop.
    case tag_cpu_raw_name:
    case tag_cpu_name:
    case tag_abi_vfp_args:
    case 30:
    case 31:
    case 32:
    case 64:
    case tag_also_compatible_with:
      return true;
    case tag_cpu_arch:
      return merge_cpu_arch(in, out);
    case tag_cpu_arch_profile:
      // Zero gives way to any profile and 'S' gives way to 'A' or 'R', whichever file comes first.
      // 'M' goes only with itself or zero, so 'M' against 'S' is an error.
      if (ov == iv || iv == 0)
        return true;
      if (ov == 0 || (ov == 'S' && (iv == 'A' || iv == 'R'))) {
        ov = iv;
        return true;
      }
      if (iv == 'S' && (ov == 'A' || ov == 'R'))
        return true;
      report(ofl_msg("error: %B: Conflicting architecture profiles %c/%c"), in, static_cast<int>(iv),
             static_cast<int>(ov));
      return false;
    case 8:
    case 9:
    case 11:
    case 12:
    case 19:
    case 21:
    case 22:
    case tag_abi_fp_number_model:
    case 34:
    case tag_fp_hp_extension:
    case tag_mpextension_use:
    case 66:
    case 68:
      if (iv > ov)
        ov = iv;
      return true;
    case tag_vfp_arch:
      merge_vfp_arch(i[tag], o[tag]);
      return true;
    case tag_abi_pcs_config:
      // The first non-zero configuration stays; a different one later draws a warning but does not
      // fail the merge.
      if (ov == 0)
        ov = iv;
      else if (iv != 0 && iv != ov)
        report(ofl_msg("Warning: %B: Conflicting platform configuration"), in);
      return true;
    case tag_abi_pcs_r9_use:
      // Value 3 is compatible with every other use: it leaves the output alone and is replaced
      // when the output holds it.
      if (ov == iv || iv == 3)
        return true;
      if (ov == 3) {
        ov = iv;
        return true;
      }
      report(ofl_msg("error: %B: Conflicting use of R9"), in);
      return false;
    case tag_abi_pcs_rw_data: {
      bool ok = true;
      // This is the R9 use as already merged with this input, since tag 14 comes before tag 15.
      // Input value 2 is accepted only if that use is 1 or 3.
      uint32_t r9 = o[tag_abi_pcs_r9_use].int_value;
      if (iv == 2 && r9 != 1 && r9 != 3) {
        report(ofl_msg("error: %B: SB relative addressing conflicts with use of R9"), in);
        ok = false;
      }
      if (iv < ov)
        ov = iv;
      return ok;
    }
    case 16:
    case 25:
      if (iv < ov)
        ov = iv;
      return true;
    case 17:
    case 20:
    case 24:
      // Output 2 with input 1 gives 1, and output 1 with input 0 stays 1. A value above 2 beats
      // those three, and among such values the larger wins, so output 1 with input 3 gives 3.
      if (iv > 2) {
        if (iv > ov)
          ov = iv;
      } else if (ov <= 2 && low_rank(iv) > low_rank(ov)) {
        ov = iv;
      }
      return true;
    case tag_abi_pcs_wchar_t:
      // A set width is never replaced: output 4 with input 2 stays 4, with a warning unless the
      // output's option silences it.
      if (ov == 0)
        ov = iv;
      else if (iv != 0 && iv != ov && !arm_data(out)->no_wchar_size_warning)
        report(ofl_msg("warning: %B uses %u-byte wchar_t yet the output is to use %u-byte wchar_t; use of wchar_t "
                       "values across objects may fail"),
               in, iv, ov);
      return true;
    case tag_abi_enum_size:
      if (iv == 0)
        return true;
      // An output of 0 or 3 takes the input's value, and an input of 3 changes nothing else, so a
      // warning needs two different values outside that pair.
      if (ov == 0 || ov == 3) {
        ov = iv;
      } else if (iv != 3 && iv != ov && !arm_data(out)->no_enum_size_warning) {
        report(ofl_msg("warning: %B uses %s enums yet the output is to use %s enums; use of enum values across "
                       "objects may fail"),
               in, enum_size_name(iv), enum_size_name(ov));
      }
      return true;
    case tag_abi_hardfp_use:
      // Values 1 and 2 combine to 3, where taking the larger would lose the 1. Other pairs keep
      // the larger value.
      if ((iv == 1 && ov == 2) || (iv == 2 && ov == 1))
        ov = 3;
      else if (iv > ov)
        ov = iv;
      return true;
    case tag_abi_wmmx_args:
      if (iv == ov)
        return true;
      report(ofl_msg("error: %B uses iWMMXt register arguments, %B does not"), in, out);
      return false;
    case tag_abi_fp_16bit_format:
      if (iv == 0)
        return true;
      if (ov == 0 || ov == iv) {
        ov = iv;
        return true;
      }
      report(ofl_msg("error: fp16 format mismatch between %B and %B"), in, out);
      ov = iv;
      return false;
    case tag_div_use:
      // Value 1 gives way to any other, so output 1 with input 0 becomes 0. Two different values
      // that are both not 1, such as 2 and 0, are a mismatch.
      if (iv == 1)
        return true;
      if (ov == 1 || ov == iv) {
        ov = iv;
        return true;
      }
      report(ofl_msg("DIV usage mismatch between %B and %B"), in, out);
      ov = iv;
      return false;
    case tag_conformance:
      // The claim survives only if both files make exactly the same one; a file without it removes
      // it from the output.
      if (!(o[tag].string != nullptr && i[tag].string != nullptr && std::strcmp(o[tag].string, i[tag].string) == 0))
        o[tag].string = nullptr;
      return true;
    case tag_mpextension_use_legacy: {
      if (iv == 0)
        return true;
      bool ok = true;
      // The legacy tag is folded into tag 42, which this loop has merged already because 42 comes
      // before 70. The larger value wins, and an input that holds both tags with different values
      // fails.
      uint32_t in_current = i[tag_mpextension_use].int_value;
      if (in_current != 0 && in_current != iv) {
        report(ofl_msg("%B has has both the current and legacy Tag_MPextension_use attributes"), in);
        ok = false;
      }
      if (iv > o[tag_mpextension_use].int_value) {
        o[tag_mpextension_use] = i[tag];
        o[tag_mpextension_use].string = copy_string(out, i[tag].string);
      }
      return ok;
    }
    default: {
      // Tags without a rule: unknown to this back end.
      bool ok = true;
      // One report at most is made for the pair, and the output's holder is named first. The value
      // then stays only if both integers match and there is no string on either side.
      if (has_value(o[tag]))
        ok = report_unknown_tag(out, tag);
      else if (has_value(i[tag]))
        ok = report_unknown_tag(in, tag);
      if (!(iv == ov && !has_string(i[tag]) && !has_string(o[tag]))) {
        ov = 0;
        o[tag].string = nullptr;
      }
      return ok;
    }
  }
}

bool merge_attributes(ofl_descriptor* in, ofl_descriptor* out) {
  object_attribute* o = attrs(out);
  object_attribute* i = attrs(in);
  // Attribute 0 serves as a marker that the output has been filled. While it is zero, this input
  // is the first, and there is nothing to compare it with.
  if (o[0].int_value == 0) {
    _ofl_elf_copy_obj_attributes(in, out);
    o[0].int_value = 1;
    object_attribute& legacy = o[tag_mpextension_use_legacy];
    if (legacy.int_value != 0) {
      uint32_t current = o[tag_mpextension_use].int_value;
      if (current != 0 && current != legacy.int_value) {
        ofl_current_error_reporter()(ofl_msg(
                                         "Error: %B has both the current and legacy Tag_MPextension_use attributes"),
                                     in);
        return false;
      }
      // A first input's legacy tag moves to tag 42 and its old slot is cleared, so that later
      // inputs are compared with a single current value.
      o[tag_mpextension_use] = legacy;
      legacy.type = 0;
      legacy.int_value = 0;
    }
    return true;
  }

  bool ok = true;
  // This must run before the loop, which raises the output's tag 23 to the input's value. A file
  // whose tag 23 is zero has no say on argument passing: an output with zero adopts the input's
  // choice, and an input with zero is ignored.
  if (i[tag_abi_vfp_args].int_value != o[tag_abi_vfp_args].int_value) {
    if (o[tag_abi_fp_number_model].int_value == 0) {
      o[tag_abi_vfp_args].int_value = i[tag_abi_vfp_args].int_value;
    } else if (i[tag_abi_fp_number_model].int_value != 0) {
      bool in_uses = i[tag_abi_vfp_args].int_value != 0;
      ofl_current_error_reporter()(ofl_msg("error: %B uses VFP register arguments, %B does not"), in_uses ? in : out,
                                   in_uses ? out : in);
      ok = false;
    }
  }
  // The loop starts at 4 because slot 0 is the marker and tags 1 to 3 name scopes in the EABI. It
  // goes on after a failure, so one pass reports all the conflicting tags of an input.
  for (int tag = 4; tag < object_attr_known_tags; ++tag) {
    if (o[tag].type == 0)
      o[tag].type = i[tag].type;
    if (!merge_one_tag(in, out, tag))
      ok = false;
  }
  if (!elf_attributes_compatible(in, out))
    ok = false;
  if (!merge_attribute_lists(in, out))
    ok = false;
  return ok;
}

uint32_t eabi_version(uint32_t flags) { return flags >> 24; }

bool merge_flags(ofl_descriptor* in, ofl_descriptor* out) {
  elf_file_data* idata = elf_data(in);
  elf_file_data* odata = elf_data(out);
  uint32_t in_flags = idata->header.flags;
  bool in_dynamic = (in->file_flags & file_dynamic) != 0;
  auto report = ofl_current_error_reporter();
  // BE8 code is already swapped to its final byte order, so it cannot be taken as link input.
  // Dynamic objects are exempt.
  if (eabi_version(in_flags) >= 4 && !in_dynamic && (in_flags & ef_be8)) {
    report(ofl_msg("error: %B is already in final BE8 format"), in);
    return false;
  }
  if (!odata->flags_initialised) {
    const arch_record* in_arch = ofl_arch_record_of(in);
    // An input of the default architecture with zero flags settles nothing, so the output stays
    // uninitialised and a later input can still provide its flags.
    if (in_arch != nullptr && in_arch->is_default && in_flags == 0)
      return true;
    odata->flags_initialised = true;
    odata->header.flags = in_flags;
    const arch_record* out_arch = ofl_arch_record_of(out);
    // The input's machine is adopted only while the output has the default of the same family; a
    // machine chosen explicitly stands.
    if (ofl_arch_family_of(in) == ofl_arch_family_of(out) && out_arch != nullptr && out_arch->is_default)
      return out->target->set_architecture(out, ofl_arch_family_of(in), ofl_arch_machine_of(in));
    return true;
  }
  if (!ofl_arm_machine_reconcile(in, out))
    return false;
  uint32_t out_flags = odata->header.flags;
  if (in_flags == out_flags)
    return true;

  if (!in_dynamic) {
    // An input that holds only data (apart from glue) may carry any flags.
    for (section_record* s = in->first_section; s != nullptr; s = s->next_section) {
      if (std::strcmp(s->section_name, ".glue_7") == 0 || std::strcmp(s->section_name, ".glue_7t") == 0)
        continue;
      constexpr uint32_t code_bits = sec_load | sec_code | sec_has_contents;
      if ((s->attributes & code_bits) != code_bits)
        return true;
      break;
    }
    if (in->first_section == nullptr)
      return true;
  }

  uint32_t in_version = eabi_version(in_flags), out_version = eabi_version(out_flags);
  // Versions 4 and 5 may be mixed in either order; any other difference is an error.
  if (in_version != out_version && !((in_version == 4 && out_version == 5) || (in_version == 5 && out_version == 4))) {
    report(ofl_msg("error: Source object %B has EABI version %d, but target %B has EABI version %d"), in, out,
           static_cast<int>(in_version), static_cast<int>(out_version));
    return false;
  }
  // For files with a non-zero EABI version the bits below are not compared.
  if (elf_backend_of(in) == &arm_backend_vxworks || elf_backend_of(out) == &arm_backend_vxworks || in_version != 0)
    return true;

  bool ok = true;
  // A set bit marks a disagreement between the two files, and the input's own bit then decides the
  // wording. With 0x400 against 0x600, differ is 0x200.
  uint32_t differ = in_flags ^ out_flags;
  if (differ & ef_apcs_26) {
    report(ofl_msg("error: %B is compiled for APCS-%d, whereas target %B uses APCS-%d"), in, out,
           (in_flags & ef_apcs_26) ? 26 : 32, (out_flags & ef_apcs_26) ? 26 : 32);
    ok = false;
  }
  if (differ & ef_apcs_float) {
    report((in_flags & ef_apcs_float)
               ? ofl_msg("error: %B passes floats in float registers, whereas %B passes them in integer registers")
               : ofl_msg("error: %B passes floats in integer registers, whereas %B passes them in float registers"),
           in, out);
    ok = false;
  }
  if (differ & ef_vfp_float) {
    report((in_flags & ef_vfp_float) ? ofl_msg("error: %B uses VFP instructions, whereas %B does not")
                                     : ofl_msg("error: %B uses FPA instructions, whereas %B does not"),
           in, out);
    ok = false;
  }
  if (differ & ef_maverick_float) {
    report((in_flags & ef_maverick_float) ? ofl_msg("error: %B uses Maverick instructions, whereas %B does not")
                                          : ofl_msg("error: %B does not use Maverick instructions, whereas %B does"),
           in, out);
    ok = false;
  }
  // A difference in soft_float is excused when the input has the VFP bit without apcs_float: input
  // 0x400 against output 0x600 passes here.
  if ((differ & ef_soft_float) && !((in_flags & ef_vfp_float) && !(in_flags & ef_apcs_float))) {
    report((in_flags & ef_soft_float) ? ofl_msg("error: %B uses software FP, whereas %B uses hardware FP")
                                      : ofl_msg("error: %B uses hardware FP, whereas %B uses software FP"),
           in, out);
    ok = false;
  }
  // Interworking only warns, so ok is left unchanged.
  if (differ & ef_interwork) {
    report((in_flags & ef_interwork) ? ofl_msg("Warning: %B supports interworking, whereas %B does not")
                                     : ofl_msg("Warning: %B does not support interworking, whereas %B does"),
           in, out);
  }
  return ok;
}

}  // namespace

// Returns the merged architecture, or -1 after reporting an error. The secondaries are -1 when
// there is none, and *out_secondary is both read and written.
int arm_cpu_arch_reconcile(ofl_descriptor* in, int out_arch, int* out_secondary, int in_arch, int in_secondary) {
  if (out_arch > 13 || in_arch > 13 || out_arch < 0 || in_arch < 0) {
    ofl_current_error_reporter()(ofl_msg("error: %B: Unknown CPU architecture"), in);
    return -1;
  }
  // A file marked for both v4T and v6-M, in either order, becomes the internal value 14, which has
  // its own row and column in the table.
  auto widen = [](int arch, int secondary) {
    if ((arch == arch_v6_m && secondary == arch_v4t) || (arch == arch_v4t && secondary == arch_v6_m))
      return arch_v4t_plus_v6_m;
    return arch;
  };
  out_arch = widen(out_arch, *out_secondary);
  in_arch = widen(in_arch, in_secondary);
  int high = out_arch > in_arch ? out_arch : in_arch;
  int low = out_arch > in_arch ? in_arch : out_arch;
  // Up to 7 the higher architecture covers the lower, so 3 (v5T) with 6 (v6) gives 6. The output's
  // secondary is left as it was.
  if (high <= 7)
    return high;
  // From 8 upwards the larger number is not always enough: 8 (v6T2) with 7 (v6KZ) gives 10 (v7),
  // and 9 (v6K) with 7 gives 7. A -1 can be reached too: architectures 0 and 1 have no match with
  // 11 or above.
  int result = arch_combination[high - 8][low];
  // Value 14 must not be stored in tag 6, so it is split again into v4T as the primary and v6-M as
  // the secondary.
  if (result == arch_v4t_plus_v6_m) {
    *out_secondary = arch_v6_m;
    return arch_v4t;
  }
  *out_secondary = -1;
  if (result == -1)
    ofl_current_error_reporter()(ofl_msg("error: %B: Conflicting CPU architectures %d/%d"), in, out_arch, in_arch);
  return result;
}

bool elf32_arm_inputs_reconcile(ofl_descriptor* in, ofl_descriptor* out) {
  if (!ofl_check_endian_agreement(in, out))
    return false;
  if (!is_arm_elf(in) || !is_arm_elf(out))
    return true;
  // Files that the linker made itself skip the attribute merge but still have their flags checked.
  // A failed attribute merge ends here, before the flags are touched.
  if (!(in->file_flags & file_linker_created) && !merge_attributes(in, out))
    return false;
  return merge_flags(in, out);
}
