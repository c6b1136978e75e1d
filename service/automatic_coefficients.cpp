/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The library keeps automatic coefficients in memory only, all 0 after
 * start, and its setter of them skips read-only coefficients, just as the
 * manual setter does. Only its reset to defaults sets a read-only one, and
 * it sets the manual values and saves them as well. A camera whose c1 is
 * read-only (as usual: P(0) = 1) would thus correct with c1 = 0 in mode 2.
 *
 * So: without read-only coefficients the defaults go in through the
 * setter of automatic values, and nothing is saved. With them, the reset
 * sets every value to its default and the saved manual values are put back
 * at once. A read-only coefficient then holds its default, which is what
 * read-only means here; one whose saved value differed is reported.
 */
#include "automatic_coefficients.h"

#include <numeric>
#include <vector>

#include "lens_correction.h"
#include "library_view.h"
#include "service_log.h"

namespace lcd {

void seed_automatic_coefficients(void)
{
	std::vector<double> saved;
	std::vector<lens_correction_coefficient_control_data> limits;
	if (!manual_coefficients(saved) || !coefficient_limits(limits)) {
		service_log(LOG_ERR, "cannot read the coefficients: no automatic correction");
		return;
	}
	const auto n = static_cast<uint32_t>(saved.size());
	if (n == 0)
		return;

	std::vector<uint32_t> indices(n);
	std::iota(indices.begin(), indices.end(), 0u);

	bool read_only = false;
	std::vector<double> defaults(n);
	for (uint32_t i = 0; i < n; i++) {
		defaults[i] = limits[i].default_value;
		read_only = read_only || limits[i].read_only != 0;
	}

	if (!read_only) {
		lens_correction_set_auto_coefficients(n, indices.data(), defaults.data());
		return;
	}

	lens_correction_set_default_coefficients();
	std::vector<double> now;
	if (manual_coefficients(now) && now == saved)
		return;
	lens_correction_set_coefficients(n, indices.data(), saved.data());

	if (!manual_coefficients(now))
		return;
	for (uint32_t i = 0; i < n; i++) {
		if (now[i] == saved[i])
			continue;
		service_log(LOG_WARNING, "%s is now its default %s: the saved %s is %s",
			    coefficient_name(i).text, number_text(now[i]).text,
			    number_text(saved[i]).text,
			    limits[i].read_only ? "read-only" : "outside its limits");
	}
}

} /* namespace lcd */
