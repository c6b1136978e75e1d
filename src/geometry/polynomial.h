/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include "geometry/fixed.h"

/*
 * P(r) = c1 + c2 r + c3 r^2 + c4 r^3 with f fraction bits: each product
 * rounded by itself, the terms added with 32-bit wrap-around. Not Horner's
 * form, whose roundings differ.
 */
static inline int32_t distortion_polynomial_f(int32_t c1, int32_t c2, int32_t c3, int32_t c4,
					      int32_t r, int32_t f)
{
	const int32_t r2 = fixed_mul_f(r, r, f);
	const int32_t r3 = fixed_mul_f(r, r2, f);

	int32_t p = lc_add32(c1, fixed_mul_f(c2, r, f));
	p = lc_add32(p, fixed_mul_f(c3, r2, f));
	return lc_add32(p, fixed_mul_f(c4, r3, f));
}
