/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <glib.h>
#include <stdint.h>

#include "lens_correction.h"

/* One distortion coefficient. */
struct lc_coefficient {
	int32_t value;	    /* manual coefficient, fixed point, persisted */
	int32_t auto_value; /* automatic coefficient (mode 2), never persisted */
	lens_correction_coefficient_control_data *control; /* owned, may be null */
};

/*
 * What the mapping keeps between calls (geometry/point_terms): the scale of
 * the mode's coefficients, in mode 2 solved once, and the corner factor in
 * fixed point. Each is kept with the inputs
 * it was made from and used only while they equal the state's, so that it
 * can never go stale; the setters and the lifecycle also drop it.
 */
struct lc_point_terms {
	int32_t valid = 0;
	/* the inputs */
	int32_t automatic = 0; /* mode 2: automatic coefficients, solved scale */
	int32_t c1 = 0;
	int32_t c2 = 0;
	int32_t c3 = 0;
	int32_t c4 = 0;
	int32_t axis_x = 0;
	int32_t axis_y = 0;
	int32_t radius = 0;
	int32_t f = 0; /* after radius, as in the library state: compared as a pair */
	int32_t alignment = 0;
	uint64_t corner_of = 0; /* the bits of scale_cache */
	/* what they give */
	int32_t scale = 0;
	int32_t corner = 0; /* scale_cache in fixed point */
};

/*
 * The process-wide state of the local family. Fixed-point fields have
 * math_frac_bits fraction bits.
 */
struct lc_library_state {
	GKeyFile *key_file; /* the configuration as loaded, comments kept */
	int32_t initialized;

	uint32_t image_width;
	uint32_t image_height;
	int32_t norm_radius;

	int32_t math_frac_bits;
	int32_t hw_frac_bits;

	int32_t optical_axis_x;
	int32_t optical_axis_y;
	int32_t optical_axis_r;
	int32_t optical_axis_read_only;
	int32_t cfe_values_are_offsets;
	int32_t optical_axis_offset_x; /* pixels */
	int32_t optical_axis_offset_y;
	int32_t optical_axis_offset_r;

	uint32_t nbr_coefficients;
	uint32_t coefficients_capacity; /* entries allocated in coefficients */
	lc_coefficient *coefficients;

	int32_t alignment_support;
	int32_t alignment;
	int32_t mode;
	int32_t sensor_analysis_read;
	int32_t opt_axis_wo_sensor_analysis;
	int32_t camera_block_supported;
	int32_t disable_image_stabilization;
	int32_t force_bdc_off;

	uint32_t nbr_devices;
	uint32_t devices_capacity; /* entries allocated in devices */
	int32_t *devices;

	/* Corner factor of the point mapping: 1/P at the pixel (0, 0). */
	double scale_cache = 1.0;

	lc_point_terms point_terms;
};

/* Constant-initialised: zero, but for the corner factor (1.0), before any
 * code of the process runs, with no constructor in the library's init
 * array. */
extern constinit lc_library_state library_state;
