/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "core/state.h"
#include "geometry/fixed.h"
#include "geometry/geometry.h"
#include "geometry/polynomial.h"

namespace {

constexpr int max_iterations = 100;

/* |d| of a 32-bit difference; 2^31 for INT32_MIN rather than a negative
 * value that would pass every tolerance. */
int64_t magnitude(int32_t d)
{
	return d < 0 ? -static_cast<int64_t>(d) : d;
}

} /* namespace */

/*
 * Finds x with x P(x) = t, t the target distance as a normalised radius, by
 * x <- x t / (x P(x)); the scale is x / t.
 */
int32_t calculate_scale_factor(int32_t c1, int32_t c2, int32_t c3, int32_t c4)
{
	const int32_t f = library_state.math_frac_bits;
	const int32_t one = fixed_one_f(f);
	const int32_t radius = library_state.norm_radius;

	/* Without an image size there is nothing to normalise by: no scale. */
	if (radius == 0)
		return one;

	const int32_t ax = library_state.optical_axis_x;
	const int32_t ay = library_state.optical_axis_y;
	const int32_t target =
		lc_sub32(ay, fixed_mul_f(lc_sub32(ay, ax), library_state.alignment, f));
	const int32_t t = fixed_div_f(target, radius, f);
	if (t == 0)
		return one;

	const int64_t tolerance = one >> 12;
	int32_t x = t;
	for (int i = 0; i < max_iterations; i++) {
		const int32_t p = distortion_polynomial_f(c1, c2, c3, c4, x, f);
		const int32_t g = fixed_mul_f(p, x, f);

		if (magnitude(lc_sub32(t, g)) < tolerance || g == 0)
			break;
		x = fixed_div_f(fixed_mul_f(x, t, f), g, f);
	}
	return fixed_div_f(x, t, f);
}
