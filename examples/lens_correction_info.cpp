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
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include <vector>

#include "lens_correction.h"
#include "lens_correction_programs.h"

namespace {

constexpr uint32_t image_width = 1920;
constexpr uint32_t image_height = 1080;

void usage(FILE *out)
{
	fprintf(out, "Usage: lens-correction-info [--root DIR]\n"
		     "Reads the lens-correction configuration and prints it.\n"
		     "  --root DIR  the camera's directories are below DIR (default /)\n");
}

const char *yes_no(bool v)
{
	return v ? "yes" : "no";
}

void print_coefficients(void)
{
	const uint32_t n = lens_correction_get_number_coefficients();
	printf("coefficients: %u\n", n);
	if (n == 0)
		return;
	std::vector<double> values(n);
	std::vector<double> automatic(n);
	/* A record the library has no control data for stays as filled here. */
	constexpr int32_t no_control = -1;
	std::vector<lens_correction_coefficient_control_data> control(n);
	for (lens_correction_coefficient_control_data &c : control)
		c.read_only = no_control;
	if (lens_correction_get_coefficients(n, nullptr, values.data()) != 0 ||
	    lens_correction_get_auto_coefficients(n, nullptr, automatic.data()) != 0 ||
	    lens_correction_get_coefficient_control_data(control.data(), n) != 0)
		return;
	for (uint32_t i = 0; i < n; i++) {
		const lens_correction_coefficient_control_data &c = control[i];
		printf("  c%u = %.6f (automatic %.6f)", i + 1, values[i], automatic[i]);
		if (c.read_only != no_control)
			printf(", default %g, range %g..%g, resolution %g%s", c.default_value,
			       c.min_value, c.max_value, c.resolution,
			       c.read_only ? ", read-only" : "");
		printf("\n");
	}
}

void print_state(void)
{
	/* The public getters, and what the library holds beyond them. */
	const lc_held_state h = lc_get_held_state();

	printf("configuration: %s\n", lc_path_config_file());
	printf("fraction bits: %d (hardware table %d)\n", h.math_frac_bits, h.hw_frac_bits);
	printf("image: %ux%u, normalisation radius %.4f px\n", h.image_width, h.image_height,
	       h.norm_radius);
	printf("mode: %d\n", lens_correction_get_mode());
	print_coefficients();

	int32_t x = 0;
	int32_t y = 0;
	lens_correction_get_optical_axis(&x, &y);
	/* Whole pixels, rounded down as the getter rounds x and y. */
	printf("optical axis: x %d, y %d, r %d px%s\n", x, y, static_cast<int>(floor(h.axis_r)),
	       h.axis_read_only ? ", read-only" : "");
	printf("calibration values are offsets: %s (offsets x %d, y %d, r %d)\n",
	       yes_no(h.offsets_added), h.offset_x, h.offset_y, h.offset_r);
	double alignment = 0;
	uint32_t support = 0;
	lens_correction_get_alignment(&alignment);
	lens_correction_get_alignment_support(&support);
	printf("alignment: crop factor %.4f, supported %s (camera block %s)\n", alignment,
	       yes_no(support != 0),
	       h.camera_block_supported ? "supports it" : "unknown or without it");
	printf("disable image stabilisation: %s\n",
	       yes_no(lens_correction_should_disable_stabilization() != 0));

	const uint32_t n = lens_correction_get_nbr_devices();
	std::vector<int32_t> devices(n);
	if (n > 0 && lens_correction_get_devices(n, devices.data()) != 0)
		devices.clear();
	printf("devices: %u", n);
	for (size_t i = 0; i < devices.size(); i++)
		printf("%s%d", i == 0 ? ": " : ", ", devices[i]);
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
