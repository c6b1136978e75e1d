/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "calibration/lens_model.h"
#include "calibration/map_fit.h"

namespace lct {

/* A calibration written by OpenCV (cv::FileStorage, YAML or XML). */
struct opencv_calibration {
	cv::Mat camera;	    /* 3x3, CV_64F */
	cv::Mat distortion; /* 1xN, CV_64F */
	unsigned width;
	unsigned height;
};

/*
 * Reads camera_matrix, distortion_coefficients, image_width and
 * image_height, and checks them: a 3x3 camera matrix with positive focal
 * lengths and finite values, 4, 5, 8, 12 or 14 distortion coefficients,
 * sides from 1 to 16384. False with a message that names path.
 */
bool read_opencv_file(const std::string &path, opencv_calibration &out, std::string &error);

/* OpenCV's principal point, where a fitted axis starts. */
inline double principal_x(const opencv_calibration &c)
{
	return c.camera.at<double>(0, 2);
}
inline double principal_y(const opencv_calibration &c)
{
	return c.camera.at<double>(1, 2);
}

/* OpenCV's source position of every output pixel, as undistort() samples. */
struct opencv_maps {
	cv::Mat x; /* CV_32FC1, the image's size */
	cv::Mat y;
};
opencv_maps opencv_source_maps(const opencv_calibration &c);

/* How far the tangential terms p1 and p2 alone move a pixel at most (px),
 * which the library's radial model leaves out. */
double tangential_reach(const opencv_calibration &c);

/* The maps' source positions at about 120 points along the smaller side,
 * for the fit (fit_source_samples). */
source_samples opencv_samples(const opencv_calibration &c, const opencv_maps &maps);

/* The distance between a model's and OpenCV's source positions over every
 * pixel, px. */
struct deviation {
	double largest;
	double rms;
};
deviation model_deviation(const lens_model &m, const opencv_maps &maps);

} /* namespace lct */
