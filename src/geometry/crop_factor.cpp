/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "core/convert.h"
#include "core/export.h"
#include "core/log.h"
#include "core/state.h"
#include "fixmath/fixmath.h"
#include "geometry/geometry.h"

/*
 * x to fixed point in single precision: the product with 2^f and the sum
 * with the half each rounded to float, then truncated. It can differ from
 * the double conversion by one unit. Like that one, it saturates at the
 * ends of the 32-bit range and gives 0 for NaN.
 */
int32_t float_to_fixed(double x)
{
	const float v = static_cast<float>(x);
	const float one = static_cast<float>(lc_power_of_two(library_state.math_frac_bits));
	const float product = one * v;
	const float sum = product + (v > 0 ? 0.5f : -0.5f);

	if (sum != sum)
		return 0;
	if (sum >= 2147483648.0f)
		return INT32_MAX;
	if (sum < -2147483648.0f)
		return INT32_MIN;
	return static_cast<int32_t>(sum);
}

LC_EXPORT double lens_correction_calculate_crop_factor(double c1, double c2, double c3, double c4)
{
	/* Without an image size no scale can be solved: no cropping. */
	if (library_state.norm_radius == 0) {
		lc_log_err_fn("Normalization radius is 0");
		return 1.0;
	}

	const int32_t s = calculate_scale_factor(float_to_fixed(c1), float_to_fixed(c2),
						 float_to_fixed(c3), float_to_fixed(c4));
	return static_cast<double>(static_cast<float>(s) *
				   fx_xtof_tab[library_state.math_frac_bits & 31]);
}
