/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "core/state.h"
#include "geometry/geometry.h"
#include "geometry/polynomial.h"

// Evaluates the cubic at the state's current fraction count, so r and the coefficients must use it
// too.
int32_t distortion_polynomial(int32_t c1, int32_t c2, int32_t c3, int32_t c4, int32_t r)
{
	return distortion_polynomial_f(c1, c2, c3, c4, r, library_state.math_frac_bits);
}
