/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The optical axis of one run of a program, in memory only. */
#include "programs/lens_correction_programs.h"

#include "core/state.h"
#include "geometry/fixed.h"
#include "geometry/geometry.h"

void lc_set_axis_for_run(int32_t x, int32_t y)
{
	/* As the reader would have taken it from a file that held it; the
	 * terms the mapping keeps compare their inputs, so only the corner
	 * factor has to go. */
	library_state.optical_axis_x = int_to_fixed(x);
	library_state.optical_axis_y = int_to_fixed(y);
	reset_scale_cache();
}
