// STAND-INS, to be deleted as the real ones land: the iWMMXt slot handlers
// (coprocessors 0-1) that setup_coprocessors attaches.
#include "sim/arm/copro_setup.h"

uint32_t iwmmxt_ldc(cpu_state *, uint32_t, uint32_t, uint32_t) { return REPLY_CANNOT; }
uint32_t iwmmxt_stc(cpu_state *, uint32_t, uint32_t, uint32_t *) { return REPLY_CANNOT; }
uint32_t iwmmxt_mrc(cpu_state *, uint32_t, uint32_t, uint32_t *) { return REPLY_CANNOT; }
uint32_t iwmmxt_mcr(cpu_state *, uint32_t, uint32_t, uint32_t) { return REPLY_CANNOT; }
uint32_t iwmmxt_cdp(cpu_state *, uint32_t, uint32_t) { return REPLY_CANNOT; }
