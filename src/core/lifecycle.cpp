/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "core/export.h"
#include "core/state.h"
#include "geometry/fixed.h"

LC_EXPORT int lens_correction_init_table(uint32_t width, uint32_t height)
{
	library_state.image_width = width;
	library_state.image_height = height;

	const uint32_t m = width < height ? width : height;
	library_state.norm_radius = fixed_div(int_to_fixed(static_cast<int32_t>(m)), int_to_fixed(2));
	return 0;
}
