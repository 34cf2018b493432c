// The ARM back end's part in writing and copying ELF files: the processor
// flags set, copied and printed, the unwind-table program header added to a
// segment map, and the hooks that begin and end the writing of an output.
#include <cstring>

#include "ofl/elf/arm/arm.h"
#include "ofl/elf/arm/armlink.h"
#include "ofl/elf/vxworks.h"
#include "ofl/elf/write.h"
#include "ofl/errors.h"

namespace {

// Decides what ends up in the ARM flags word, segment map and export glue of an output file. The
// flag functions share the header's flags field and its initialised mark: assigning sets both,
// copying merges an input's flags into the output's, describing decodes them to text. The version
// in the top byte decides how the low bits are read, so it is tested before they are judged. The
// prepare hook writes glue for exported symbols, and the segment functions put entries at the head
// of the map unless one of the same type is there.
constexpr uint32_t ef_interwork = 0x4, ef_apcs_26 = 0x8, ef_apcs_float = 0x10, ef_pic = 0x20, ef_new_abi = 0x80,
                   ef_old_abi = 0x100, ef_soft_float = 0x200, ef_vfp_float = 0x400, ef_maverick_float = 0x800,
                   ef_le8 = 0x400000, ef_be8 = 0x800000;
constexpr uint32_t pt_arm_exidx = 0x70000001;

bool is_arm_elf(const ofl_descriptor* descriptor) {
  return elf_is_elf_descriptor(descriptor) && descriptor->private_data != nullptr &&
         elf_data(const_cast<ofl_descriptor*>(descriptor))->object_id == elf_object_id_arm;
}

uint32_t eabi_version(uint32_t flags) { return flags >> 24; }

}  // namespace

bool elf32_arm_eflags_assign(ofl_descriptor* descriptor, uint32_t flags) {
  elf_file_data* data = elf_data(descriptor);
  // The first call, or a repeat with equal flags, falls through and stores them. A later different
  // request changes at most the interworking bit; other differences are dropped and the call still
  // succeeds.
  if (data->flags_initialised && data->header.flags != flags) {
    // The version tested is that of the request, not of the stored flags. A request with one is
    // ignored without a message.
    if (eabi_version(flags) != 0)
      return true;
    if (flags & ef_interwork) {
      ofl_current_error_reporter()(
          ofl_msg(
              "Warning: Not setting interworking flag of %B since it has already been specified as non-interworking"),
          descriptor);
    } else {
      ofl_current_error_reporter()(ofl_msg("Warning: Clearing the interworking flag of %B due to outside request"),
                                   descriptor);
      data->header.flags &= ~ef_interwork;
    }
    return true;
  }
  data->header.flags = flags;
  data->flags_initialised = true;
  return true;
}

bool elf32_arm_eflags_copy(ofl_descriptor* in, ofl_descriptor* out) {
  if (!is_arm_elf(in) || !is_arm_elf(out))
    return true;
  elf_file_data* idata = elf_data(in);
  elf_file_data* odata = elf_data(out);
  uint32_t in_flags = idata->header.flags;
  uint32_t out_flags = odata->header.flags;
  // Merging is for outputs already marked as initialised with version 0; otherwise the input's
  // flags replace the output's whole.
  if (odata->flags_initialised && eabi_version(out_flags) == 0 && in_flags != out_flags) {
    // A different calling standard cannot be merged. The refusal comes before anything in the
    // output has changed.
    if ((in_flags ^ out_flags) & (ef_apcs_26 | ef_apcs_float))
      return false;
    // Interworking and position independence survive when both sides have them. For input 0x24 and
    // output 0x04 the difference is 0x20, so the output gets 0x04. The warning is for an output
    // that had interworking; an input's bit is dropped silently.
    if ((in_flags ^ out_flags) & ef_interwork) {
      if (out_flags & ef_interwork)
        ofl_current_error_reporter()(
            ofl_msg(
                "Warning: Clearing the interworking flag of %B because non-interworking code in %B has been linked with it"),
            out, in);
      in_flags &= ~ef_interwork;
    }
    if ((in_flags ^ out_flags) & ef_pic)
      in_flags &= ~ef_pic;
  }
  odata->header.flags = in_flags;
  odata->flags_initialised = true;
  odata->header.ident[7] = idata->header.ident[7];
  _ofl_elf_copy_obj_attributes(in, out);
  return true;
}

bool elf32_arm_eflags_describe(ofl_descriptor* descriptor, FILE* f) {
  OFL_ASSERT(descriptor != nullptr && f != nullptr);
  if (descriptor == nullptr || f == nullptr)
    return true;
  if (!elf_show_private_data(descriptor, f))
    return false;
  uint32_t flags = elf_data(descriptor)->header.flags;
  fprintf(f, ofl_msg("private flags = %lx:"), static_cast<unsigned long>(flags));
  switch (eabi_version(flags)) {
    case 0:
      if (flags & ef_interwork)
        fputs(ofl_msg(" [interworking enabled]"), f);
      fputs((flags & ef_apcs_26) ? ofl_msg(" [APCS-26]") : ofl_msg(" [APCS-32]"), f);
      if (flags & ef_vfp_float)
        fputs(ofl_msg(" [VFP float format]"), f);
      else if (flags & ef_maverick_float)
        fputs(ofl_msg(" [Maverick float format]"), f);
      else
        fputs(ofl_msg(" [FPA float format]"), f);
      if (flags & ef_apcs_float)
        fputs(ofl_msg(" [floats passed in float registers]"), f);
      if (flags & ef_pic)
        fputs(ofl_msg(" [position independent]"), f);
      if (flags & ef_new_abi)
        fputs(ofl_msg(" [new ABI]"), f);
      if (flags & ef_old_abi)
        fputs(ofl_msg(" [old ABI]"), f);
      if (flags & ef_soft_float)
        fputs(ofl_msg(" [software FP]"), f);
      // Bits already explained are removed so that what is left after the switch can be reported
      // as unrecognised.
      flags &= ~(ef_interwork | ef_apcs_26 | ef_apcs_float | ef_pic | ef_new_abi | ef_old_abi | ef_soft_float |
                 ef_vfp_float | ef_maverick_float);
      break;
    case 1:
      fputs(ofl_msg(" [Version1 EABI]"), f);
      // Versions 1 and 2 give the same bits another meaning: 0x4, interworking in version 0, tells
      // here whether the symbol table is sorted.
      fputs((flags & ef_interwork) ? ofl_msg(" [sorted symbol table]") : ofl_msg(" [unsorted symbol table]"), f);
      flags &= ~ef_interwork;
      break;
    case 2:
      fputs(ofl_msg(" [Version2 EABI]"), f);
      fputs((flags & ef_interwork) ? ofl_msg(" [sorted symbol table]") : ofl_msg(" [unsorted symbol table]"), f);
      if (flags & ef_apcs_26)
        fputs(ofl_msg(" [dynamic symbols use segment index]"), f);
      if (flags & ef_apcs_float)
        fputs(ofl_msg(" [mapping symbols precede others]"), f);
      flags &= ~(ef_interwork | ef_apcs_26 | ef_apcs_float);
      break;
    case 3:
      fputs(ofl_msg(" [Version3 EABI]"), f);
      break;
    case 4:
    case 5:
      fputs(eabi_version(flags) == 4 ? ofl_msg(" [Version4 EABI]") : ofl_msg(" [Version5 EABI]"), f);
      if (flags & ef_be8)
        fputs(ofl_msg(" [BE8]"), f);
      if (flags & ef_le8)
        fputs(ofl_msg(" [LE8]"), f);
      flags &= ~(ef_le8 | ef_be8);
      break;
    default:
      fputs(ofl_msg(" <EABI version unrecognised>"), f);
      break;
  }
  // The version byte is dropped, and the two lowest bits are read alike for all versions. For
  // 0x05800002 the switch prints Version5 and BE8 and clears 0x800000, leaving 0x2, so the entry
  // point is printed and nothing is unrecognised.
  flags &= 0x00ffffff;
  if (flags & 0x1)
    fputs(ofl_msg(" [relocatable executable]"), f);
  if (flags & 0x2)
    fputs(ofl_msg(" [has entry point]"), f);
  if (flags & 0xfffffc)
    fputs(ofl_msg("<Unrecognised flag bits set>"), f);
  fputc('\n', f);
  return true;
}

namespace {

// A symbol whose exported value the dynamic sizing moved to ARM-to-Thumb
// glue keeps its real Thumb location in its export-glue link: the glue entry
// is written now, aimed at that location.
bool export_glue_write(link_symbol* entry, void* data) {
  auto* link = static_cast<link_context*>(data);
  elf_link_symbol* real = reinterpret_cast<arm_link_symbol*>(entry)->export_glue;
  if (real == nullptr)
    return true;
  // u.def is meaningful for a defined or weakly defined symbol alone, so the state is tested
  // first.
  section_record* s = real->root.state == ls_defined || real->root.state == ls_def_weak ? real->root.u.def.section
                                                                                        : nullptr;
  section_record* out = s != nullptr ? s->output_target : nullptr;
  OFL_ASSERT(out != nullptr);
  if (out == nullptr)
    return true;
  // A section that is its own output has no placement inside another, so its output_place is not
  // added.
  uint32_t target = out->run_address + (out == s ? 0 : s->output_place) + real->root.u.def.value;
  uint32_t address = 0;
  // Called for the glue it writes; the address it hands back is not used here.
  bool written =
      arm_a2t_glue_address(link, entry->header.key, s->owner_file, link->output, s, target, &address, nullptr);
  OFL_ASSERT(written);
  return true;
}

}  // namespace

// Only a link without BLX exports glue; an output written outside a link has
// nothing to prepare.
void elf32_arm_output_prepare(ofl_descriptor*, link_context* link) {
  arm_link_table* table = link != nullptr ? arm_link_table_of(link) : nullptr;
  if (table == nullptr || table->use_blx)
    return;
  link_table_walk(link->table, export_glue_write, link);
}

void elf32_arm_symbian_output_prepare(ofl_descriptor* descriptor, link_context* link) {
  descriptor->file_flags &= ~file_demand_paged;
  elf32_arm_output_prepare(descriptor, link);
}

void elf32_arm_output_conclude(ofl_descriptor* descriptor, bool) {
  ofl_arm_arch_note_refresh(descriptor, ".note.gnu.arm.ident");
}

void elf32_arm_vxworks_output_conclude(ofl_descriptor* descriptor, bool linker) {
  elf32_arm_output_conclude(descriptor, linker);
  elf_vxworks_final_write_fixup(descriptor);
}

bool elf32_arm_segment_add_unwind(ofl_descriptor* descriptor, link_context*) {
  section_record* exidx = ofl_section_by_name(descriptor, ".ARM.exidx");
  // An absent table, or one that is not loaded, needs no program header; that is a success.
  if (exidx == nullptr || !(exidx->attributes & sec_load))
    return true;
  elf_file_data* data = elf_data(descriptor);
  // An existing entry is kept, so calling this again adds no second one.
  for (elf_segment_map* m = data->segment_map; m != nullptr; m = m->next)
    if (m->type == pt_arm_exidx)
      return true;
  auto* m = static_cast<elf_segment_map*>(ofl_pool_alloc_zeroed(descriptor, sizeof(elf_segment_map)));
  if (m == nullptr)
    return false;
  m->type = pt_arm_exidx;
  m->count = 1;
  m->sections[0] = exidx;
  // The new entry goes to the head. Nothing is linked in until it is filled, so an allocation
  // failure leaves the map as it was.
  m->next = data->segment_map;
  data->segment_map = m;
  return true;
}

bool elf32_arm_symbian_segment_add_dynamic(ofl_descriptor* descriptor, link_context* link) {
  section_record* dynamic = ofl_section_by_name(descriptor, ".dynamic");
  elf_file_data* data = elf_data(descriptor);
  if (dynamic != nullptr) {
    bool present = false;
    for (elf_segment_map* m = data->segment_map; m != nullptr; m = m->next)
      if (m->type == elf::pt_dynamic)
        present = true;
    if (!present) {
      elf_segment_map* m = elf_segment_map_for_dynamic(descriptor, dynamic);
      if (m == nullptr)
        return false;
      m->next = data->segment_map;
      data->segment_map = m;
    }
  }
  // This runs last, and also without a .dynamic section; a new unwind entry therefore stands
  // before a new dynamic one.
  return elf32_arm_segment_add_unwind(descriptor, link);
}
