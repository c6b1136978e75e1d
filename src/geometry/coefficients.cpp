/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "geometry/coefficients.h"

#include "core/state.h"

namespace {

// Reads the first four coefficient entries of the global state into one struct; the two public
// readers differ only in the flag that picks each entry's manual or automatic value.
lc_lens_coefficients read_coefficients(bool automatic)
{
	int32_t c[4] = {0, 0, 0, 0};
	const uint32_t n = library_state.coefficients ? library_state.nbr_coefficients : 0;

	for (uint32_t i = 0; i < 4 && i < n; i++) {
		const lc_coefficient &entry = library_state.coefficients[i];
		c[i] = automatic ? entry.auto_value : entry.value;
	}
	return {c[0], c[1], c[2], c[3]};
}

} /* namespace */

lc_lens_coefficients lc_manual_coefficients(void)
{
	return read_coefficients(false);
}

lc_lens_coefficients lc_automatic_coefficients(void)
{
	return read_coefficients(true);
}
