// Everything of the processor core that the executors and the Thumb
// translator call: state, modes, exceptions, memory, events, coprocessor
// dispatch and the calls into the shell and the coprocessor units.
#ifndef SIM_ARM_EXEC_API_H
#define SIM_ARM_EXEC_API_H

#include "sim/arm/copro_dispatch.h"
#include "sim/arm/cpu_state.h"
#include "sim/arm/events.h"
#include "sim/arm/exceptions.h"
#include "sim/arm/external.h"
#include "sim/arm/memory.h"
#include "sim/arm/modes.h"
#include "sim/arm/run.h"

#endif
