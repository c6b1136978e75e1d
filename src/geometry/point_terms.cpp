/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "geometry/point_terms.h"

#include "core/convert.h"
#include "core/state.h"
#include "geometry/fixed.h"
#include "geometry/geometry.h"

// Refills the kept terms from c and the state, solving the scale again only when one of its inputs
// differs; a change of scale_cache alone redoes just the corner factor.
void lc_point_terms_make(bool automatic, const lc_lens_coefficients &c)
{
	const lc_library_state &st = library_state;
	lc_point_terms &t = library_state.point_terms;
	const bool scale_holds = t.valid && t.automatic == automatic && t.c1 == c.c1 &&
				 t.c2 == c.c2 && t.c3 == c.c3 && t.c4 == c.c4 &&
				 t.axis_x == st.optical_axis_x && t.axis_y == st.optical_axis_y &&
				 t.radius == st.norm_radius && t.alignment == st.alignment &&
				 t.f == st.math_frac_bits;

	// Cleared only after scale_holds has read it, and set again once both terms are stored.
	t.valid = 0;
	if (!scale_holds) {
		t.automatic = automatic ? 1 : 0;
		t.c1 = c.c1;
		t.c2 = c.c2;
		t.c3 = c.c3;
		t.c4 = c.c4;
		t.axis_x = st.optical_axis_x;
		t.axis_y = st.optical_axis_y;
		t.radius = st.norm_radius;
		t.alignment = st.alignment;
		t.f = st.math_frac_bits;
		t.scale = automatic ? calculate_scale_factor(c.c1, c.c2, c.c3, c.c4) : fixed_one();
	}
	t.corner_of = lc_scale_cache_bits();
	t.corner = double_to_fixed_f(st.scale_cache, st.math_frac_bits);
	t.valid = 1;
}

// Drops both kept terms by clearing valid alone, as scale_holds and the header's lookups require
// it to be 1.
void lc_point_terms_forget(void)
{
	library_state.point_terms.valid = 0;
}
