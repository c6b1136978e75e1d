/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <vector>

#include "calibration/board_fit.h"
#include "calibration/lens_model.h"
#include "cli/args.h"
#include "common/text_output.h"
#include "common/warp.h"
#include "lens_correction.h"
#include "session/session.h"

namespace lct {

/* --axis of calibrate and import-opencv. */
enum class axis_policy { fit, keep, centre };
inline constexpr option_spec axis_option{"axis", 0, true};
inline constexpr option_spec dry_run_option{"dry-run", 0, false};
axis_policy axis_policy_of(const parsed_args &args);

/* The configuration's side of a calibration, for one image size. */
struct calibration_target {
	image_size size;
	lens_model start; /* the configured coefficients; the axis the policy starts from */
	fit_terms terms;  /* the free coefficients and whether the axis is fitted */
	uint32_t count;	  /* coefficients of the configuration */
	std::vector<lens_correction_coefficient_control_data> control;
	bool write_axis;		/* the fitted or centred axis is to be written */
	std::vector<std::string> notes; /* for stderr: what was kept and why */
};

/*
 * Reads the coefficients, their control data and the optical axis from the
 * library, with the image size set to size (a size the library cannot
 * take is a failure, not a usage error: it comes from the photos or the
 * file). Read-only coefficients and c1 (which fixes the model's scale)
 * keep their value; a read-only axis is kept whatever the policy.
 */
calibration_target read_calibration_target(const library_session &session, image_size size,
					   axis_policy policy);

/*
 * Refuses a model the configuration cannot take, naming the value and the
 * limit: a coefficient outside its limits, an axis off the image, P not
 * positive over the image.
 */
void check_fitted_model(const calibration_target &t, const lens_model &m);

/*
 * Writes the fitted coefficients and axis through the library's setters,
 * as `set` does, and checks that the library holds them.
 */
void write_fitted_model(const library_session &session, const calibration_target &t,
			const lens_model &m);

/*
 * The table of the fitted model as the library computes it (modes 0 and
 * 1: the model's coefficients, scale 1.0), decoded for warp_image. Nothing
 * is saved.
 */
warp_grid fitted_grid(const library_session &session, const calibration_target &t,
		      const lens_model &m);

/* A note for stderr when the mode does not correct with the manual
 * coefficients just written (0: off; 2: the automatic ones); else empty. */
std::string mode_note();

/* The fitted values as lines: "c2: ...", "optical axis: x ..., y ...". */
std::string fitted_values_text(const calibration_target &t, const lens_model &m);

/* The same as the members "coefficients" (key, value, fitted) and
 * "optical_axis" (x, y, fitted, written) of the object j is in. */
void fitted_values_json(json_writer &j, const calibration_target &t, const lens_model &m,
			bool written);

} /* namespace lct */
