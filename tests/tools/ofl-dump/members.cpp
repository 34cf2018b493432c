// --members: offset size name, one line per archive member (offset: where
// the member's data starts in the archive file; size: its data size). And
// the walk that shows an object listing of an archive member by member.
#include "dump.h"

namespace ofl_dump {

namespace {

// Calls visit for every member in order; false when the walk stopped on
// anything but the archive's end.
template <class Visit>
bool walk_members(ofl_descriptor* archive, Visit visit) {
  ofl_descriptor* member = nullptr;
  while ((member = ofl_next_archive_member(archive, member)) != nullptr)
    if (!visit(member))
      return false;
  return ofl_last_error() == fault_members_exhausted;
}

}  // namespace

bool list_members(ofl_descriptor* archive, std::string& out) {
  return walk_members(archive, [&](ofl_descriptor* member) {
    append_hex(out, static_cast<uint32_t>(member->member_origin));
    out += ' ';
    append_hex(out, member->member_header->data_size);
    out += ' ';
    out += member->file_name;
    out += '\n';
    return true;
  });
}

bool list_each_member(ofl_descriptor* archive, listing_fn list, std::string& out) {
  return walk_members(archive, [&](ofl_descriptor* member) {
    out += "member: ";
    out += member->file_name;
    out += '\n';
    // A member that is no object (a text file, say) shows only its line.
    if (!ofl_identify_format(member, kind_object))
      return true;
    return list(member, out);
  });
}

}  // namespace ofl_dump
