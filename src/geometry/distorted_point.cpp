/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "core/convert.h"
#include "core/state.h"
#include "geometry/geometry.h"
#include "geometry/point_model.h"

void calculate_distorted_point(int32_t c1, int32_t c2, int32_t c3, int32_t c4, int32_t s, int32_t x,
			       int32_t y, int32_t *out_x, int32_t *out_y)
{
	const lc_point_model m = lc_point_model_of({c1, c2, c3, c4}, s);

	/* Without an image size there is nothing to normalise by: the pixel
	 * stays where it is, and the corner factor stays as it was. */
	if (m.radius == 0) {
		*out_x = x;
		*out_y = y;
		return;
	}

	const int32_t dx = lc_scaled_offset(m, x, m.axis_x);
	const int32_t dy = lc_scaled_offset(m, y, m.axis_y);
	const int32_t p = lc_radial_factor(
		m, lc_add32(lc_normalised_square(m, dx), lc_normalised_square(m, dy)));

	/* The pixel (0, 0) sets the corner factor that every other pixel uses. */
	int32_t q;
	if (x == 0 && y == 0) {
		q = fixed_div_f(fixed_one_f(m.f), p, m.f);
		library_state.scale_cache = fixed_to_double_f(q, m.f);
	} else {
		q = double_to_fixed_f(library_state.scale_cache, m.f);
	}

	const int32_t k = lc_corner_factor(m, p, q);
	*out_x = lc_source_coordinate(m, m.axis_x, dx, k);
	*out_y = lc_source_coordinate(m, m.axis_y, dy, k);
}
