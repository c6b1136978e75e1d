/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "bench_camera.h"

#include <glib.h>

#include "core/convert.h"
#include "core/state.h"
#include "lens_correction.h"

// Fills the global library_state by hand with a fixed lens, so that a benchmark can call the
// library without reading a configuration. Setting clears first, which frees the coefficients of
// an earlier set; callers clear again once they no longer need the camera.
void bench_camera_set(uint32_t width, uint32_t height, int32_t mode, int32_t math_frac_bits)
{
	bench_camera_clear();
	library_state.math_frac_bits = math_frac_bits;
	library_state.hw_frac_bits = 4;
	lens_correction_init_table(width, height);
	library_state.optical_axis_x = double_to_fixed(width / 2.0);
	library_state.optical_axis_y = double_to_fixed(height / 2.0);
	library_state.alignment = 0;
	library_state.mode = mode;
	library_state.scale_cache = 1.0;

	const double model[4] = {1.0, 0.0, -0.1, 0.0};
	library_state.coefficients = g_new0(lc_coefficient, 4);
	for (int i = 0; i < 4; i++) {
		library_state.coefficients[i].value = double_to_fixed(model[i]);
		library_state.coefficients[i].auto_value = double_to_fixed(model[i]);
	}
	library_state.nbr_coefficients = 4;
	library_state.coefficients_capacity = 4;
}

// g_free accepts null and the pointer is reset, so clearing twice or before the first set does
// nothing harmful. The other fields keep their values.
void bench_camera_clear(void)
{
	g_free(library_state.coefficients);
	library_state.coefficients = nullptr;
	library_state.nbr_coefficients = 0;
	library_state.coefficients_capacity = 0;
}

// Each side is rounded up to whole 32-pixel cells, and n cells have n + 1 points: 1920 x 1080
// gives 61 x 35 = 2135.
size_t bench_grid_points(uint32_t width, uint32_t height)
{
	return static_cast<size_t>((width + 31) / 32 + 1) * ((height + 31) / 32 + 1);
}
