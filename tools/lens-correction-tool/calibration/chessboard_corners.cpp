/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "calibration/chessboard_corners.h"

#include <errno.h>
#include <glib.h>
#include <string.h>

#include <algorithm>
#include <math.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace lct {

namespace {

/* The largest half-width of the refinement window, OpenCV's usual 11 px;
 * smaller where the board's squares are small, so that a window never
 * reaches the next corner. */
constexpr double largest_window = 11;

struct photo_read {
	cv::Mat grey;
	std::string error;
};

photo_read read_photo(const std::string &path)
{
	/* OpenCV says nothing of why a file does not read; the file system
	 * says the common reasons. */
	FILE *f = fopen(path.c_str(), "rb");
	if (!f)
		return {{}, path + ": " + strerror(errno)};
	fclose(f);
	cv::Mat grey;
	try {
		/* The sensor's own frame: a rotation tag of the file would
		 * turn the board, and the fit with it, against the table. */
		grey = cv::imread(path, cv::IMREAD_GRAYSCALE | cv::IMREAD_IGNORE_ORIENTATION);
	} catch (const cv::Exception &) {
		grey.release();
	}
	if (grey.empty())
		return {{}, path + ": not an image that can be read (JPEG, PNG, ...)"};
	return {grey, {}};
}

bool find_corners(const cv::Mat &grey, int cols, int rows, std::vector<cv::Point2d> &out)
{
	std::vector<cv::Point2f> corners;
	if (!cv::findChessboardCorners(grey, cv::Size(cols, rows), corners,
				       cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE |
					       cv::CALIB_CB_FAST_CHECK))
		return false;
	double spacing = INFINITY;
	for (int j = 0; j < rows; j++)
		for (int i = 0; i + 1 < cols; i++) {
			const cv::Point2f d = corners[j * cols + i + 1] - corners[j * cols + i];
			spacing = std::min(spacing, double(hypot(d.x, d.y)));
		}
	const int window = static_cast<int>(std::clamp(floor(spacing * 0.4), 2.0, largest_window));
	cv::cornerSubPix(
		grey, corners, cv::Size(window, window), cv::Size(-1, -1),
		cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 50, 0.001));
	out.assign(corners.begin(), corners.end());
	return true;
}

} /* namespace */

void silence_opencv_log()
{
	cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
}

bool find_board_corners(const std::vector<std::string> &paths, int cols, int rows, photo_set &set,
			std::string &error)
{
	std::vector<photo_read> read(paths.size());
	std::vector<photo_corners> found(paths.size());
	cv::parallel_for_(cv::Range(0, static_cast<int>(paths.size())), [&](const cv::Range &r) {
		for (int i = r.start; i < r.end; i++) {
			read[i] = read_photo(paths[i]);
			found[i].path = paths[i];
			found[i].found = !read[i].grey.empty() &&
					 find_corners(read[i].grey, cols, rows, found[i].corners);
		}
	});

	set = {0, 0, {}};
	for (size_t i = 0; i < paths.size(); i++) {
		if (!read[i].error.empty()) {
			error = read[i].error;
			return false;
		}
		const unsigned w = static_cast<unsigned>(read[i].grey.cols);
		const unsigned h = static_cast<unsigned>(read[i].grey.rows);
		if (i == 0) {
			set.width = w;
			set.height = h;
		} else if (w != set.width || h != set.height) {
			error = paths[i] + " is " + std::to_string(w) + "x" + std::to_string(h) +
				", " + paths[0] + " " + std::to_string(set.width) + "x" +
				std::to_string(set.height) + ": the photos must all be of one size";
			return false;
		}
	}
	set.photos = std::move(found);
	return true;
}

} /* namespace lct */
