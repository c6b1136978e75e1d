/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "calibration/board_fit.h"
#include "calibration/lens_model.h"

namespace lct {

/*
 * What the boards of a calibration covered, in the corrected image's
 * pixels (where the fitted homographies put the boards' corners): the
 * model is fitted there and extrapolated elsewhere.
 */
struct board_coverage {
	unsigned width;
	unsigned height;
	/* The union of each board's inner corners' hull, one cell of the
	 * mask for cell x cell pixels (at most 512 cells a side). */
	cv::Mat mask; /* CV_8U, 255 where covered */
	int cell;
	double share; /* of the image's area that the mask covers */
	/* Top left, top right, bottom right, bottom left: whether a board's
	 * corner came within corner_reach of that corner of the image. */
	bool corner_reached[4];
	double corner_reach; /* px: a tenth of the image's diagonal */
};

board_coverage coverage_of(const board_fit &fit, int cols, int rows, unsigned width,
			   unsigned height);

/* The corners of the image that no board reached, in words: "top left
 * and bottom right"; empty when every corner was reached. */
std::string unreached_corners(const board_coverage &c);

/*
 * How far the stored model's source positions may lie from the lens's
 * true ones, at a pixel: three standard deviations of the fit's source
 * position there (the fit's covariance through the model's derivatives,
 * an extrapolation where no board reached) and the distance that storing
 * the fit at the library's precision moves it. It holds where the lens
 * follows the model; beyond the boards a lens with terms the model lacks
 * can bend away more.
 */
constexpr double predicted_deviations = 3;

struct error_prediction {
	double largest;		/* px, over every pixel of the image */
	double largest_covered; /* px, over the pixels the boards covered */
	double largest_sigma;	/* px: the largest standard deviation of a source position */
	/* px, near each corner of the image (within the coverage's
	 * corner_reach, in the order of its corner_reached). */
	double largest_in_corner[4];
	/* The predicted error, the largest of each cell of the coverage's
	 * mask: a picture of it. */
	cv::Mat map; /* CV_32F */
};

/* The prediction at every pixel of the image; largest is infinity where
 * the fit has no covariance. */
error_prediction predict_error(const fit_spread &spread, const lens_model &stored,
			       const board_coverage &coverage);

/* The same at one pixel (x, y): the standard deviation there and the
 * predicted error. */
void predicted_error_at(const fit_spread &spread, const lens_model &stored, double x, double y,
			double &sigma, double &error);

} /* namespace lct */
