/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "parameter_set.h"

#include <vector>

#include "correction_mode.h"
#include "lens_correction.h"
#include "lens_correction_programs.h"
#include "library_view.h"

namespace lcd {

namespace {

// Both readers fetch the mode and one coefficient list from the library and hand them to a shared
// builder, so the two tuples have the same layout and differ only in the list chosen and the last
// pair of integers. When the list cannot be read, null is returned before a tuple is built.
GVariant *make_set(int32_t mode, const std::vector<double> &values, int32_t a, int32_t b)
{
	GVariantBuilder array;
	g_variant_builder_init(&array, G_VARIANT_TYPE("ad"));
	for (double v : values)
		g_variant_builder_add(&array, "d", v);
	/* A mode outside 0 to 2 from a hand-edited file is shown as it is. */
	return g_variant_new(lc_parameter_set_type, static_cast<uint32_t>(mode),
			     static_cast<uint32_t>(values.size()), &array, a, b);
}

} /* namespace */

GVariant *current_parameter_set(void)
{
	std::vector<double> manual;
	if (!manual_coefficients(manual))
		return nullptr;
	const int32_t mode = lens_correction_get_mode();
	return make_set(mode, manual, enabled_of(mode) ? 1 : 0, automatic_of(mode) ? 1 : 0);
}

GVariant *current_lens_correction(void)
{
	// Read once, so that the mode reported and the list chosen below agree.
	const int32_t mode = lens_correction_get_mode();
	std::vector<double> in_use;
	if (!(automatic_of(mode) ? automatic_coefficients(in_use) : manual_coefficients(in_use)))
		return nullptr;
	int32_t x = 0;
	int32_t y = 0;
	lens_correction_get_optical_axis(&x, &y);
	return make_set(mode, in_use, x, y);
}

} /* namespace lcd */
