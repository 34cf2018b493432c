// Format recognition: the recognisers of the target vectors are tried in
// list order, each from the start of the file, and their answers sorted into
// full matches and second choices.
//
// Every probe runs inside a descriptor snapshot, and the whole recognition
// inside another: a probe that declines leaves no sections, private data or
// pool blocks behind, and a recognition that fails leaves the descriptor as
// it found it, whatever the recognisers did.
#include "ofl/identify.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ofl/arch.h"
#include "ofl/errors.h"
#include "ofl/io.h"
#include "ofl/support.h"
#include "ofl/targets.h"

namespace {

// Finds out which target vector understands an open file by running the recognisers one after
// another and ranking the answers. An outer snapshot covers the whole search and an inner one each
// probe, so a declined probe returns to the state before it while an accepted one keeps its
// changes. A named target is tried first and wins outright if it matches; otherwise the list is
// searched, with default and associated targets settling some ties. Every exit after the outer
// snapshot goes through succeed or fail, which settle that snapshot and free the candidate array.
// Descriptors opened for output take the other route and simply declare their kind.
constexpr size_t list_slots = target_vector_count + 1;

struct recognition {
  ofl_descriptor* descriptor;
  const target_vector* saved_target;
  descriptor_snapshot outer;
  const target_vector** candidates;  // full matches from 0, second choices from list_slots; or none
};

// Saves the descriptor's state and marks its pool, so that restore takes
// back everything a recogniser made.
bool save_state(ofl_descriptor* descriptor, descriptor_snapshot* snapshot) {
  if (!ofl_state_save(descriptor, snapshot))
    return false;
  // One byte is allocated just to obtain the first pool block after the save; restoring releases
  // the pool from that block on.
  snapshot->pool_mark = ofl_pool_alloc(descriptor, 1);
  if (snapshot->pool_mark == nullptr) {
    ofl_state_restore(descriptor, snapshot);
    return false;
  }
  return true;
}

// Puts back the kind and target as well, since the snapshot holds neither. The kind can be reset
// to unknown because the search starts only from that state.
bool fail(recognition& r) {
  ofl_state_restore(r.descriptor, &r.outer);
  r.descriptor->kind = kind_unknown;
  r.descriptor->target = r.saved_target;
  free(r.candidates);
  return false;
}

bool succeed(recognition& r, const target_vector* winner) {
  ofl_state_commit(r.descriptor, &r.outer);
  // Later probes may have left another vector in the descriptor, so the winner is set explicitly.
  r.descriptor->target = winner;
  if (r.descriptor->access == access_update)
    r.descriptor->output_started = true;
  free(r.candidates);
  return true;
}

// One probe of vector with the descriptor at offset 0. Answers false only
// when the seek or the snapshot failed; *answer receives the recogniser's
// answer.
bool probe(ofl_descriptor* descriptor, const target_vector* vector, ofl_kind kind, bool set_format_error,
           const target_vector** answer) {
  // Recognisers may read the target from the descriptor, as the Intel hex one does to give its
  // answer, so it must be set before the call.
  descriptor->target = vector;
  if (ofl_seek_to(descriptor, 0, SEEK_SET) != 0)
    return false;
  descriptor_snapshot snapshot;
  if (!save_state(descriptor, &snapshot))
    return false;
  // A recogniser that declines without setting an error then counts as a plain mismatch, not as
  // whatever error was left from earlier.
  if (set_format_error)
    ofl_set_error(fault_bad_format);
  *answer = vector->recognise_format[kind](descriptor);
  if (*answer != nullptr) {
    ofl_state_commit(descriptor, &snapshot);
  } else {
    // The restore may disturb the current error, and the caller sorts declined probes by it.
    ofl_fault error = ofl_last_error();
    ofl_state_restore(descriptor, &snapshot);
    ofl_set_error(error);
  }
  return true;
}

// This vector takes part only when the caller named it; the list search passes over it.
bool is_binary(const target_vector* vector) { return strcmp(vector->vector_name, "binary") == 0; }

}  // namespace

bool ofl_identify_format_with_candidates(ofl_descriptor* descriptor, ofl_kind kind, const char*** out_candidates) {
  // Cleared first, so the caller finds null on every path except a reported ambiguity.
  if (out_candidates != nullptr)
    *out_candidates = nullptr;
  if ((descriptor->access != access_read && descriptor->access != access_update) || kind < kind_unknown ||
      kind > kind_core || descriptor->kind < kind_unknown || descriptor->kind > kind_core) {
    ofl_set_error(fault_not_allowed);
    return false;
  }
  // An identified descriptor is not probed again; the answer is just whether the kinds agree.
  if (descriptor->kind != kind_unknown)
    return descriptor->kind == kind;

  recognition r{descriptor, descriptor->target, {}, nullptr};
  // The array is needed only to list names or to look up associated targets. Otherwise the counts
  // and the last vector seen are enough.
  if (out_candidates != nullptr || associated_targets[0] != nullptr) {
    r.candidates = static_cast<const target_vector**>(ofl_alloc_host_array_zeroed(2 * list_slots, sizeof(void*)));
    if (r.candidates == nullptr)
      return false;
  }
  if (!save_state(descriptor, &r.outer)) {
    free(r.candidates);
    return false;
  }
  // Set before probing and taken back by fail.
  descriptor->kind = kind;

  bool named = !descriptor->target_guessed;
  const target_vector* answer;
  if (named) {
    if (!probe(descriptor, r.saved_target, kind, false, &answer))
      return fail(r);
    if (answer != nullptr)
      return succeed(r, answer);
    if (kind == kind_archive && is_binary(r.saved_target)) {
      ofl_set_error(fault_unrecognised);
      return fail(r);
    }
  }

  size_t full_count = 0;
  size_t second_count = 0;
  const target_vector* last_full = nullptr;
  const target_vector* remembered_second = nullptr;
  for (const target_vector* const* entry = target_vector_list; *entry != nullptr; ++entry) {
    const target_vector* vector = *entry;
    if (is_binary(vector) || (named && vector == r.saved_target))
      continue;
    if (!probe(descriptor, vector, kind, true, &answer))
      return fail(r);
    bool second_choice;
    if (answer != nullptr) {
      // An archive without an index gives weak evidence for its format, so it ranks below a full
      // match.
      second_choice = kind == kind_archive && !descriptor->has_index;
      if (!second_choice) {
        // A full match by the default target ends the search, even if other vectors matched before
        // it.
        if (answer == default_target_vector)
          return succeed(r, answer);
        if (r.candidates != nullptr)
          r.candidates[full_count] = answer;
        ++full_count;
        last_full = answer;
      }
    } else {
      ofl_fault error = ofl_last_error();
      // Only these three errors mean "not this format". Others, such as a failed host call or lack
      // of memory, stop the whole search.
      if (error != fault_bad_format && error != fault_bad_member_format && error != fault_ambiguous_format)
        return fail(r);
      // A bad member or an ambiguous answer still suggests the right container, so the vector is
      // kept as a second choice.
      second_choice = error != fault_bad_format;
    }
    if (second_choice) {
      if (r.candidates != nullptr)
        r.candidates[list_slots + second_count] = vector;
      ++second_count;
      // The default target, once remembered, is not replaced by later second choices.
      if (remembered_second != default_target_vector)
        remembered_second = vector;
    }
  }

  // With no full match, the default target wins among the second choices however many there are.
  if (full_count == 0 && remembered_second != nullptr && remembered_second == default_target_vector)
    return succeed(r, remembered_second);
  size_t count = full_count;
  if (full_count == 0) {
    count = second_count;
    // Moves the second choices to the front, so the code below can index from 0 in both cases.
    if (r.candidates != nullptr)
      memmove(r.candidates, r.candidates + list_slots, second_count * sizeof r.candidates[0]);
  }
  if (count == 1)
    return succeed(r, full_count != 0 ? last_full : remembered_second);
  if (count == 0) {
    ofl_set_error(fault_unrecognised);
    return fail(r);
  }

  if (r.candidates != nullptr) {
    // The order of the associated list decides: its earliest entry found among the candidates
    // wins, wherever it stands there.
    for (const target_vector* const* associated = associated_targets; *associated != nullptr; ++associated) {
      for (size_t i = count; i-- > 0;) {
        if (r.candidates[i] == *associated)
          return succeed(r, *associated);
      }
    }
  }
  const char** names = nullptr;
  if (out_candidates != nullptr) {
    // Names are gathered before fail frees the candidates. If this allocation fails, the ambiguity
    // is still reported, with a null list.
    names = static_cast<const char**>(ofl_alloc_host_array(count + 1, sizeof(const char*)));
    if (names != nullptr) {
      for (size_t i = 0; i < count; ++i) names[i] = r.candidates[i]->vector_name;
      names[count] = nullptr;
    }
  }
  fail(r);
  // Set after the restore and the allocation above, so that neither can replace the ambiguity as
  // the reported error.
  ofl_set_error(fault_ambiguous_format);
  if (out_candidates != nullptr)
    *out_candidates = names;
  return false;
}

bool ofl_identify_format(ofl_descriptor* descriptor, ofl_kind kind) {
  return ofl_identify_format_with_candidates(descriptor, kind, nullptr);
}

bool ofl_declare_kind(ofl_descriptor* descriptor, ofl_kind kind) {
  // The reverse of recognition: descriptors opened for reading or update are refused here.
  if (descriptor->access == access_read || descriptor->access == access_update || descriptor->kind < kind_unknown ||
      descriptor->kind > kind_core || kind < kind_unknown || kind > kind_core) {
    ofl_set_error(fault_not_allowed);
    return false;
  }
  if (descriptor->kind != kind_unknown)
    return descriptor->kind == kind;
  descriptor->kind = kind;
  if (!descriptor->target->initialise_format[kind](descriptor)) {
    // Back to unknown, so a failed initialisation does not leave the descriptor claiming a kind.
    descriptor->kind = kind_unknown;
    return false;
  }
  return true;
}

const char* ofl_kind_name(int kind) {
  // Indexed by the kind's value, so the order must follow the enumeration.
  static const char* const names[] = {"unknown", "object", "archive", "core"};
  return kind >= kind_unknown && kind <= kind_core ? names[kind] : "invalid";
}
