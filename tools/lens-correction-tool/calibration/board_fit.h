/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "calibration/lens_model.h"

namespace lct {

/* What a fit may change, and how the library stores what it fits. */
struct fit_terms {
	bool free[4];  /* c1 to c4: fitted, or kept at the start value */
	int frac_bits; /* the library's fixed-point fraction bits */
	bool fit_axis; /* otherwise the start axis stays */
};

/*
 * The fitted lens's values before the rounding and their covariance: of
 * the free coefficients in order, then, where the axis is fitted, of its
 * x and y in pixels; for corners of unit noise, so that sigma^2 times it
 * is the covariance of the fit. Empty where it cannot be computed.
 */
struct fit_spread {
	lens_model model;
	bool free[4];
	bool free_axis;
	std::vector<double> covariance; /* row-major, square */
	/* px: the corners' noise as the residuals tell it, at least 0.05 px:
	 * a perfect fit of rendered corners must not read as a certain one. */
	double sigma;
};

/* One photo's inner corners of the board, row by row as OpenCV finds them. */
struct board_view {
	std::string name;
	std::vector<cv::Point2d> corners;
};

struct board_fit {
	/* As the library stores it: the axis in whole pixels, each fitted
	 * coefficient in fixed point. */
	lens_model model;
	std::vector<double> rms_before; /* px, each view: a homography on the raw corners */
	std::vector<double> rms_after;	/* px, each view: the fitted model */
	double rms_before_all;
	double rms_after_all;
	/* px: the largest movement of an outer corner of the board between
	 * two views, in the corrected image. */
	double pose_spread;
	/* The best fit before the library's rounding, and how far its values
	 * are uncertain (fit_prediction.h makes that a predicted error). */
	fit_spread spread;
	int iterations;
	std::vector<cv::Matx33d> homographies; /* board square units to output pixels */
};

/*
 * Fits the model to the views: one homography per view (the flat board in
 * perspective) and the terms' coefficients and axis, minimising the
 * distance in photo pixels between the corners and the model's
 * prediction. start holds the kept values and the first guess of the axis.
 * The axis is rounded to whole pixels and each coefficient to the
 * library's fixed point, highest power first, each followed by a new fit
 * of what is still free.
 * False with a message when the solver does not converge.
 */
bool fit_board(const std::vector<board_view> &views, int cols, int rows, unsigned width,
	       unsigned height, const lens_model &start, const fit_terms &terms, board_fit &out,
	       std::string &error);

/* A coefficient as the library stores it, in fixed point. */
double stored_coefficient(double v, int frac_bits);

/*
 * A first guess: the free terms of P fitted linearly, in pixels, so that
 * the output pixels u map onto the source positions s with m's axis (the
 * corner factor left out); the other terms keep their value.
 */
void fit_polynomial_terms(lens_model &m, const bool free[4], const std::vector<cv::Point2d> &u,
			  const std::vector<cv::Point2d> &s);

} /* namespace lct */
