/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "settings_snapshot.h"

#include <numeric>

#include "correction_mode.h"
#include "lens_correction.h"
#include "library_view.h"
#include "service_log.h"

namespace lcd {

namespace {

std::vector<uint32_t> all_indices(size_t n)
{
	std::vector<uint32_t> indices(n);
	std::iota(indices.begin(), indices.end(), 0u);
	return indices;
}

} /* namespace */

bool take_snapshot(settings_snapshot &s)
{
	s.mode = lens_correction_get_mode();
	return lens_correction_get_alignment(&s.alignment) == 0 && manual_coefficients(s.manual) &&
	       automatic_coefficients(s.automatic);
}

void restore_snapshot(const settings_snapshot &s)
{
	/* Values read from the library convert back to the same fixed-point
	 * values, so each setter below restores them exactly. */
	settings_snapshot now;
	if (!take_snapshot(now)) {
		service_log(LOG_ERR, "cannot read the settings to undo a change");
		return;
	}

	if (now.mode != s.mode && mode_valid(s.mode))
		lens_correction_set_mode(static_cast<uint32_t>(s.mode));
	if (now.alignment != s.alignment && alignment_supported())
		lens_correction_set_alignment(s.alignment);
	/* These setters skip read-only coefficients. No method changes one:
	 * the reset to defaults leaves them alone because the service has set
	 * them to their defaults at start (automatic_coefficients.cpp). */
	if (now.automatic != s.automatic && s.automatic.size() == now.automatic.size()) {
		const auto indices = all_indices(s.automatic.size());
		lens_correction_set_auto_coefficients(static_cast<uint32_t>(indices.size()),
						      indices.data(), s.automatic.data());
	}
	if (now.manual != s.manual && s.manual.size() == now.manual.size()) {
		const auto indices = all_indices(s.manual.size());
		lens_correction_set_coefficients(static_cast<uint32_t>(indices.size()),
						 indices.data(), s.manual.data());
	}

	std::vector<double> manual;
	if (!manual_coefficients(manual) || manual != s.manual)
		service_log(LOG_ERR, "cannot undo the change of the coefficients");
}

} /* namespace lcd */
