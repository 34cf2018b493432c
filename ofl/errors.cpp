/*
 * Keeps the library's last error, turns error codes into translated text, prints diagnostics, and
 * lets a descriptor's state be set aside and later put back. Failures are recorded through
 * ofl_set_error and read back through ofl_last_error and ofl_error_text, which share the variables
 * at the top of the file. Diagnostics go through a replaceable reporter, whose default version
 * adds %A (section) and %B (descriptor) to the printf directives. The snapshot functions work as a
 * bracket: a successful save is followed by either a restore or a commit.
 */
#include "ofl/errors.h"

#include <libintl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ofl/arch.h"
#include "ofl/descriptor.h"
#include "ofl/sections.h"
#include "ofl/targets.h"
#include "utility/chunk_pool.h"
#include "utility/error_text.h"

const char library_version_banner[] = "(Qirn Tessaly) 2.20.51.20100218";

namespace {

// Indexed directly by fault code, so the order must match the enumeration. The entry for
// fault_reading_input is itself a format, taking the input name and the inner error text.
const char* const error_texts[] = {
    "No error",
    "System call error",
    "Invalid ofl target",
    "File in wrong format",
    "Archive object file in wrong format",
    "Invalid operation",
    "Memory exhausted",
    "No symbols",
    "Archive has no index; run ranlib to add one",
    "No more archived files",
    "Malformed archive",
    "File format not recognized",
    "File format is ambiguous",
    "Section has no contents",
    "Nonrepresentable section on output",
    "Symbol needs debug section which does not exist",
    "Bad value",
    "File truncated",
    "File too big",
    "Error reading %s: %s",
    "#<Invalid error code>",
};
// Catches a code added without its text, or the reverse, at compile time; it does not notice
// swapped entries.
static_assert(sizeof error_texts / sizeof error_texts[0] == fault_code_invalid + 1);

ofl_fault library_error = fault_none;
int host_error_at_failure = 0;
ofl_descriptor* error_input_descriptor = nullptr;
const char* error_input_name = nullptr;
ofl_fault error_input_code = fault_none;
// Owns the last composed "Error reading" message, which is freed when the next one replaces it.
char* composed_input_text = nullptr;
ofl_error_reporter error_reporter = _ofl_default_error_handler;
const char* reporter_program_name = nullptr;

// Longest format, before and after expansion, without its terminating null; the buffers are one
// byte larger.
constexpr size_t reporter_format_limit = 999;

}  // namespace

// Looks in the "ofl" message domain whatever domain the calling program has selected; without a
// translation the text itself comes back.
const char* ofl_msg(const char* text) { return dgettext("ofl", text); }

void ofl_set_error(ofl_fault code) {
  // errno is copied at once because later calls may overwrite it before the message is asked for.
  if (code == fault_host_call)
    host_error_at_failure = errno;
  library_error = code;
}

void ofl_set_error(ofl_fault code, ofl_descriptor* input, ofl_fault input_code) {
  if (code == fault_reading_input) {
    // The inner code must come before fault_reading_input, which keeps the recursion in
    // ofl_error_text to a single level.
    if (input_code >= fault_reading_input)
      OFL_INTERNAL_ERROR();
    error_input_descriptor = input;
    // Only the pointer is kept, so the name must stay valid until the message has been composed.
    error_input_name = input != nullptr ? input->file_name : nullptr;
    error_input_code = input_code;
  }
  ofl_set_error(code);
}

ofl_fault ofl_last_error() { return library_error; }

int ofl_last_host_error() { return host_error_at_failure; }

// The caller must not free the result. A composed input message stays valid only until the next
// one is composed.
const char* ofl_error_text(ofl_fault code) {
  // The saved number applies only while the last recorded error is a host call failure; otherwise
  // errno is read as it stands now.
  if (code == fault_host_call)
    return error_number_text(library_error == fault_host_call ? host_error_at_failure : errno);
  if (code == fault_reading_input) {
    const char* inner = ofl_error_text(error_input_code);
    const char* name = error_input_name != nullptr ? error_input_name : "";
    char* text = nullptr;
    // If the message cannot be allocated, the inner error text alone is returned and the earlier
    // composed message is kept.
    if (asprintf(&text, ofl_msg(error_texts[fault_reading_input]), name, inner) < 0)
      return inner;
    free(composed_input_text);
    composed_input_text = text;
    return text;
  }
  // Codes outside the table share its last entry, so the index below stays in range.
  if (code < fault_none || code > fault_code_invalid)
    code = fault_code_invalid;
  return ofl_msg(error_texts[code]);
}

void ofl_print_error(const char* text) {
  const char* error = ofl_error_text(ofl_last_error());
  if (text != nullptr && *text != '\0')
    fprintf(stderr, "%s: %s\n", text, error);
  else
    fprintf(stderr, "%s\n", error);
}

// Returns the previous reporter so that a caller can reinstate it. The pointer must not be null,
// since it is called without a check.
ofl_error_reporter ofl_install_error_reporter(ofl_error_reporter reporter) {
  ofl_error_reporter previous = error_reporter;
  error_reporter = reporter;
  return previous;
}

ofl_error_reporter ofl_current_error_reporter() { return error_reporter; }

void ofl_set_reporter_program_name(const char* name) { reporter_program_name = name; }

namespace {

// Returns null when there is no group to show: the section has no owner or target, the format is
// neither ELF nor COFF, or the ELF section is itself a group section.
const char* section_group_name(const section_record* section) {
  const ofl_descriptor* owner = section->owner_file;
  if (owner == nullptr || owner->target == nullptr)
    return nullptr;
  switch (owner->target->format_family) {
    case family_elf:
      return (section->attributes & sec_group) != 0 ? nullptr : elf_section_group_name(section);
    case family_coff:
      return coff_section_group_name(section);
    default:
      return nullptr;
  }
}

// Builds the text that stands for one %A or %B directive.
void expand_directive(char directive, va_list* arguments, char* out, size_t limit) {
  // The argument list comes in by pointer so that reading here also advances the caller's list. An
  // archive member prints as "archive(member)" and a grouped section as "section[group]", cut to
  // limit - 1 characters.
  if (directive == 'B') {
    const ofl_descriptor* descriptor = va_arg(*arguments, const ofl_descriptor*);
    if (descriptor == nullptr)
      OFL_INTERNAL_ERROR();
    if (descriptor->owning_archive != nullptr)
      snprintf(out, limit, "%s(%s)", descriptor->owning_archive->file_name, descriptor->file_name);
    else
      snprintf(out, limit, "%s", descriptor->file_name);
  } else {
    const section_record* section = va_arg(*arguments, const section_record*);
    if (section == nullptr)
      OFL_INTERNAL_ERROR();
    const char* group = section_group_name(section);
    if (group != nullptr)
      snprintf(out, limit, "%s[%s]", section->section_name, group);
    else
      snprintf(out, limit, "%s", section->section_name);
  }
}

}  // namespace

void _ofl_default_error_handler(const char* format, ...) {
  // Pushes out pending normal output first, so that the two streams appear in order when they
  // share a destination.
  fflush(stdout);
  if (reporter_program_name != nullptr)
    fprintf(stderr, "%s: ", reporter_program_name);
  else
    fprintf(stderr, "OFL: ");

  size_t length = strlen(format);
  if (length > reporter_format_limit)
    _exit(1);

  va_list arguments;
  va_start(arguments, format);
  char rebuilt[reporter_format_limit + 1];
  const char* text = format;
  // Expansion happens in a first pass that rewrites the format, and vfprintf handles the rest. The
  // arguments for %A and %B must therefore precede all others in the call, wherever the directives
  // stand in the format.
  if (strstr(format, "%A") != nullptr || strstr(format, "%B") != nullptr) {
    // Room left for the expansions; the format's own characters always fit.
    ptrdiff_t room = static_cast<ptrdiff_t>(reporter_format_limit - length);
    char* out = rebuilt;
    const char* copied_to = format;
    const char* scan = format;
    while ((scan = strchr(scan, '%')) != nullptr) {
      char directive = scan[1];
      if (directive == '\0')
        break;
      if (directive != 'A' && directive != 'B') {
        scan += 2;  // "%%" and every other directive stay as they are
        continue;
      }
      memcpy(out, copied_to, static_cast<size_t>(scan - copied_to));
      out += scan - copied_to;
      copied_to = scan + 2;
      scan += 2;
      // With no room left, "**" takes the place of the two-character directive, so the length does
      // not change. The argument is still consumed to keep the later ones aligned.
      if (room <= 0) {
        va_arg(arguments, const void*);
        memcpy(out, "**", 2);
        out += 2;
        continue;
      }
      char expansion[reporter_format_limit + 1];
      expand_directive(directive, &arguments, expansion, static_cast<size_t>(room));
      size_t expanded = strlen(expansion);
      // The directive's own two characters are given back. For "%B: bad %s" (10 characters) room
      // starts at 989; the name "a%b" makes it 989 + 2 - 3 = 988, and doubling its one percent
      // sign leaves 987.
      room += 2 - static_cast<ptrdiff_t>(expanded);
      size_t percents = 0;
      for (size_t i = 0; i < expanded; ++i) percents += expansion[i] == '%';
      // Every '%' of the expansion is doubled so that it prints as itself;
      // when that does not fit, the expansion is cut from its end.
      size_t budget = expanded + static_cast<size_t>(room);
      if (static_cast<ptrdiff_t>(percents) > room)
        room = 0;
      else
        room -= static_cast<ptrdiff_t>(percents);
      size_t written = 0;
      for (size_t i = 0; i < expanded; ++i) {
        size_t need = expansion[i] == '%' ? 2 : 1;
        // A doubled percent sign is written whole or not at all, since a lone one would start a
        // directive in vfprintf.
        if (written + need > budget)
          break;
        out[written++] = expansion[i];
        if (need == 2)
          out[written++] = '%';
      }
      out += written;
    }
    // Copies what follows the last expanded directive, along with the terminating null.
    strcpy(out, copied_to);
    text = rebuilt;
  }
  // Continues with the arguments that the expansion pass has not consumed.
  vfprintf(stderr, text, arguments);
  va_end(arguments);
  fputc('\n', stderr);
}

// Returns after reporting, unlike ofl_internal_abort, so the caller carries on.
void ofl_report_assertion(const char* file, int line) {
  error_reporter(ofl_msg("OFL %s assertion fail %s:%d"), library_version_banner, file, line);
}

void ofl_internal_abort(const char* file, int line, const char* function) {
  if (function != nullptr)
    error_reporter(ofl_msg("OFL %s internal error, aborting at %s line %d in %s\n"), library_version_banner, file, line,
                   function);
  else
    error_reporter(ofl_msg("OFL %s internal error, aborting at %s line %d\n"), library_version_banner, file, line);
  error_reporter(ofl_msg("Please report this bug.\n"));
  // _exit skips atexit handlers and the flushing of stdio buffers.
  _exit(1);
}

// Moves the descriptor's state into the snapshot and leaves it blank for a new attempt. The new
// table is built first, so a failure returns with the descriptor unchanged. pool_mark is not
// written here although restore reads it, so it must hold null or a valid mark by then.
bool ofl_state_save(ofl_descriptor* descriptor, descriptor_snapshot* snapshot) {
  string_hash_table fresh;
  if (!string_hash_init(&fresh, section_table_make_entry, sizeof(section_table_entry)))
    return false;
  snapshot->private_data = descriptor->private_data;
  snapshot->file_flags = descriptor->file_flags;
  snapshot->arch = descriptor->arch;
  snapshot->first_section = descriptor->first_section;
  snapshot->last_section = descriptor->last_section;
  snapshot->num_sections = descriptor->num_sections;
  snapshot->section_table = descriptor->section_table;
  descriptor->section_table = fresh;
  // Of the flags, only file_in_memory survives the reset.
  descriptor->file_flags &= file_in_memory;
  descriptor->private_data = nullptr;
  descriptor->arch = &unknown_arch_record;
  descriptor->first_section = nullptr;
  descriptor->last_section = nullptr;
  descriptor->num_sections = 0;
  return true;
}

void ofl_state_restore(ofl_descriptor* descriptor, descriptor_snapshot* snapshot) {
  // Drops the table made since the save before the saved one overwrites it.
  string_hash_release(&descriptor->section_table);
  descriptor->section_table = snapshot->section_table;
  descriptor->private_data = snapshot->private_data;
  descriptor->file_flags = snapshot->file_flags;
  descriptor->arch = snapshot->arch;
  descriptor->first_section = snapshot->first_section;
  descriptor->last_section = snapshot->last_section;
  descriptor->num_sections = snapshot->num_sections;
  if (snapshot->pool_mark != nullptr) {
    ofl_pool_release(descriptor, snapshot->pool_mark);
    // Cleared so that the same mark is not released twice.
    snapshot->pool_mark = nullptr;
  }
}

// Keeps the descriptor's new state and releases the old section table, so the snapshot must not be
// restored afterwards.
void ofl_state_commit(ofl_descriptor*, descriptor_snapshot* snapshot) { string_hash_release(&snapshot->section_table); }
