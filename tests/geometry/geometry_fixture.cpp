/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "geometry_fixture.h"

#include <glib.h>

#include "core/convert.h"
#include "core/state.h"
#include "lens_correction.h"
#include "syslog_capture.h"

namespace lc_test {

// Loads a camera description into the global library_state that the geometry tests share. apply()
// clears that state, then fills it from the camera, with coefficients, axis and alignment
// converted to fixed point. GeometryTest clears it before and after each test, so values don't
// carry over.
std::vector<int32_t> fixed_coefficients(const std::vector<double> &values, int32_t f)
{
	std::vector<int32_t> out;
	for (double v : values)
		out.push_back(double_to_fixed_f(v, f));
	return out;
}

void set_coefficients(const std::vector<int32_t> &manual, const std::vector<int32_t> &automatic)
{
	// Pointer and counts are cleared together with the free, so the early return for two empty
	// lists leaves no dangling array.
	g_free(library_state.coefficients);
	library_state.coefficients = nullptr;
	library_state.nbr_coefficients = 0;
	library_state.coefficients_capacity = 0;

	const size_t n = manual.size() > automatic.size() ? manual.size() : automatic.size();
	if (n == 0)
		return;
	library_state.coefficients =
		static_cast<lc_coefficient *>(g_malloc0(n * sizeof(lc_coefficient)));
	for (size_t i = 0; i < n; i++) {
		// The shorter list is padded with zeros: with 4 manual and 2 automatic values, n is 4 and
		// auto_value is 0 at indices 2 and 3.
		library_state.coefficients[i].value = i < manual.size() ? manual[i] : 0;
		library_state.coefficients[i].auto_value = i < automatic.size() ? automatic[i] : 0;
	}
	library_state.nbr_coefficients = static_cast<uint32_t>(n);
	library_state.coefficients_capacity = static_cast<uint32_t>(n);
}

void reset_geometry_state()
{
	set_coefficients({}, {});
	library_state.image_width = 0;
	library_state.image_height = 0;
	library_state.norm_radius = 0;
	library_state.math_frac_bits = 0;
	library_state.hw_frac_bits = 0;
	library_state.optical_axis_x = 0;
	library_state.optical_axis_y = 0;
	library_state.alignment = 0;
	library_state.mode = 0;
	library_state.scale_cache = 1.0;
}

void apply(const camera &c)
{
	// Must come first, as it would wipe the fields set below.
	reset_geometry_state();
	library_state.math_frac_bits = c.math_frac_bits;
	library_state.hw_frac_bits = c.hw_frac_bits;
	lens_correction_init_table(c.width, c.height);
	library_state.optical_axis_x = double_to_fixed(c.axis_x);
	library_state.optical_axis_y = double_to_fixed(c.axis_y);
	library_state.alignment = double_to_fixed(c.alignment);
	library_state.mode = c.mode;
	set_coefficients(fixed_coefficients(c.manual, c.math_frac_bits),
			 fixed_coefficients(c.automatic, c.math_frac_bits));
}

void GeometryTest::SetUp()
{
	reset_geometry_state();
	logs_clear();
}

void GeometryTest::TearDown()
{
	// Also frees the coefficient array the test left.
	reset_geometry_state();
}

} /* namespace lc_test */
