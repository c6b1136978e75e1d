/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The terms of the mapping that do not depend on the pixel, kept in the
 * library state between calls: the scale of the mode (in mode 2 solved
 * once for as long as the automatic coefficients, the optical axis, the
 * alignment, the radius and the fraction bits stay as they are) and the
 * corner factor in fixed point. Each is used only while the inputs it was
 * made from equal the state's, so what it gives is exactly what a fresh
 * solve or conversion would give, however the state was changed.
 */

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "core/state.h"
#include "geometry/coefficients.h"
#include "geometry/geometry.h"

/* Coefficient entries 0 to 3 of the mode's kind, read directly when the
 * array holds them. */
static inline lc_lens_coefficients lc_point_coefficients(bool automatic)
{
	const lc_library_state &st = library_state;

	if (__builtin_expect(st.coefficients != nullptr && st.nbr_coefficients >= 4, 1)) {
		const lc_coefficient *e = st.coefficients;
		if (automatic)
			return {e[0].auto_value, e[1].auto_value, e[2].auto_value, e[3].auto_value};
		return {e[0].value, e[1].value, e[2].value, e[3].value};
	}
	return automatic ? lc_automatic_coefficients() : lc_manual_coefficients();
}

/* The bits of scale_cache, which the kept corner factor is made from. */
static inline uint64_t lc_scale_cache_bits(void)
{
	uint64_t bits;
	memcpy(&bits, &library_state.scale_cache, sizeof(bits));
	return bits;
}

/* Two adjacent 32-bit fields of a record as one 64-bit value, so that both
 * are compared at once; the same two fields of two records in the same
 * order compare equal exactly when both fields do. */
template <typename T> static inline uint64_t lc_field_pair(const T &record, size_t offset)
{
	uint64_t bits;
	memcpy(&bits, reinterpret_cast<const unsigned char *>(&record) + offset, sizeof(bits));
	return bits;
}

#define LC_ADJACENT(type, first, second) (offsetof(type, second) == offsetof(type, first) + 4)
static_assert(LC_ADJACENT(lc_library_state, optical_axis_x, optical_axis_y));
static_assert(LC_ADJACENT(lc_library_state, norm_radius, math_frac_bits));
static_assert(LC_ADJACENT(lc_point_terms, axis_x, axis_y));
static_assert(LC_ADJACENT(lc_point_terms, radius, f));
static_assert(LC_ADJACENT(lc_point_terms, valid, automatic));
#undef LC_ADJACENT

/* The differences of the kept inputs from the state's but for the
 * coefficients: 0 when there are none. */
__attribute__((always_inline)) inline uint64_t lc_point_terms_other_differences(bool automatic)
{
	const lc_library_state &st = library_state;
	const lc_point_terms &t = st.point_terms;
	const int32_t made[2] = {1, automatic ? 1 : 0}; /* valid, automatic */
	uint64_t made_bits;
	memcpy(&made_bits, made, sizeof(made_bits));
	/* one test of all the differences instead of a branch for each */
	return (lc_field_pair(t, offsetof(lc_point_terms, valid)) ^ made_bits) |
	       (lc_field_pair(t, offsetof(lc_point_terms, axis_x)) ^
		lc_field_pair(st, offsetof(lc_library_state, optical_axis_x))) |
	       (lc_field_pair(t, offsetof(lc_point_terms, radius)) ^
		lc_field_pair(st, offsetof(lc_library_state, norm_radius))) |
	       static_cast<uint32_t>(t.alignment ^ st.alignment) |
	       (t.corner_of ^ lc_scale_cache_bits());
}

/* Whether the kept coefficients are c. */
__attribute__((always_inline)) inline bool
lc_point_terms_coefficients_are(const lc_lens_coefficients &c)
{
	const lc_point_terms &t = library_state.point_terms;
	return (static_cast<uint32_t>(t.c1 ^ c.c1) | static_cast<uint32_t>(t.c2 ^ c.c2) |
		static_cast<uint32_t>(t.c3 ^ c.c3) | static_cast<uint32_t>(t.c4 ^ c.c4)) == 0;
}

/* Whether the kept terms were made from these inputs and the state's. */
__attribute__((always_inline)) inline bool lc_point_terms_hold(bool automatic,
							       const lc_lens_coefficients &c)
{
	return lc_point_terms_other_differences(automatic) == 0 &&
	       lc_point_terms_coefficients_are(c);
}

/* Whether the kept corner factor was made from the state's: all that a
 * manual mode keeps, its scale being 1.0. lc_point_terms_make converts it
 * at the fraction count it leaves in t.f. */
__attribute__((always_inline)) inline bool lc_point_corner_holds(void)
{
	const lc_library_state &st = library_state;
	const lc_point_terms &t = st.point_terms;
	const uint64_t d = static_cast<uint32_t>(t.valid ^ 1) |
			   static_cast<uint32_t>(t.f ^ st.math_frac_bits) |
			   (t.corner_of ^ lc_scale_cache_bits());
	return d == 0;
}

/* Makes the terms afresh for these inputs and the state's: the scale is
 * solved again only when an input of it changed. */
void lc_point_terms_make(bool automatic, const lc_lens_coefficients &c);

/* The kept terms for the coefficients c of that kind: the scale 1.0 for
 * the manual ones, the solved mode-2 scale for the automatic ones, and the
 * corner factor. */
__attribute__((always_inline)) inline const lc_point_terms &
lc_point_terms_for(bool automatic, const lc_lens_coefficients &c)
{
	if (__builtin_expect(!lc_point_terms_hold(automatic, c), 0))
		lc_point_terms_make(automatic, c);
	return library_state.point_terms;
}

/* The mode-2 scale of the automatic coefficients c. */
static inline int32_t lc_automatic_scale_factor(const lc_lens_coefficients &c)
{
	return lc_point_terms_for(true, c).scale;
}
