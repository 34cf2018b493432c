// Intel hex files ("ihex"): records of 16-bit addresses widened by segment and
// linear base-address records.
#pragma once

#include "ofl/hex_common.h"

struct ihex_private {
  hex_chunk_list chunks;
};

extern const target_vector ihex_vector;
