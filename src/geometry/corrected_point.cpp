/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "core/export.h"
#include "core/log.h"
#include "core/state.h"
#include "geometry/coefficients.h"
#include "geometry/fixed.h"
#include "geometry/geometry.h"

/* The reflection of the mapped position through the pixel. */
void calculate_lens_corrected_point(int32_t x, int32_t y, int32_t *out_x, int32_t *out_y)
{
	lc_lens_coefficients c;
	int32_t scale;

	if (library_state.mode == 2) {
		c = lc_automatic_coefficients();
		scale = calculate_scale_factor(c.c1, c.c2, c.c3, c.c4);
	} else {
		c = lc_manual_coefficients();
		scale = fixed_one();
	}

	int32_t mx;
	int32_t my;
	calculate_distorted_point(c.c1, c.c2, c.c3, c.c4, scale, x, y, &mx, &my);
	*out_x = lc_sub32(lc_add32(x, x), mx);
	*out_y = lc_sub32(lc_add32(y, y), my);
}

LC_EXPORT void lens_correction_calculate_lens_corrected_point_i(int x, int y, int *out_x,
								int *out_y)
{
	if (!out_x || !out_y) {
		lc_log_null(__func__);
		return;
	}
	/* No image size yet: refuse instead of mapping against a zero radius;
	 * the pixel comes back as it went in. */
	if (library_state.norm_radius == 0) {
		lc_log_err_fn("Normalization radius is 0");
		*out_x = x;
		*out_y = y;
		return;
	}
	calculate_lens_corrected_point(x, y, out_x, out_y);
}
