/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/* The image size of --width and --height, held against the configuration. */

#include <stdint.h>

#include <string>

namespace lcd {

/* The largest side --width and --height take, as lens-correction-tool: 16
 * fraction bits leave 32767 pixels in a signed 32-bit fixed-point value. */
inline constexpr uint32_t max_image_side = 32767;

/*
 * "" when the configuration's MathFracBits leaves room for the larger side
 * in fixed point (2^(31 - MathFracBits) - 1 pixels at most), otherwise why
 * not. The library takes any size and would wrap the pixel positions.
 * Reads the configuration file the library has just read.
 */
std::string image_size_problem(uint32_t width, uint32_t height);

} /* namespace lcd */
