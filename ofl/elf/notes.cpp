// ELF notes: the scanner that checks every note of a note section or note
// segment, the build identifier of objects, and the notes of core files,
// which become pseudo-sections named after their contents (".reg", ".reg2",
// ".auxv", ...) with the process's signal, ids and command line.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "ofl/elf/elf.h"
#include "ofl/errors.h"
#include "ofl/support.h"

// Walks a buffer of ELF notes and hands each one to a handler chosen by the descriptor's kind, and
// for core files by the owner name. Object files keep just the build identifier. Core notes become
// sections that hold a size and a file position, not the bytes, while signal, pid, lwpid and
// command go into the shared core data. Register sections are numbered from those fields, so the
// note that carries the ids must come before the register notes it describes. The variable here
// plays that part for QNX: a status note sets it, and later register notes read it.
long elf_qnx_current_thread = 0;

namespace {

// Rounds up to the next multiple of 4 and keeps exact multiples: 13 gives 16, 16 stays 16. The
// 64-bit type lets the scanner add 32-bit sizes without wrapping.
uint64_t round4(uint64_t value) { return (value + 3) & ~uint64_t{3}; }

// The common way a note becomes a section. Size and file position describe where the bytes lie in
// the core, so the section does not depend on the scan buffer. align_log2 is a power of two: 2
// means 4-byte alignment.
section_record* make_pseudo_section(ofl_descriptor* descriptor, const char* name, uint32_t size, int64_t filepos,
                                    uint32_t align_log2) {
  // Callers often format the name in a local array, so it needs a copy that outlives them.
  char* copy = ofl_pool_copy_text(descriptor, name, std::strlen(name));
  if (copy == nullptr)
    return nullptr;
  section_record* s = ofl_section_new_unique(descriptor, copy);
  if (s == nullptr)
    return nullptr;
  ofl_section_flags_set(descriptor, s, sec_has_contents);
  s->byte_size = size;
  s->data_offset = filepos;
  s->align_log2 = align_log2;
  return s;
}

// Compares a prefix, so an owner with a suffix such as "NetBSD-CORE@12" still matches. To demand
// the whole name, a caller counts the terminating zero in compared.
bool owner_is(const elf_internal_note& note, const char* owner, uint32_t compared) {
  return note.namesz >= compared && std::memcmp(note.name, owner, compared) == 0;
}

// Reads a note word in the target's data byte order, whereas header_word uses the header byte
// order. Neither checks descsz, so the caller must know that at + 4 bytes are present.
uint32_t data_word(ofl_descriptor* descriptor, const elf_internal_note& note, uint32_t at) {
  return descriptor->target->data_read_u32(note.desc + at);
}

uint32_t header_word(ofl_descriptor* descriptor, const elf_internal_note& note, uint32_t at) {
  return descriptor->target->header_read_u32(note.desc + at);
}

bool thread_section(ofl_descriptor* descriptor, const char* name, const elf_internal_note& note) {
  return elf_core_make_thread_section(descriptor, name, note.descsz, note.descpos);
}

bool netbsd_note(ofl_descriptor* descriptor, const elf_internal_note& note) {
  elf_core_data& core = elf_data(descriptor)->core;
  // The thread id follows an '@' in the owner name: "NetBSD-CORE@17" sets lwpid to 17, which then
  // numbers the register sections. The loop stops at namesz, since the name need not end in a zero
  // byte.
  const char* at = static_cast<const char*>(std::memchr(note.name, '@', note.namesz));
  if (at != nullptr) {
    long lwp = 0;
    for (const char* p = at + 1; p < note.name + note.namesz && *p >= '0' && *p <= '9'; ++p)
      lwp = (lwp * 10 + (*p - '0')) & 0x7fffffff;
    core.lwpid = static_cast<int32_t>(lwp);
  }
  if (note.type == 1) {
    // The furthest field read below is the command, 31 bytes from offset 124, and 124 + 31 = 155.
    if (note.descsz < 155)
      return true;  // too short to hold the process fields
    core.signal = static_cast<int32_t>(header_word(descriptor, note, 8));
    core.pid = static_cast<int32_t>(header_word(descriptor, note, 80));
    core.command = elf_core_copy_note_string(descriptor, note.desc + 124, 31);
    return make_pseudo_section(descriptor, ".note.netbsdcore.procinfo", note.descsz, note.descpos, 2) != nullptr;
  }
  if (note.type < 32)
    return true;
  uint32_t family = elf_backend_of(descriptor)->be_arch;
  // Families 6 and 34 use note type 32 for ".reg" and 34 for ".reg2"; the others use 33 and 35.
  uint32_t reg = family == 6 || family == 34 ? 32 : 33;
  if (note.type == reg)
    return thread_section(descriptor, ".reg", note);
  if (note.type == reg + 2)
    return thread_section(descriptor, ".reg2", note);
  return true;
}

bool openbsd_note(ofl_descriptor* descriptor, const elf_internal_note& note) {
  elf_core_data& core = elf_data(descriptor)->core;
  // The alignment follows the word size: 32 / 32 + 1 = 2 gives 4 bytes, 64 / 32 + 1 = 3 gives 8
  // bytes.
  uint32_t auxv_align = elf_sizes_of(descriptor)->arch_size / 32 + 1;
  switch (note.type) {
    case 10:
      // The command field ends at 72 + 31 = 103. A shorter note is skipped without failing the
      // scan.
      if (note.descsz < 103)
        return true;
      core.signal = static_cast<int32_t>(header_word(descriptor, note, 8));
      core.pid = static_cast<int32_t>(header_word(descriptor, note, 32));
      core.command = elf_core_copy_note_string(descriptor, note.desc + 72, 31);
      return true;
    case 11:
      return make_pseudo_section(descriptor, ".auxv", note.descsz, note.descpos, auxv_align) != nullptr;
    case 20:
      return thread_section(descriptor, ".reg", note);
    case 21:
      return thread_section(descriptor, ".reg2", note);
    case 22:
      return thread_section(descriptor, ".reg-xfp", note);
    case 23:
      return make_pseudo_section(descriptor, ".wcookie", note.descsz, note.descpos, auxv_align) != nullptr;
    default:
      return true;
  }
}

bool qnx_note(ofl_descriptor* descriptor, const elf_internal_note& note) {
  elf_core_data& core = elf_data(descriptor)->core;
  switch (note.type) {
    case 7:
      return thread_section(descriptor, ".qnx_core_info", note);
    case 8: {
      // Four fields are read from the first 16 bytes, the last being the two-byte signal at offset
      // 14.
      if (note.descsz < 16)
        return true;
      core.pid = static_cast<int32_t>(data_word(descriptor, note, 0));
      // Set for each status note, because the register notes that follow (types 9 and 10) carry no
      // thread number that is read here.
      elf_qnx_current_thread = static_cast<long>(data_word(descriptor, note, 4));
      uint32_t flags = data_word(descriptor, note, 8);
      int32_t signal = descriptor->target->data_read_s16(note.desc + 14);
      // A thread with a positive signal becomes the one the core is about. The 0x80 flag below
      // does the same without touching the signal, and the last thread that qualifies wins.
      if (signal > 0) {
        core.signal = signal;
        core.lwpid = static_cast<int32_t>(elf_qnx_current_thread);
      }
      if (flags & 0x80)
        core.lwpid = static_cast<int32_t>(elf_qnx_current_thread);
      char name[64];
      std::snprintf(name, sizeof name, ".qnx_core_status/%ld", elf_qnx_current_thread);
      section_record* s = make_pseudo_section(descriptor, name, note.descsz, note.descpos, 2);
      // The plain name goes to the first status note, as an existing alias is kept.
      return s != nullptr && elf_core_make_alias_section(descriptor, ".qnx_core_status", s);
    }
    case 9:
      return elf_qnx_thread_section(descriptor, ".reg", note);
    case 10:
      return elf_qnx_thread_section(descriptor, ".reg2", note);
    default:
      return true;
  }
}

bool spu_note(ofl_descriptor* descriptor, const elf_internal_note& note) {
  char name[256];
  // The whole owner name, "SPU/" included, becomes the section name. It may lack a terminator,
  // hence the bounded length, and it is cut to 255 bytes to leave room for the zero.
  size_t length = strnlen(note.name, note.namesz);
  if (length >= sizeof name)
    length = sizeof name - 1;
  std::memcpy(name, note.name, length);
  name[length] = 0;
  return make_pseudo_section(descriptor, name, note.descsz, note.descpos, 1) != nullptr;
}

// The first word of the contents selects the layout of the rest. The caller has already required
// at least 728 bytes, so the fixed offsets below need no checks of their own.
bool win32_note(ofl_descriptor* descriptor, const elf_internal_note& note) {
  elf_core_data& core = elf_data(descriptor)->core;
  char name[64];
  switch (data_word(descriptor, note, 0)) {
    case 1:
      core.pid = static_cast<int32_t>(data_word(descriptor, note, 8));
      core.signal = static_cast<int32_t>(data_word(descriptor, note, 12));
      return true;
    case 2: {
      uint32_t thread = data_word(descriptor, note, 8);
      std::snprintf(name, sizeof name, ".reg/%ld", static_cast<long>(thread));
      // The section covers the 716 bytes after the three leading words: 12 + 716 = 728, which is
      // the minimum size the caller enforces.
      section_record* s = make_pseudo_section(descriptor, name, 716, note.descpos + 12, 2);
      if (s == nullptr)
        return false;
      return thread == 0 || elf_core_make_alias_section(descriptor, ".reg", s);
    }
    case 3:
      std::snprintf(name, sizeof name, ".module/%08lx", static_cast<unsigned long>(data_word(descriptor, note, 4)));
      return make_pseudo_section(descriptor, name, note.descsz, note.descpos, 2) != nullptr;
    default:
      return true;
  }
}

bool linux_register_note(ofl_descriptor* descriptor, const elf_internal_note& note) {
  static const struct {
    uint32_t type;
    const char* name;
  } kinds[] = {{256, ".reg-ppc-vmx"},        {258, ".reg-ppc-vsx"},    {514, ".reg-xstate"},
               {768, ".reg-s390-high-gprs"}, {769, ".reg-s390-timer"}, {770, ".reg-s390-todcmp"},
               {771, ".reg-s390-todpreg"},   {772, ".reg-s390-ctrs"},  {773, ".reg-s390-prefix"},
               {0x46e62b7f, ".reg-xfp"}};
  // A type that is not in the table is passed over as a success, so an unfamiliar register set
  // does not stop the scan.
  for (const auto& kind : kinds)
    if (kind.type == note.type)
      return thread_section(descriptor, kind.name, note);
  return true;
}

bool generic_core_note(ofl_descriptor* descriptor, elf_internal_note& note) {
  const elf_backend_record* be = elf_backend_of(descriptor);
  switch (note.type) {
    case 1:
      // The layout of this note depends on the processor, so the back end reads it. Without a
      // reader the note is ignored and the scan goes on.
      return be->be_read_prstatus == nullptr || be->be_read_prstatus(descriptor, &note);
    case 2:
      return thread_section(descriptor, ".reg2", note);
    case 3:
    case 13:
      return be->be_read_psinfo == nullptr || be->be_read_psinfo(descriptor, &note);
    case 6:
      return make_pseudo_section(descriptor, ".auxv", note.descsz, note.descpos,
                                 elf_sizes_of(descriptor)->arch_size / 32 + 1) != nullptr;
    case 18:
      if (note.descsz > 727 && owner_is(note, "win32", 5))
        return win32_note(descriptor, note);
      return true;
    default:
      // Six compared bytes take in the zero after "LINUX", so the owner must be exactly that name.
      if (note.namesz == 6 && owner_is(note, "LINUX", 6))
        return linux_register_note(descriptor, note);
      return true;
  }
}

// Owners with their own numbering are tried first, because the same type number means different
// things to them: 10 is process information for OpenBSD but registers for QNX.
bool core_note(ofl_descriptor* descriptor, elf_internal_note& note) {
  if (owner_is(note, "NetBSD-CORE", 11))
    return netbsd_note(descriptor, note);
  if (owner_is(note, "OpenBSD", 7))
    return openbsd_note(descriptor, note);
  if (owner_is(note, "QNX", 3))
    return qnx_note(descriptor, note);
  if (owner_is(note, "SPU/", 4))
    return spu_note(descriptor, note);
  return generic_core_note(descriptor, note);
}

bool object_note(ofl_descriptor* descriptor, const elf_internal_note& note) {
  // The name size of 4 counts the zero after "GNU". Other notes in an object are accepted and
  // ignored.
  if (note.namesz != 4 || std::memcmp(note.name, "GNU", 4) != 0 || note.type != 3)
    return true;
  elf_file_data* data = elf_data(descriptor);
  // The identifier is copied because the scan buffer belongs to the caller. If several such notes
  // occur, the last one is kept.
  auto* copy = static_cast<uint8_t*>(ofl_pool_alloc(descriptor, note.descsz));
  if (copy == nullptr)
    return false;
  if (note.descsz != 0)
    std::memcpy(copy, note.desc, note.descsz);
  data->build_id = copy;
  data->build_id_size = note.descsz;
  return true;
}

}  // namespace

bool elf_scan_notes(ofl_descriptor* descriptor, const uint8_t* buffer, uint64_t size, int64_t file_offset) {
  if (size == 0)
    return true;
  // A header must fit at pos before each pass: this test covers the first, and the one at the
  // loop's end covers the rest. That is why size - name_at below cannot go negative.
  if (size < elf::note_header_size)
    return false;
  uint64_t pos = 0;
  for (;;) {
    elf_internal_note note;
    note.namesz = descriptor->target->header_read_u32(buffer + pos);
    note.descsz = descriptor->target->header_read_u32(buffer + pos + 4);
    note.type = descriptor->target->header_read_u32(buffer + pos + 8);
    // All sizes in 64 bits: a size near 2^32 must not wrap round.
    uint64_t name_at = pos + elf::note_header_size;
    if (note.namesz > size - name_at)
      return false;
    // The contents start on a 4-byte boundary after the name. With pos 0, a 5-byte name runs from
    // 12 to 17, so the contents begin at 20.
    uint64_t desc_at = round4(name_at + note.namesz);
    if (note.descsz != 0 && (desc_at > size || note.descsz > size - desc_at))
      return false;
    note.name = reinterpret_cast<const char*>(buffer + name_at);
    // With empty contents, the padding after a name at the very end may put desc_at beyond the
    // buffer; the pointer is then held at the buffer's end.
    note.desc = buffer + (desc_at < size ? desc_at : size);
    note.descpos = file_offset + static_cast<int64_t>(desc_at);

    bool ok;
    if (descriptor->kind == kind_object)
      ok = object_note(descriptor, note);
    else if (descriptor->kind == kind_core)
      ok = core_note(descriptor, note);
    else
      return true;
    if (!ok)
      return false;

    // Padding after the last note may be absent, so a next position at or past the end is a normal
    // finish. A remainder too small for a header is an error.
    uint64_t next = round4(desc_at + note.descsz);
    if (next >= size)
      return true;
    if (size - next < elf::note_header_size)
      return false;
    pos = next;
  }
}

// Stops at the first zero or at maximum, whichever comes first, so a field filled to its end needs
// no terminator. The caller must ensure that maximum bytes are readable.
char* elf_core_copy_note_string(ofl_descriptor* descriptor, const uint8_t* bytes, size_t maximum) {
  const auto* text = reinterpret_cast<const char*>(bytes);
  return ofl_pool_copy_text(descriptor, text, strnlen(text, maximum));
}

// Gives the same file bytes a second, plain name. The first caller wins: after ".reg/131172" and
// ".reg/196708", ".reg" still describes the former.
bool elf_core_make_alias_section(ofl_descriptor* descriptor, const char* name, section_record* from) {
  if (ofl_section_by_name(descriptor, name) != nullptr)
    return true;
  section_record* alias = make_pseudo_section(descriptor, name, from->byte_size, from->data_offset, from->align_log2);
  if (alias == nullptr)
    return false;
  ofl_section_flags_set(descriptor, alias, from->attributes);
  return true;
}

bool elf_core_make_thread_section(ofl_descriptor* descriptor, const char* name, uint32_t size, int64_t filepos) {
  const elf_core_data& core = elf_data(descriptor)->core;
  // The thread's number: thread id x 65536 + process id, as a 32-bit value.
  uint32_t n = static_cast<uint32_t>(core.lwpid) * 65536u + static_cast<uint32_t>(core.pid);
  char full[96];
  std::snprintf(full, sizeof full, "%s/%d", name, static_cast<int>(static_cast<int32_t>(n)));
  section_record* s = make_pseudo_section(descriptor, full, size, filepos, 2);
  return s != nullptr && elf_core_make_alias_section(descriptor, name, s);
}

// A QNX register note of the current thread, aliased under the plain name
// when that thread is the one the core is about.
bool elf_qnx_thread_section(ofl_descriptor* descriptor, const char* base, const elf_internal_note& note) {
  char name[64];
  std::snprintf(name, sizeof name, "%s/%ld", base, elf_qnx_current_thread);
  section_record* s = make_pseudo_section(descriptor, name, note.descsz, note.descpos, 2);
  if (s == nullptr)
    return false;
  // Both values come from status notes, so a register note that precedes its own status note would
  // be filed under the previous thread.
  if (elf_qnx_current_thread == elf_data(descriptor)->core.lwpid)
    return elf_core_make_alias_section(descriptor, base, s);
  return true;
}

bool elf_core_note_register_section(ofl_descriptor* descriptor, const char* name, elf_internal_note* note) {
  return elf_core_make_thread_section(descriptor, name, note->descsz, note->descpos);
}
