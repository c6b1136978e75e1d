/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "calibration/lens_model.h"

namespace lc_test {

/* A pose of the board before the lens: board squares to output pixels. */
struct board_pose {
	double tilt_x;	 /* degrees about the board's horizontal axis */
	double tilt_y;	 /* degrees about its vertical axis */
	double spin;	 /* degrees in its plane */
	double centre_x; /* where the board's middle lands, share of the width */
	double centre_y;
	double distance; /* board squares from the camera */
};

/* The homography of a pose for a camera of focal length f (pixels) in the
 * middle of a width x height output image; board of cols x rows inner
 * corners, its middle at the pose's centre. */
cv::Matx33d pose_homography(const board_pose &p, int cols, int rows, unsigned width,
			    unsigned height, double f);

/*
 * The photo of the board through the lens: each photo pixel's output
 * position is found by inverting the model along its ray, and 16
 * samples a pixel give the anti-aliasing. Black and white squares with a
 * white margin of one square on a grey ground, blurred as a camera's optics
 * blur; 8-bit grey.
 */
cv::Mat render_board(const lct::lens_model &m, const cv::Matx33d &board_to_output, int cols,
		     int rows, unsigned width, unsigned height);

} /* namespace lc_test */
