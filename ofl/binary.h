// Raw binary files ("binary": the whole file is one data section) and Verilog
// memory-initialisation hex output ("verilog", written only).
#pragma once

#include "ofl/hex_common.h"

struct verilog_private {
  hex_chunk_list chunks;
};

extern const target_vector binary_vector;
extern const target_vector verilog_vector;
