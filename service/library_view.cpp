/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "library_view.h"

#include <stdio.h>

#include <charconv>

namespace lcd {

namespace {

using getter = int (*)(uint32_t, const uint32_t *, double *);

// Sizes values to the library's count before the getter writes into it; after a failure it holds n
// entries that are not to be used.
bool read_all(getter get, std::vector<double> &values)
{
	const uint32_t n = lens_correction_get_number_coefficients();
	values.assign(n, 0.0);
	/* The getters refuse a count of 0. */
	return n == 0 || get(n, nullptr, values.data()) == 0;
}

} /* namespace */

bool manual_coefficients(std::vector<double> &values)
{
	return read_all(lens_correction_get_coefficients, values);
}

bool automatic_coefficients(std::vector<double> &values)
{
	return read_all(lens_correction_get_auto_coefficients, values);
}

bool coefficient_limits(std::vector<lens_correction_coefficient_control_data> &limits)
{
	const uint32_t n = lens_correction_get_number_coefficients();
	/* The library leaves the record of a coefficient without limits as it
	 * is given. */
	lens_correction_coefficient_control_data none{};
	// Set before the call, so a record the library does not fill stays read-only.
	none.read_only = 1;
	limits.assign(n, none);
	return lens_correction_get_coefficient_control_data(limits.data(), n) == 0;
}

bool alignment_supported(void)
{
	uint32_t support = 0;
	// A failed query counts as no support.
	return lens_correction_get_alignment_support(&support) == 0 && support == 1;
}

coefficient_name::coefficient_name(uint32_t index)
{
	// Widened before the addition: index 4294967295 gives c4294967296, where 32 bits would wrap to
	// c0.
	snprintf(text, sizeof(text), "c%llu", static_cast<unsigned long long>(index) + 1);
}

number_text::number_text(double value)
{
	// to_chars writes no terminator, so one byte is held back for it; the longest double takes 24
	// characters.
	const auto r = std::to_chars(text, text + sizeof(text) - 1, value);
	*r.ptr = '\0';
}

} /* namespace lcd */
