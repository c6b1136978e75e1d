/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "core/export.h"
#include "core/log.h"
#include "core/state.h"
#include "geometry/fixed.h"
#include "geometry/geometry.h"
#include "geometry/point_model.h"
#include "geometry/point_terms.h"

namespace {

/*
 * The mapping of calculate_distorted_point for a pixel other than (0, 0)
 * and a radius of 2 or more (in fixed-point units), with the corner factor
 * q. frac_bits as in the table: the count when known at compile time, or
 * -1 for the model's.
 */
template <int frac_bits>
__attribute__((always_inline)) inline void map_pixel(lc_point_model m, int32_t q, int32_t x,
						     int32_t y, int32_t *out_x, int32_t *out_y)
{
	if constexpr (frac_bits >= 0)
		m.f = frac_bits;
	/* lets the divisions drop their tests of the divisor */
	if (m.radius < 2)
		__builtin_unreachable();

	const int32_t dx = lc_scaled_offset(m, x, m.axis_x);
	const int32_t dy = lc_scaled_offset(m, y, m.axis_y);
	const int32_t p = lc_radial_factor(
		m, lc_add32(lc_normalised_square(m, dx), lc_normalised_square(m, dy)));
	const int32_t k = lc_corner_factor(m, p, q);
	*out_x = lc_source_coordinate(m, m.axis_x, dx, k);
	*out_y = lc_source_coordinate(m, m.axis_y, dy, k);
}

/* Every other case, out of the way of the common one: (0, 0), which sets
 * the corner factor, and a radius below 2 as the plain mapping does them,
 * other fraction counts through the same steps. */
__attribute__((noinline)) void map_pixel_other(const lc_point_model &m, int32_t q, int32_t x,
					       int32_t y, int32_t *out_x, int32_t *out_y)
{
	if ((x == 0 && y == 0) || m.radius < 2)
		calculate_distorted_point(m.c.c1, m.c.c2, m.c.c3, m.c.c4, m.scale, x, y, out_x,
					  out_y);
	else
		map_pixel<-1>(m, q, x, y, out_x, out_y);
}

/*
 * The reflection of the mapped position through the pixel, on the kept
 * terms of the current state.
 */
__attribute__((noinline)) void corrected_point(int32_t x, int32_t y, int32_t *out_x, int32_t *out_y)
{
	const lc_library_state &st = library_state;
	const bool automatic = st.mode == 2;
	const lc_lens_coefficients c = lc_point_coefficients(automatic);
	const lc_point_terms &t = lc_point_terms_for(automatic, c);
	const lc_point_model m = {c,
				  t.scale,
				  st.optical_axis_x,
				  st.optical_axis_y,
				  st.norm_radius,
				  st.math_frac_bits};
	int32_t mx;
	int32_t my;

	if (m.f == 16 && (x != 0 || y != 0) && m.radius >= 2)
		map_pixel<16>(m, t.corner, x, y, &mx, &my);
	else
		map_pixel_other(m, t.corner, x, y, &mx, &my);
	*out_x = lc_sub32(lc_add32(x, x), mx);
	*out_y = lc_sub32(lc_add32(y, y), my);
}

/*
 * The common case without a call, so that it needs few registers saved:
 * the kept terms hold, 16 fraction bits (the format of the camera's
 * configurations), four coefficients or more, a pixel other than (0, 0) and
 * a radius of 2 or more.
 * False, with nothing written, for every other case.
 */
__attribute__((always_inline)) inline bool corrected_point_fast(int32_t x, int32_t y,
								int32_t *out_x, int32_t *out_y)
{
	const lc_library_state &st = library_state;
	if (st.math_frac_bits != 16 || (x == 0 && y == 0) || st.norm_radius < 2 ||
	    !st.coefficients || st.nbr_coefficients < 4)
		return false;
	const bool automatic = st.mode == 2;
	const lc_coefficient *e = st.coefficients;
	const lc_lens_coefficients c =
		automatic ? lc_lens_coefficients{e[0].auto_value, e[1].auto_value, e[2].auto_value,
						 e[3].auto_value}
			  : lc_lens_coefficients{e[0].value, e[1].value, e[2].value, e[3].value};
	if (!lc_point_terms_hold(automatic, c))
		return false;

	const lc_point_terms &t = st.point_terms;
	const lc_point_model m = {c, t.scale, st.optical_axis_x, st.optical_axis_y, st.norm_radius,
				  16};
	int32_t mx;
	int32_t my;
	map_pixel<16>(m, t.corner, x, y, &mx, &my);
	*out_x = lc_sub32(lc_add32(x, x), mx);
	*out_y = lc_sub32(lc_add32(y, y), my);
	return true;
}

} /* namespace */

void calculate_lens_corrected_point(int32_t x, int32_t y, int32_t *out_x, int32_t *out_y)
{
	corrected_point(x, y, out_x, out_y);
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
	if (!corrected_point_fast(x, y, out_x, out_y))
		corrected_point(x, y, out_x, out_y);
}
