/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* What the library holds beyond the public getters, for its programs. */
#include "programs/lens_correction_programs.h"

#include <math.h>

#include "core/state.h"

lc_held_state lc_get_held_state(void)
{
	const lc_library_state &s = library_state;
	const int32_t f = s.math_frac_bits;
	lc_held_state h{};
	h.math_frac_bits = s.math_frac_bits;
	h.hw_frac_bits = s.hw_frac_bits;
	h.image_width = s.image_width;
	h.image_height = s.image_height;
	/* A 32-bit value times 2^-f is exact in a double. */
	h.norm_radius = ldexp(s.norm_radius, -f);
	h.axis_x = ldexp(s.optical_axis_x, -f);
	h.axis_y = ldexp(s.optical_axis_y, -f);
	h.axis_r = ldexp(s.optical_axis_r, -f);
	h.axis_read_only = s.optical_axis_read_only != 0;
	h.offsets_added = s.cfe_values_are_offsets == 1;
	h.offset_x = s.optical_axis_offset_x;
	h.offset_y = s.optical_axis_offset_y;
	h.offset_r = s.optical_axis_offset_r;
	h.camera_block_supported = s.camera_block_supported != 0;
	return h;
}
