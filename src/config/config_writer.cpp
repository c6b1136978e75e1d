/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The writer of the configuration key file: the values the API can change
 * go into the loaded key file, which is then saved whole. */
#include <glib.h>
#include <stdint.h>
#include <stdio.h>

#include "config/config.h"
#include "config/file_replace.h"
#include "core/convert.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/state.h"
#include "geometry/fixed.h"

int write_configuration_file(void)
{
	const lc_library_state &s = library_state;
	GKeyFile *kf = s.key_file;

	if (!kf) {
		lc_log_err_fn("no configuration loaded");
		return -1;
	}

	for (uint32_t i = 1; i <= s.nbr_coefficients; i++) {
		char key[16];
		snprintf(key, sizeof(key), "c%u", i);
		g_key_file_set_double(kf, "Coefficients", key,
				      fixed_to_double(s.coefficients[i - 1].value));
	}

	g_key_file_set_integer(kf, "OpticalAxis", "x_offset", s.optical_axis_offset_x);
	g_key_file_set_integer(kf, "OpticalAxis", "y_offset", s.optical_axis_offset_y);
	g_key_file_set_integer(kf, "OpticalAxis", "r_offset", s.optical_axis_offset_r);
	g_key_file_set_integer(kf, "OpticalAxis", "CfeValuesAreOffsets",
			       s.cfe_values_are_offsets == 1 ? 1 : 0);
	g_key_file_set_integer(kf, "OpticalAxis", "x", fixed_to_int(s.optical_axis_x));
	g_key_file_set_integer(kf, "OpticalAxis", "y", fixed_to_int(s.optical_axis_y));
	g_key_file_set_integer(kf, "OpticalAxis", "r", fixed_to_int(s.optical_axis_r));
	/* The reader requires ReadOnly in an OpticalAxis group; a group that
	 * the lines above just created would otherwise make the saved file
	 * unreadable. */
	if (!g_key_file_has_key(kf, "OpticalAxis", "ReadOnly", nullptr))
		g_key_file_set_boolean(kf, "OpticalAxis", "ReadOnly",
				       s.optical_axis_read_only != 0);

	g_key_file_set_integer(kf, "Control", "Mode", s.mode);
	g_key_file_set_integer(kf, "Control", "DisableImageStabilization",
			       s.disable_image_stabilization);

	g_key_file_set_double(kf, "Alignment", "CropFactor", fixed_to_double(s.alignment));

	if (g_key_file_has_group(kf, "SensorAnalysisReadStatus"))
		g_key_file_set_integer(kf, "SensorAnalysisReadStatus", "SensorAnalysisRead",
				       s.sensor_analysis_read);

	gsize length = 0;
	g_autofree gchar *data = g_key_file_to_data(kf, &length, nullptr);
	if (!data) {
		lc_log_err_fn("failed to allocate memory for file content");
		return -1;
	}

	g_autoptr(GError) error = nullptr;
	if (!lc_replace_file(lc_path_config_file(), data, length, 0644, &error)) {
		lc_log_err_fn("%s", error->message);
		return -1;
	}
	return 0;
}
