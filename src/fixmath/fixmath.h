/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * Fixed-point maths of the camera platform: operands and results are signed
 * 32-bit values with f fraction bits. The library builds its own copy of
 * these functions by default (kept out of its exported symbols) and links
 * the platform's library instead when configured with
 * LC_PLATFORM_FIXMATH=ON.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Nearest integer to sqrt(x * 2^f); -1 with errno EDOM for x < 0 or f
 * outside 0..31. */
int32_t fx_sqrtx(int32_t x, int f);
/* Nearest integers to 2^f sin, cos and atan of x / 2^f. */
int32_t fx_sinx(int32_t x, int f);
int32_t fx_cosx(int32_t x, int f);
int32_t fx_atanx(int32_t x, int f);

/* Entry n is 2^-n, in double and in single precision. */
extern const double fx_xtod_tab[32];
extern const float fx_xtof_tab[32];

#ifdef __cplusplus
}
#endif
