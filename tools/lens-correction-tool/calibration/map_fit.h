/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "calibration/board_fit.h"
#include "calibration/lens_model.h"

namespace lct {

/* Source positions of output pixels, as another lens model gives them. */
struct source_samples {
	std::vector<cv::Point2d> output;
	std::vector<cv::Point2d> source;
};

/*
 * Fits the model's free terms (and the axis, if the terms say so) to the
 * samples, least squares in pixels, starting from start; stored as the
 * library keeps it, as fit_board does. False with a message when the
 * solver does not converge.
 */
bool fit_source_samples(const source_samples &samples, const lens_model &start,
			const fit_terms &terms, lens_model &out, std::string &error);

} /* namespace lct */
