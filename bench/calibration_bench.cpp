/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * calibrate's work on OpenCV's 13 sample photos (corner finding and the
 * fit of the library's model) beside OpenCV's calibrateCamera pipeline on
 * the same photos: corner finding as OpenCV's calibration sample does it,
 * photo after photo, and then calibrateCamera; the fits alone as well.
 */
#include <benchmark/benchmark.h>
#include <glib.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "calibration/board_fit.h"
#include "calibration/chessboard_corners.h"
#include "calibration/lens_model.h"

using namespace lct;

namespace {

constexpr int cols = 9;
constexpr int rows = 6;

std::vector<std::string> photos()
{
	std::vector<std::string> out;
	for (int i = 1; i <= 14; i++) {
		g_autofree char *name = g_strdup_printf("left%02d.jpg", i);
		g_autofree char *path = g_build_filename(LC_OPENCV_SAMPLES_DIR, name, nullptr);
		if (g_file_test(path, G_FILE_TEST_EXISTS))
			out.push_back(path);
	}
	return out;
}

/* What calibrate fits with on the example camera: c2 to c4 and the axis. */
constexpr fit_terms terms{{false, true, true, true}, 16, true};

lens_model start_of(unsigned width, unsigned height)
{
	return {{1, 0, 0, 0},
		floor(width / 2.0),
		floor(height / 2.0),
		lens_radius_of(width, height)};
}

std::vector<board_view> views_of(const photo_set &set)
{
	std::vector<board_view> views;
	for (const photo_corners &p : set.photos)
		if (p.found)
			views.push_back({p.path, p.corners});
	return views;
}

/* OpenCV's sample: each photo read, its corners found and refined. */
std::vector<std::vector<cv::Point2f>> opencv_corners(const std::vector<std::string> &paths,
						     cv::Size &size)
{
	std::vector<std::vector<cv::Point2f>> found;
	for (const std::string &p : paths) {
		const cv::Mat grey = cv::imread(p, cv::IMREAD_GRAYSCALE);
		size = grey.size();
		std::vector<cv::Point2f> c;
		if (!cv::findChessboardCorners(grey, cv::Size(cols, rows), c,
					       cv::CALIB_CB_ADAPTIVE_THRESH |
						       cv::CALIB_CB_NORMALIZE_IMAGE |
						       cv::CALIB_CB_FAST_CHECK))
			continue;
		cv::cornerSubPix(grey, c, cv::Size(11, 11), cv::Size(-1, -1),
				 cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT,
						  30, 0.01));
		found.push_back(c);
	}
	return found;
}

double opencv_calibration(const std::vector<std::vector<cv::Point2f>> &corners, cv::Size size)
{
	std::vector<cv::Point3f> board;
	for (int j = 0; j < rows; j++)
		for (int i = 0; i < cols; i++)
			board.push_back({float(i), float(j), 0.0f});
	const std::vector<std::vector<cv::Point3f>> objects(corners.size(), board);
	cv::Mat k;
	cv::Mat d;
	std::vector<cv::Mat> r;
	std::vector<cv::Mat> t;
	return cv::calibrateCamera(objects, corners, size, k, d, r, t);
}

void calibrate_pipeline(benchmark::State &state)
{
	const std::vector<std::string> paths = photos();
	if (paths.size() < 3) {
		state.SkipWithError("OpenCV's sample photos are missing (opencv-doc)");
		return;
	}
	for (auto _ : state) {
		photo_set set;
		board_fit fit;
		std::string error;
		if (!find_board_corners(paths, {cols, rows}, set, error) ||
		    !fit_board(views_of(set), cols, rows, set.width, set.height,
			       start_of(set.width, set.height), terms, fit, error)) {
			state.SkipWithError(error.c_str());
			return;
		}
		benchmark::DoNotOptimize(fit.rms_after_all);
	}
}

void opencv_pipeline(benchmark::State &state)
{
	const std::vector<std::string> paths = photos();
	if (paths.size() < 3) {
		state.SkipWithError("OpenCV's sample photos are missing (opencv-doc)");
		return;
	}
	for (auto _ : state) {
		cv::Size size;
		const auto corners = opencv_corners(paths, size);
		benchmark::DoNotOptimize(opencv_calibration(corners, size));
	}
}

void calibrate_fit(benchmark::State &state)
{
	const std::vector<std::string> paths = photos();
	if (paths.size() < 3) {
		state.SkipWithError("OpenCV's sample photos are missing (opencv-doc)");
		return;
	}
	photo_set set;
	std::string error;
	if (!find_board_corners(paths, {cols, rows}, set, error)) {
		state.SkipWithError(error.c_str());
		return;
	}
	const std::vector<board_view> views = views_of(set);
	for (auto _ : state) {
		board_fit fit;
		if (!fit_board(views, cols, rows, set.width, set.height,
			       start_of(set.width, set.height), terms, fit, error)) {
			state.SkipWithError(error.c_str());
			return;
		}
		benchmark::DoNotOptimize(fit.rms_after_all);
	}
}

void opencv_fit(benchmark::State &state)
{
	const std::vector<std::string> paths = photos();
	if (paths.size() < 3) {
		state.SkipWithError("OpenCV's sample photos are missing (opencv-doc)");
		return;
	}
	cv::Size size;
	const auto corners = opencv_corners(paths, size);
	for (auto _ : state)
		benchmark::DoNotOptimize(opencv_calibration(corners, size));
}

} /* namespace */

BENCHMARK(calibrate_pipeline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(opencv_pipeline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(calibrate_fit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(opencv_fit)->Unit(benchmark::kMillisecond)->UseRealTime();
