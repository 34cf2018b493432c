// The simulator interface: the operations through which the driver starts an
// instance, loads the program, creates the inferior, runs it and asks why it
// stopped. It owns the one processor state of the process and creates it on
// the first memory or register access.
#ifndef ARMSIM_SIM_SHELL_SIM_INTERFACE_H
#define ARMSIM_SIM_SHELL_SIM_INTERFACE_H

#include <cstdint>

#include "sim/arm/cpu_state.h"

struct host_callbacks;
struct ofl_descriptor;

// The handle: 1 for the one simulator of the process, 0 on failure.
using sim_descriptor = int;

enum stop_reason : int {
    sim_exited = 2,     // detail: the exit status
    sim_stopped = 3,    // detail: a signal number
    sim_signalled = 4,  // never produced here
};

// The signal numbers of a sim_stopped detail, in the debugger's numbering
// (the bus error is 10 there, whatever the host calls it).
enum target_signal : int {
    TARGET_SIGNAL_INT = 2,   // a stop request
    TARGET_SIGNAL_ILL = 4,   // undefined instruction, SWI, unhandled instruction
    TARGET_SIGNAL_TRAP = 5,  // breakpoint, single step, reset, IRQ, FIQ
    TARGET_SIGNAL_BUS = 10,  // prefetch abort, data abort, address exception
};

// The processor state; null until the first memory or register access.
extern cpu_state *current_cpu;

sim_descriptor sim_start_instance(int kind, host_callbacks *callbacks, ofl_descriptor *descriptor, char **argv);
void sim_attach_callbacks(host_callbacks *callbacks);
host_callbacks *sim_attached_callbacks();
void sim_set_memory_size(uint32_t size);
void sim_set_verbose(int value);
int sim_load_program(sim_descriptor sd, const char *file_name, ofl_descriptor *descriptor);
int sim_create_inferior(sim_descriptor sd, ofl_descriptor *descriptor, char **argv, char **env);
void sim_run(sim_descriptor sd, int step);
int sim_request_stop(sim_descriptor sd);
void sim_get_stop_reason(sim_descriptor sd, stop_reason *reason, int *detail);
int sim_read_register(sim_descriptor sd, int number, unsigned char *buffer, int length);
int sim_write_register(sim_descriptor sd, int number, const unsigned char *buffer);
int sim_read_memory(sim_descriptor sd, uint32_t address, unsigned char *buffer, int length);
int sim_write_memory(sim_descriptor sd, uint32_t address, const unsigned char *buffer, int length);
int sim_trace_request(sim_descriptor sd);
int sim_run_command(sim_descriptor sd, const char *command);
void sim_print_info(sim_descriptor sd, int verbose);
void sim_end_instance(sim_descriptor sd, int quit);
void sim_print_target_usage(int help);

// Creates the processor state, its memory and the monitor image on first use.
void ensure_cpu_state();

// The processor variant for an object file's machine number.
uint32_t sim_variant_for_machine(uint32_t machine, const ofl_descriptor *descriptor);

#endif
