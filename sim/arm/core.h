// The whole processor core interface in one include.
#ifndef ARMSIM_SIM_ARM_CORE_H
#define ARMSIM_SIM_ARM_CORE_H

#include "sim/arm/copro_dispatch.h"
#include "sim/arm/cpu_state.h"
#include "sim/arm/events.h"
#include "sim/arm/exceptions.h"
#include "sim/arm/external.h"
#include "sim/arm/memory.h"
#include "sim/arm/modes.h"
#include "sim/arm/run.h"

#endif
