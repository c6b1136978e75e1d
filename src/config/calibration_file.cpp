/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "calibration_file.h"

#include <glib.h>
#include <stdint.h>
#include <string.h>

#include "config/config.h"
#include "config/read_account.h"
#include "config/regular_file.h"
#include "config/regular_file.h"
#include "core/log.h"
#include "core/paths.h"
#include "geometry/fixed.h"

namespace {

/* x, y and r, three int32 in the camera's native byte order. */
constexpr gsize calibration_size = 3 * sizeof(int32_t);

/* The calibration file is read only where the configuration has no
 * optical axis, or for the takeover at init: the finding that follows says
 * what the read does without it. */
lc_read_finding calibration_finding()
{
	return lc_read_defaulted("", "", lc_read_problem::calibration_file, "");
}

} /* namespace */

int read_optical_axis_cfe_into(lc_library_state &s)
{
	/* The name its messages have always carried. */
	static constexpr char logged_as[] = "read_optical_axis_cfe";
	const char *path = lc_path_calibration_file();

	if (!g_file_test(path, G_FILE_TEST_EXISTS)) {
		s.cfe_values_are_offsets = 0;
		s.optical_axis_offset_x = 0;
		s.optical_axis_offset_y = 0;
		s.optical_axis_offset_r = 0;
		lc_read_report(LOG_INFO, calibration_finding(), nullptr, nullptr, logged_as,
			       "'%s' not found", path);
		return -1;
	}

	/* Only the first bytes are read, of a regular file only: a symbolic
	 * link to /dev/zero or a FIFO there must not grow or hang the owner
	 * process. Bytes past the axis are ignored, as always. */
	gsize length = 0;
	bool more = false;
	g_autoptr(GError) error = nullptr;
	g_autofree char *content =
		lc_read_regular_file(path, calibration_size, &length, &more, &error);
	if (!content) {
		lc_read_report(LOG_ERR, calibration_finding(), nullptr, nullptr, logged_as, "%s",
			       error->message);
		return -1;
	}
	/* A truncated file would leave part of the axis undefined. */
	if (length < calibration_size) {
		lc_read_report(LOG_ERR, calibration_finding(), nullptr, nullptr, logged_as,
			       "'%s' holds %" G_GSIZE_FORMAT " bytes, %" G_GSIZE_FORMAT
			       " are needed",
			       path, length, calibration_size);
		return -1;
	}

	int32_t v[3];
	memcpy(v, content, calibration_size);
	if (s.cfe_values_are_offsets == 1) {
		s.optical_axis_offset_x = v[0];
		s.optical_axis_offset_y = v[1];
		s.optical_axis_offset_r = v[2];
	} else {
		s.optical_axis_x = int_to_fixed_f(v[0], s.math_frac_bits);
		s.optical_axis_y = int_to_fixed_f(v[1], s.math_frac_bits);
		s.optical_axis_r = int_to_fixed_f(v[2], s.math_frac_bits);
	}
	return 0;
}

int read_optical_axis_cfe(void)
{
	return read_optical_axis_cfe_into(library_state);
}
