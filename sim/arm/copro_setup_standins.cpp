// STAND-INS, to be deleted unit by unit as the real ones land: the Maverick
// unit (coprocessors 4-6) and the iWMMXt slot handlers (coprocessors 0-1)
// that setup_coprocessors attaches. Until then every instruction for them
// is undefined.
#include "sim/arm/copro_setup.h"

uint32_t DSPLDC4(cpu_state *, uint32_t, uint32_t, uint32_t) { return REPLY_CANNOT; }
uint32_t DSPLDC5(cpu_state *, uint32_t, uint32_t, uint32_t) { return REPLY_CANNOT; }
uint32_t DSPSTC4(cpu_state *, uint32_t, uint32_t, uint32_t *) { return REPLY_CANNOT; }
uint32_t DSPSTC5(cpu_state *, uint32_t, uint32_t, uint32_t *) { return REPLY_CANNOT; }
uint32_t DSPMRC4(cpu_state *, uint32_t, uint32_t, uint32_t *) { return REPLY_CANNOT; }
uint32_t DSPMRC5(cpu_state *, uint32_t, uint32_t, uint32_t *) { return REPLY_CANNOT; }
uint32_t DSPMRC6(cpu_state *, uint32_t, uint32_t, uint32_t *) { return REPLY_CANNOT; }
uint32_t DSPMCR4(cpu_state *, uint32_t, uint32_t, uint32_t) { return REPLY_CANNOT; }
uint32_t DSPMCR5(cpu_state *, uint32_t, uint32_t, uint32_t) { return REPLY_CANNOT; }
uint32_t DSPMCR6(cpu_state *, uint32_t, uint32_t, uint32_t) { return REPLY_CANNOT; }
uint32_t DSPCDP4(cpu_state *, uint32_t, uint32_t) { return REPLY_CANNOT; }
uint32_t DSPCDP5(cpu_state *, uint32_t, uint32_t) { return REPLY_CANNOT; }
uint32_t DSPCDP6(cpu_state *, uint32_t, uint32_t) { return REPLY_CANNOT; }

uint32_t iwmmxt_ldc(cpu_state *, uint32_t, uint32_t, uint32_t) { return REPLY_CANNOT; }
uint32_t iwmmxt_stc(cpu_state *, uint32_t, uint32_t, uint32_t *) { return REPLY_CANNOT; }
uint32_t iwmmxt_mrc(cpu_state *, uint32_t, uint32_t, uint32_t *) { return REPLY_CANNOT; }
uint32_t iwmmxt_mcr(cpu_state *, uint32_t, uint32_t, uint32_t) { return REPLY_CANNOT; }
uint32_t iwmmxt_cdp(cpu_state *, uint32_t, uint32_t) { return REPLY_CANNOT; }
