/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The library keeps automatic coefficients in memory only, all 0 after
 * start, and its setter of them skips read-only coefficients, just as the
 * manual setter does: a camera whose c1 is read-only (as usual: P(0) = 1)
 * would correct with c1 = 0 in mode 2. So every automatic coefficient,
 * read-only ones included, takes its default, in memory only: nothing is
 * saved at start, and the manual values stay as the file holds them.
 */
#include "automatic_coefficients.h"

#include <vector>

#include "lens_correction.h"
#include "lens_correction_programs.h"
#include "library_view.h"
#include "service_log.h"

namespace lcd {

void seed_automatic_coefficients(void)
{
	if (lc_settings_seed_automatic() != 0) {
		service_log(LOG_ERR, "cannot set the automatic coefficients");
		return;
	}
	std::vector<double> saved;
	std::vector<lens_correction_coefficient_control_data> limits;
	if (!manual_coefficients(saved) || !coefficient_limits(limits))
		return;
	/* Read-only is the API's rule; the file is the camera's word. The
	 * saved value is held in fixed point, the default as written: a
	 * default that fixed point cannot hold (-0.05) is compared as held. */
	for (uint32_t i = 0; i < saved.size(); i++) {
		if (limits[i].read_only == 0 || saved[i] == lc_held_value(limits[i].default_value))
			continue;
		service_log(LOG_WARNING,
			    "%s is read-only and saved as %s, not its default %s: manual "
			    "correction uses %s",
			    coefficient_name(i).text, number_text(saved[i]).text,
			    number_text(limits[i].default_value).text, number_text(saved[i]).text);
	}
}

} /* namespace lcd */
