// The program loader: copies the loadable sections of an object file into
// simulated memory through a write operation that the caller supplies.
#ifndef ARMSIM_SIM_SHELL_LOADER_H
#define ARMSIM_SIM_SHELL_LOADER_H

#include <cstdint>

#include "sim/shell/host_callbacks.h"
#include "sim/shell/sim_interface.h"

struct ofl_descriptor;

// Takes (handle, target address, bytes, count); its answer is not looked at.
using loader_write_fn = int (*)(sim_descriptor handle, uint32_t address, const unsigned char *buffer, int count);

// Answers the descriptor that was loaded (opened here when none is given), or
// null after one line on standard error.
ofl_descriptor *load_program_sections(sim_descriptor handle, const char *program_name, host_callbacks *cb,
                                      const char *file_name, ofl_descriptor *descriptor, bool verbose,
                                      bool use_load_address, loader_write_fn write);

// Errors through the vprintf_stderr slot, progress through the vprintf slot.
inline constexpr auto &loader_eprintf = callbacks_eprintf;
inline constexpr auto &loader_printf = callbacks_printf;

#endif
