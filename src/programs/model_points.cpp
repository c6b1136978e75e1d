/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The table's source positions of a model that is not the configuration's. */
#include "programs/lens_correction_programs.h"

#include "core/convert.h"
#include "core/state.h"
#include "geometry/fixed.h"
#include "geometry/geometry.h"

void lc_model_source_points(const double c[4], double axis_x, double axis_y, uint32_t cols,
			    uint32_t rows, uint32_t step, int32_t *x, int32_t *y)
{
	lc_library_state &s = library_state;
	const int32_t f = s.math_frac_bits;
	int32_t fixed[4];
	for (int k = 0; k < 4; k++)
		fixed[k] = double_to_fixed_f(c[k], f);

	/* The mapping reads the axis from the state: the model's is put there
	 * for the points and the state's own put back after. */
	const int32_t saved_x = s.optical_axis_x;
	const int32_t saved_y = s.optical_axis_y;
	s.optical_axis_x = double_to_fixed_f(axis_x, f);
	s.optical_axis_y = double_to_fixed_f(axis_y, f);
	/* Row by row from (0, 0), as the table runs: the first point sets the
	 * corner factor. */
	size_t i = 0;
	for (uint32_t r = 0; r < rows; r++)
		for (uint32_t col = 0; col < cols; col++, i++)
			calculate_distorted_point(fixed[0], fixed[1], fixed[2], fixed[3],
						  fixed_one_f(f), static_cast<int32_t>(col * step),
						  static_cast<int32_t>(r * step), &x[i], &y[i]);
	s.optical_axis_x = saved_x;
	s.optical_axis_y = saved_y;
	reset_scale_cache();
}
