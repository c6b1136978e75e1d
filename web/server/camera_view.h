/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "common/private_root.h"
#include "common/warp.h"

namespace lcw {

/* What lens-correctiond reports through its interface. */
struct live_values {
	bool reachable = false;
	uint32_t mode = 0;
	int32_t enabled = 0;
	int32_t automatic = 0;
	std::vector<double> manual;
	/* The automatic coefficients, which the service reports only in
	 * mode 2 (GetLensCorrection); empty when not known. */
	std::vector<double> automatic_values;
	bool axis_known = false;
	int32_t axis_x = 0;
	int32_t axis_y = 0;
	double alignment = 0;
	bool alignment_supported = false;
};

/* One coefficient's limits as the configuration gives them. */
struct coefficient_control {
	double min = 0;
	double max = 0;
	double resolution = 0;
	double default_value = 0;
	bool read_only = false;
};

/*
 * Everything the page shows for one state of the correction: the
 * service's values, what only the configuration holds, and what the
 * library computes from both. Made on the library's thread, then shared
 * read-only by the main loop and the renders.
 */
struct camera_view {
	uint64_t generation = 0;
	/* Reachable: the service's values. Otherwise those of the
	 * configuration, as the service would start with them. */
	live_values live;

	uint32_t width = 0; /* the camera's image size */
	uint32_t height = 0;
	int32_t math_frac_bits = 0;
	int32_t hw_frac_bits = 0;
	std::vector<coefficient_control> control;
	std::vector<double> automatic; /* in use in mode 2 */
	int32_t axis_x = 0;
	int32_t axis_y = 0;
	bool axis_read_only = false;

	double lens_fov_h = 0; /* the lens's own field of view, degrees */
	double lens_fov_v = 0;
	bool has_corrected_fov = false; /* the library computes it in modes 0 and 2 */
	double fov_h = 0;
	double fov_v = 0;
	double crop_factor = 1; /* the scale of mode 2, automatic coefficients */

	bool has_edges = false; /* mode 2: how far the edge sources lie outside */
	int32_t top = 0;
	int32_t bottom = 0;
	int32_t left = 0;
	int32_t right = 0;

	/* The private copy of the camera's files this was computed on. A
	 * view keeps it: a copy taken again when the service comes back
	 * makes a new directory, and whoever still holds this view (a
	 * calibration that has just started) reads the files it was given. */
	std::shared_ptr<const lct::private_root> copy;

	/* The transformation table at the camera's size, and decoded. */
	uint32_t cols = 0;
	uint32_t rows = 0;
	std::vector<uint8_t> table;
	lct::warp_grid grid;
};

} /* namespace lcw */
