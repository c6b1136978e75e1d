/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * A calibration that OpenCV wrote (cv::FileStorage, YAML or XML), read and
 * sampled so that the library's lens model can be fitted to OpenCV's
 * distortion over the whole image.
 */
#include "calibration/opencv_import.h"

#include <math.h>

#include <algorithm>
#include <opencv2/calib3d.hpp>

namespace lct {

namespace {

/* About this many samples along the smaller side for the fit; every pixel
 * for the deviations. */
constexpr double fit_samples_per_side = 120;

/* OpenCV's source position of every output pixel with these distortion
 * coefficients. */
void maps_of(const opencv_calibration &c, const cv::Mat &distortion, cv::Mat &x, cv::Mat &y)
{
	// The same camera matrix serves as input and output and there is no rotation, so only the
	// distortion moves a pixel; with zero coefficients each pixel maps to itself, up to rounding.
	cv::initUndistortRectifyMap(c.camera, distortion, cv::noArray(), c.camera,
				    cv::Size(static_cast<int>(c.width), static_cast<int>(c.height)),
				    CV_32FC1, x, y);
}

/* The largest distance between the source positions of two map pairs. */
double largest_distance(const cv::Mat &ax, const cv::Mat &ay, const cv::Mat &bx, const cv::Mat &by)
{
	cv::Mat dx;
	cv::Mat dy;
	cv::Mat d;
	cv::subtract(ax, bx, dx);
	cv::subtract(ay, by, dy);
	cv::magnitude(dx, dy, d);
	double largest = 0;
	cv::minMaxLoc(d, nullptr, &largest);
	return largest;
}

} /* namespace */

bool read_opencv_file(const std::string &path, opencv_calibration &c, std::string &error)
{
	cv::FileStorage fs;
	// Opening can fail in two ways: a false return, or an exception when the content cannot be
	// parsed.
	try {
		if (!fs.open(path, cv::FileStorage::READ)) {
			error = path + ": cannot be opened as an OpenCV file (YAML or XML)";
			return false;
		}
	} catch (const cv::Exception &e) {
		error = path + ": not an OpenCV file that can be read (" + e.err + ")";
		return false;
	}
	// Cleared only once the file is open; a failure further down can leave c partly filled, so
	// callers must go by the return value.
	c = {};
	// Looking up a name the file lacks yields an empty node rather than an exception, so absence
	// is tested here and reported by name.
	auto node = [&](const char *name, cv::FileNode &n) {
		n = fs[name];
		if (!n.empty() && !n.isNone())
			return true;
		error = path + ": no " + name + " node";
		return false;
	};
	// Signed, so that a negative size in the file is caught by the range check before the
	// conversion to unsigned.
	int w = 0;
	int h = 0;
	try {
		cv::FileNode n;
		if (!node("camera_matrix", n))
			return false;
		n >> c.camera;
		if (!node("distortion_coefficients", n))
			return false;
		n >> c.distortion;
		if (!node("image_width", n))
			return false;
		w = static_cast<int>(n);
		if (!node("image_height", n))
			return false;
		h = static_cast<int>(n);
	} catch (const cv::Exception &e) {
		error = path + ": a node cannot be read (" + e.err + ")";
		return false;
	}
	if (c.camera.rows != 3 || c.camera.cols != 3 || c.camera.channels() != 1) {
		error = path + ": camera_matrix is not a 3x3 matrix";
		return false;
	}
	// The at<double> reads below and in the header need this type, whatever type the file stored.
	c.camera.convertTo(c.camera, CV_64F);
	const size_t n = c.distortion.total();
	// The minimum of 4 also guarantees the elements 2 and 3 that tangential_reach reads.
	if (c.distortion.channels() != 1 || (n != 4 && n != 5 && n != 8 && n != 12 && n != 14)) {
		error = path + ": distortion_coefficients has " + std::to_string(n) +
			" values, not 4, 5, 8, 12 or 14";
		return false;
	}
	// Rows and columns are both accepted: a 5x1 matrix becomes 1x5.
	c.distortion = c.distortion.reshape(1, 1);
	c.distortion.convertTo(c.distortion, CV_64F);
	if (w < 1 || h < 1 || w > 16384 || h > 16384) {
		error = path + ": image_width and image_height must be from 1 to 16384, not " +
			std::to_string(w) + " and " + std::to_string(h);
		return false;
	}
	const double fx = c.camera.at<double>(0, 0);
	const double fy = c.camera.at<double>(1, 1);
	// Written as a negated comparison so that a NaN focal length fails too; checkRange rejects NaN
	// and infinity in the other elements.
	if (!(fx > 0 && fy > 0) || !cv::checkRange(c.camera) || !cv::checkRange(c.distortion)) {
		error = path + ": camera_matrix needs positive focal lengths and finite values";
		return false;
	}
	c.width = static_cast<unsigned>(w);
	c.height = static_cast<unsigned>(h);
	return true;
}

opencv_maps opencv_source_maps(const opencv_calibration &c)
{
	opencv_maps m;
	maps_of(c, c.distortion, m.x, m.y);
	return m;
}

double tangential_reach(const opencv_calibration &c)
{
	/* Only the tangential terms p1 and p2, against no distortion. */
	cv::Mat tangential = cv::Mat::zeros(c.distortion.size(), CV_64F);
	// OpenCV orders the coefficients k1, k2, p1, p2 and then any further ones, so p1 and p2 are at
	// 2 and 3 for every accepted length.
	tangential.at<double>(2) = c.distortion.at<double>(2);
	tangential.at<double>(3) = c.distortion.at<double>(3);
	cv::Mat tx, ty, ix, iy;
	maps_of(c, tangential, tx, ty);
	maps_of(c, cv::Mat::zeros(c.distortion.size(), CV_64F), ix, iy);
	return largest_distance(tx, ty, ix, iy);
}

source_samples opencv_samples(const opencv_calibration &c, const opencv_maps &maps)
{
	source_samples samples;
	// An image of 1920x1080 gives a step of 9, hence 214 x 120 samples. Below 120 pixels the
	// quotient truncates to 0, and the maximum keeps the loops advancing.
	const int step =
		std::max(1, static_cast<int>(std::min(c.width, c.height) / fit_samples_per_side));
	for (int r = 0; r < maps.x.rows; r += step)
		for (int col = 0; col < maps.x.cols; col += step) {
			samples.output.push_back({double(col), double(r)});
			samples.source.push_back(
				{maps.x.at<float>(r, col), maps.y.at<float>(r, col)});
		}
	return samples;
}

deviation model_deviation(const lens_model &m, const opencv_maps &maps)
{
	deviation d{0, 0};
	double sum = 0;
	for (int r = 0; r < maps.x.rows; r++)
		for (int col = 0; col < maps.x.cols; col++) {
			double sx = 0;
			double sy = 0;
			// The per-pixel corner factor, not the smooth variant the fit uses, so the deviation
			// describes the mapping as the library applies it.
			lens_source(m, col, r, sx, sy);
			const double e =
				hypot(sx - maps.x.at<float>(r, col), sy - maps.y.at<float>(r, col));
			d.largest = std::max(d.largest, e);
			sum += e * e;
		}
	// The mean is over pixels, not over coordinates: an error of 3 px in x and 4 px in y counts
	// once, as 5 px.
	d.rms = sqrt(sum / maps.x.total());
	return d;
}

} /* namespace lct */
