/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * lens-correction-info: initialises the lens correction from the camera's
 * configuration, as the owner of the correction does, sets the image size
 * to 1920x1080 and prints what was read.
 *
 *   lens-correction-info [--root DIR]
 *
 * --root DIR reads the camera's directories below DIR instead of "/", for
 * instance an example root of the source tree. The configuration is only
 * written when the calibration file still has to be taken over.
 */
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include "core/convert.h"
#include "core/paths.h"
#include "core/state.h"
#include "geometry/fixed.h"
#include "lens_correction.h"

namespace {

constexpr uint32_t image_width = 1920;
constexpr uint32_t image_height = 1080;

void usage(FILE *out)
{
	fprintf(out, "Usage: lens-correction-info [--root DIR]\n"
		     "Reads the lens-correction configuration and prints it.\n"
		     "  --root DIR  the camera's directories are below DIR (default /)\n");
}

const char *yes_no(int32_t v)
{
	return v ? "yes" : "no";
}

void print_state(void)
{
	const lc_library_state &s = library_state;

	printf("configuration: %s\n", lc_path_config_file());
	printf("fraction bits: %d (hardware table %d)\n", s.math_frac_bits, s.hw_frac_bits);
	printf("image: %ux%u, normalisation radius %.4f px\n", s.image_width, s.image_height,
	       fixed_to_double(s.norm_radius));
	printf("mode: %d\n", s.mode);

	printf("coefficients: %u\n", s.nbr_coefficients);
	for (uint32_t i = 0; i < s.nbr_coefficients; i++) {
		const lc_coefficient &c = s.coefficients[i];
		printf("  c%u = %.6f (automatic %.6f)", i + 1, fixed_to_double(c.value),
		       fixed_to_double(c.auto_value));
		if (c.control)
			printf(", default %g, range %g..%g, resolution %g%s",
			       c.control->default_value, c.control->min_value, c.control->max_value,
			       c.control->resolution, c.control->read_only ? ", read-only" : "");
		printf("\n");
	}

	printf("optical axis: x %d, y %d, r %d px%s\n", fixed_to_int(s.optical_axis_x),
	       fixed_to_int(s.optical_axis_y), fixed_to_int(s.optical_axis_r),
	       s.optical_axis_read_only ? ", read-only" : "");
	printf("calibration values are offsets: %s (offsets x %d, y %d, r %d)\n",
	       yes_no(s.cfe_values_are_offsets), s.optical_axis_offset_x, s.optical_axis_offset_y,
	       s.optical_axis_offset_r);
	printf("alignment: crop factor %.4f, supported %s (camera block %s)\n",
	       fixed_to_double(s.alignment), yes_no(s.alignment_support),
	       s.camera_block_supported ? "supports it" : "unknown or without it");
	printf("disable image stabilisation: %s\n", yes_no(s.disable_image_stabilization));

	printf("devices: %u", s.nbr_devices);
	for (uint32_t i = 0; i < s.nbr_devices; i++)
		printf("%s%d", i == 0 ? ": " : ", ", s.devices[i]);
	printf("\n");
}

} /* namespace */

int main(int argc, char **argv)
{
	const char *root = nullptr;
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
			root = argv[++i];
		} else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
			usage(stdout);
			return 0;
		} else {
			usage(stderr);
			return 2;
		}
	}

	/* The library logs to syslog; show its messages here as well. */
	openlog("lens-correction-info", LOG_PERROR, LOG_USER);
	if (root)
		lc_paths_set_root(root);

	if (lens_correction_init() != 0) {
		fprintf(stderr, "lens-correction-info: cannot read the configuration %s\n",
			lc_path_config_file());
		closelog();
		return 1;
	}
	lens_correction_init_table(image_width, image_height);
	print_state();

	lens_correction_free();
	closelog();
	return 0;
}
