/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "core/export.h"
#include "core/log.h"
#include "core/state.h"
#include "geometry/fixed.h"
#include "geometry/geometry.h"
#include "geometry/point_model.h"
#include "geometry/point_terms.h"

namespace {

/* Readers of the coefficients for map_pixel: given with the model, or
 * read late from the entries, the automatic ones refused unless they are
 * the kept ones. */
struct coefficients_given {
	static constexpr bool late = false;
	static constexpr bool may_refuse = false;
	bool operator()(lc_lens_coefficients &) const { return true; }
};

struct manual_entries {
	static constexpr bool late = true;
	static constexpr bool may_refuse = false;
	const lc_coefficient *e;
	bool operator()(lc_lens_coefficients &c) const
	{
		c = {e[0].value, e[1].value, e[2].value, e[3].value};
		return true;
	}
};

struct kept_automatic_entries {
	static constexpr bool late = true;
	static constexpr bool may_refuse = true;
	const lc_coefficient *e;
	bool operator()(lc_lens_coefficients &c) const
	{
		c = {e[0].auto_value, e[1].auto_value, e[2].auto_value, e[3].auto_value};
		return lc_point_terms_coefficients_are(c);
	}
};

/*
 * The mapping of calculate_distorted_point for a pixel other than (0, 0)
 * and a radius of 2 or more (in fixed-point units), with the corner factor
 * q. frac_bits as in the table: the count when known at compile time, or
 * -1 for the model's. unit_scale: the scale is 1.0 (the manual modes),
 * whose product rounds each offset to itself.
 * At 16 bits read_late(c) may read the coefficients only after the root,
 * so that they take no registers across the divisions, and refuse them:
 * then, or where the sum of squares is negative, nothing is written (no
 * root of it either, which would set errno) and the result is false.
 */
template <int frac_bits, bool unit_scale = false, typename Read = coefficients_given>
__attribute__((always_inline)) inline bool map_pixel(lc_point_model m, int32_t q, int32_t x,
						     int32_t y, int32_t *out_x, int32_t *out_y,
						     Read read_late = {})
{
	static_assert(!Read::late || frac_bits == 16);
	if constexpr (frac_bits >= 0)
		m.f = frac_bits;
	/* lets the divisions drop their tests of the divisor */
	if (m.radius < 2)
		__builtin_unreachable();

	int32_t dx;
	int32_t dy;
	if constexpr (unit_scale) {
		dx = lc_sub32(int_to_fixed_f(x, m.f), m.axis_x);
		dy = lc_sub32(int_to_fixed_f(y, m.f), m.axis_y);
	} else {
		dx = lc_scaled_offset(m, x, m.axis_x);
		dy = lc_scaled_offset(m, y, m.axis_y);
	}
	int32_t p;
	if constexpr (frac_bits == 16) {
		const int32_t h = static_cast<int32_t>(static_cast<uint32_t>(m.radius) >> 1);
		const int32_t squares = lc_add32(lc_normalised_square16(dx, m.radius, h),
						 lc_normalised_square16(dy, m.radius, h));
		if (Read::may_refuse && squares < 0)
			return false;
		const int32_t r = lc_point_sqrt16(squares);
		if (!read_late(m.c))
			return false;
		p = lc_radial_factor_of_root(m, r);
	} else {
		p = lc_radial_factor(
			m, lc_add32(lc_normalised_square(m, dx), lc_normalised_square(m, dy)));
	}
	const int32_t k = lc_corner_factor(m, p, q);
	*out_x = lc_source_coordinate(m, m.axis_x, dx, k);
	*out_y = lc_source_coordinate(m, m.axis_y, dy, k);
	return true;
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
	const lc_coefficient *e = st.coefficients;
	const lc_point_terms &t = st.point_terms;
	int32_t mx;
	int32_t my;
	if (st.mode != 2) {
		/* The manual scale is 1.0: only the corner factor is kept. */
		if (!lc_point_corner_holds())
			return false;
		const lc_point_model m = {
			{}, fixed_one_f(16), st.optical_axis_x, st.optical_axis_y, st.norm_radius,
			16};
		map_pixel<16, true>(m, t.corner, x, y, &mx, &my, manual_entries{e});
	} else {
		/* The kept scale is taken before its coefficients are compared:
		 * if they differ, what it gave is dropped. */
		if (lc_point_terms_other_differences(true) != 0)
			return false;
		const lc_point_model m = {
			{}, t.scale, st.optical_axis_x, st.optical_axis_y, st.norm_radius, 16};
		if (!map_pixel<16>(m, t.corner, x, y, &mx, &my, kept_automatic_entries{e}))
			return false;
	}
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
	/* the common case first: it needs a radius of 2 or more */
	if (corrected_point_fast(x, y, out_x, out_y))
		return;
	/* No image size yet: refuse instead of mapping against a zero radius;
	 * the pixel comes back as it went in. */
	if (library_state.norm_radius == 0) {
		lc_log_err_fn("Normalization radius is 0");
		*out_x = x;
		*out_y = y;
		return;
	}
	corrected_point(x, y, out_x, out_y);
}
