// The floating-point emulator image: ARM code assembled from
// sim/shell/fpe/fpe_image.S at build time, loaded at 0x2000 by monitor_init.
#ifndef ARMSIM_SIM_SHELL_MONITOR_IMAGE_H
#define ARMSIM_SIM_SHELL_MONITOR_IMAGE_H

#include <cstddef>
#include <cstdint>

inline constexpr size_t fpe_image_bytes = 21248;
inline constexpr size_t fpe_image_words = fpe_image_bytes / 4;
inline constexpr uint32_t fpe_end_marker = 0xffffffff;

// Little-endian words of the image (instructions as values).
extern const uint32_t fpe_image[fpe_image_words];

#endif
