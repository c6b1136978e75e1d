/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include "fixmath/fixmath.h"
#include "state.h"

/* 2^f as the unsigned 32-bit value that the conversions scale by; 0 for f
 * outside 0..31. */
static inline uint32_t lc_power_of_two(int32_t f)
{
	return static_cast<uint32_t>(f) < 32 ? uint32_t{1} << f : 0;
}

/*
 * x * 2^f rounded to the nearest step, an exact half away from zero.
 * Saturates at the ends of the 32-bit range; NaN gives 0.
 */
static inline int32_t double_to_fixed_f(double x, int32_t f)
{
	const double t = static_cast<double>(lc_power_of_two(f));
	const double sum = t * x + (x > 0 ? 0.5 : -0.5);

	if (sum != sum)
		return 0;
	if (sum >= 2147483648.0)
		return INT32_MAX;
	if (sum <= -2147483649.0)
		return INT32_MIN;
	return static_cast<int32_t>(sum);
}

static inline double fixed_to_double_f(int32_t v, int32_t f)
{
	return static_cast<double>(v) * fx_xtod_tab[f & 31];
}

/* With the fraction bits of the library state. */
static inline int32_t double_to_fixed(double x)
{
	return double_to_fixed_f(x, library_state.math_frac_bits);
}

static inline double fixed_to_double(int32_t v)
{
	return fixed_to_double_f(v, library_state.math_frac_bits);
}
