/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include <glib.h>
#include <string.h>

#include "config/config.h"
#include "config/file_replace.h"
#include "core/export.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/state.h"
#include "core/state_arrays.h"
#include "geometry/fixed.h"
#include "geometry/geometry.h"

namespace {

constinit bool block_type_explained = false;

/* Camera blocks that support alignment. */
bool block_type_supported(const char *type)
{
	return type && (strncmp(type, "tovo", 4) == 0 || strncmp(type, "u-mk", 4) == 0);
}

} /* namespace */

LC_EXPORT int lens_correction_init(void)
{
	lc_library_state &s = library_state;

	if (s.initialized)
		return 0;
	lc_point_terms_forget();

	/* Whatever an earlier run left goes; the read loads a key file of its
	 * own, which a failed read does not keep. */
	g_clear_pointer(&s.key_file, g_key_file_free);
	lc_state_release_arrays(s);
	s.cfe_values_are_offsets = 0;
	s.camera_block_supported = 0;
	s.sensor_analysis_read = 1;

	g_autofree char *type = lens_correction_client_get_type();
	s.camera_block_supported = block_type_supported(type) ? 1 : 0;
	/* A development machine has no image-control service: what that means
	 * is said once, not at every init. */
	if (!type && !block_type_explained) {
		lc_log_info_fn("no camera block type from the image-control service (the "
			       "message before says why): alignment is reported unsupported");
		block_type_explained = true;
	}

	/* A writer killed during a save leaves its temporary file behind;
	 * every save removes such files, and so does init, for a process
	 * that never saves. */
	lc_remove_stale_temporaries(lc_path_config_file());
	if (read_configuration() != 0) {
		lc_log_err("Failed to read lens correction configuration file");
		lc_log_err_fn("cannot read the configuration '%s'; nothing is set",
			      lc_path_config_file());
		return -1;
	}

	/* The calibration values are taken over into the configuration once. */
	if (s.sensor_analysis_read == 0) {
		if (read_optical_axis_cfe() != 0)
			lc_log_info("Could not read Cfe file");
		s.sensor_analysis_read = 1;
		write_configuration_file();
	}

	s.initialized = 1;
	return 0;
}

LC_EXPORT int lens_correction_init_table(uint32_t width, uint32_t height)
{
	library_state.image_width = width;
	library_state.image_height = height;

	const uint32_t m = width < height ? width : height;
	library_state.norm_radius =
		fixed_div(int_to_fixed(static_cast<int32_t>(m)), int_to_fixed(2));
	lc_point_terms_forget();
	return 0;
}

LC_EXPORT int lens_correction_update(void)
{
	/* Before lens_correction_init (or after lens_correction_free) there
	 * is no configuration to read again. */
	if (!library_state.key_file) {
		lc_log_err_fn("library not initialised");
		return -1;
	}
	lc_point_terms_forget();
	return read_configuration();
}

LC_EXPORT void lens_correction_free(void)
{
	lc_library_state &s = library_state;

	lc_state_release_arrays(s);
	lc_point_terms_forget();
	g_clear_pointer(&s.key_file, g_key_file_free);
	s.initialized = 0;
}
