/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The steps of mapping one output pixel to its source position, shared by
 * the single mapping and the table, which hoists the per-row and
 * per-column steps out of its loops. Each step rounds exactly as the
 * mapping does; only where a step runs may differ.
 */

#include <stdint.h>

#include "core/state.h"
#include "fixmath/fixmath.h"
#ifdef LC_FIXMATH_INLINE_ROOT
#include "fixmath/root.h"
#endif
#include "geometry/coefficients.h"
#include "geometry/fixed.h"
#include "geometry/polynomial.h"

/* fx_sqrtx, inlined where the library has its own fixed-point maths. */
static inline int32_t lc_point_sqrt(int32_t x, int32_t f)
{
#ifdef LC_FIXMATH_INLINE_ROOT
	return lc_fixmath_sqrt(x, f);
#else
	return fx_sqrtx(x, f);
#endif
}

/* fx_sqrtx(x, 16), where the library has its own maths without the
 * correction step that never fires at 16 fraction bits. */
static inline int32_t lc_point_sqrt16(int32_t x)
{
#ifdef LC_FIXMATH_INLINE_ROOT
	return lc_fixmath_sqrt16(x);
#else
	return fx_sqrtx(x, 16);
#endif
}

/* What the mapping reads of the state, read once. */
struct lc_point_model {
	lc_lens_coefficients c;
	int32_t scale;
	int32_t axis_x; /* fixed point */
	int32_t axis_y;
	int32_t radius; /* norm_radius */
	int32_t f;	/* math_frac_bits */
};

static inline lc_point_model lc_point_model_of(const lc_lens_coefficients &c, int32_t scale)
{
	return {c,
		scale,
		library_state.optical_axis_x,
		library_state.optical_axis_y,
		library_state.norm_radius,
		library_state.math_frac_bits};
}

/* The scaled offset of a pixel coordinate from the axis, fixed point. */
static inline int32_t lc_scaled_offset(const lc_point_model &m, int32_t pixel, int32_t axis)
{
	return fixed_mul_f(lc_sub32(int_to_fixed_f(pixel, m.f), axis), m.scale, m.f);
}

/* The square of an offset normalised by the radius (not 0). */
static inline int32_t lc_normalised_square(const lc_point_model &m, int32_t offset)
{
	const int32_t n = fixed_div_f(offset, m.radius, m.f);
	return fixed_mul_f(n, n, m.f);
}

/*
 * lc_normalised_square at 16 fraction bits for a radius of 2 or more, with
 * h = radius / 2: the quotient of |offset| instead, as the rounded quotient
 * is odd in the offset (the half is added away from zero, the division
 * truncates toward it) and the square of its low 32 bits is that of their
 * negation.
 */
static inline int32_t lc_normalised_square16(int32_t offset, int32_t radius, int32_t h)
{
	const uint32_t a =
		offset < 0 ? 0 - static_cast<uint32_t>(offset) : static_cast<uint32_t>(offset);
	const uint64_t q = ((static_cast<uint64_t>(a) << 16) + static_cast<uint32_t>(h)) /
			   static_cast<uint32_t>(radius);
	const int32_t n = lc_low32(static_cast<int64_t>(q));
	return fixed_mul_f(n, n, 16);
}

/*
 * |P(r)| for the root r of the sum of the two normalised squares; a P of 0
 * counts as 1.0, so that it can be divided by.
 */
__attribute__((always_inline)) inline int32_t lc_radial_factor_of_root(const lc_point_model &m,
								       int32_t r)
{
	int32_t p = distortion_polynomial_f(m.c.c1, m.c.c2, m.c.c3, m.c.c4, r, m.f);

	if (__builtin_expect(p == 0, 0))
		p = fixed_one_f(m.f);
	/* |p| with wrap-around: INT32_MIN stays as it is */
	const int32_t sign = p >> 31;
	return lc_sub32(p ^ sign, sign);
}

/* The same for the sum of the two normalised squares, wrapped in 32 bits. */
__attribute__((always_inline)) inline int32_t lc_radial_factor(const lc_point_model &m,
							       int32_t squares)
{
	return lc_radial_factor_of_root(m, lc_point_sqrt(squares, m.f));
}

/* The corner factor q limits P to P q where q is below P. */
static inline int32_t lc_corner_factor(const lc_point_model &m, int32_t p, int32_t q)
{
	return q < p ? fixed_mul_f(p, q, m.f) : p;
}

/* The source coordinate in whole pixels, rounded toward minus infinity. */
static inline int32_t lc_source_coordinate(const lc_point_model &m, int32_t axis, int32_t offset,
					   int32_t factor)
{
	return fixed_to_int_f(lc_add32(axis, fixed_mul_f(offset, factor, m.f)), m.f);
}
