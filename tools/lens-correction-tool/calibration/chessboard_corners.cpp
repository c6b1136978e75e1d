/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "calibration/chessboard_corners.h"

#include <math.h>

#include <algorithm>
#include <atomic>
#include <opencv2/calib3d.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>

namespace lct {

namespace {

/* The largest half-width of the refinement window, OpenCV's usual 11 px;
 * smaller where the board's squares are small, so that a window never
 * reaches the next corner. */
constexpr double largest_window = 11;
/* Photos decoded and searched at once hold at most about this many pixels
 * together (each takes some five times its pixels while it is searched). */
constexpr uint64_t pixels_in_flight = uint64_t{1} << 26;
/* The half-width of the refinement window for corners this far apart. */
int window_for(const std::vector<cv::Point2f> &corners, board_size board, double scale)
{
	double spacing = INFINITY;
	for (int j = 0; j < board.rows; j++)
		for (int i = 0; i + 1 < board.cols; i++) {
			const cv::Point2f d =
				corners[j * board.cols + i + 1] - corners[j * board.cols + i];
			spacing = std::min(spacing, double(hypot(d.x, d.y)));
		}
	return static_cast<int>(std::clamp(floor(spacing * scale * 0.4), 2.0, largest_window));
}

void refine(const cv::Mat &grey, std::vector<cv::Point2f> &corners, int window)
{
	cv::cornerSubPix(
		grey, corners, cv::Size(window, window), cv::Size(-1, -1),
		cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 50, 0.001));
}

bool classic_search(const cv::Mat &grey, board_size board, std::vector<cv::Point2f> &corners)
{
	return cv::findChessboardCorners(grey, cv::Size(board.cols, board.rows), corners,
					 cv::CALIB_CB_ADAPTIVE_THRESH |
						 cv::CALIB_CB_NORMALIZE_IMAGE |
						 cv::CALIB_CB_FAST_CHECK);
}

struct search_state {
	const std::vector<std::string> &paths;
	board_size board;
	std::vector<photo_corners> &photos;
	std::vector<std::string> errors; /* each photo's, "" when it was read */
	std::atomic<size_t> next{0};
	std::atomic<bool> stop{false};
};

bool decode(search_state &st, size_t i, image &grey)
{
	std::string error;
	if (read_image_file(st.paths[i], grey, error, default_image_limits, image_colour::grey))
		return true;
	st.errors[i] = "cannot read a photo: " + error;
	st.stop.store(true);
	return false;
}

cv::Mat mat_of(image &grey)
{
	return cv::Mat(static_cast<int>(grey.height), static_cast<int>(grey.width), CV_8U,
		       grey.pixels.data());
}

void search_photos(search_state &st)
{
	const size_t count = st.paths.size();
	for (;;) {
		if (st.stop.load())
			return;
		const size_t i = st.next.fetch_add(1);
		if (i >= count)
			return;
		photo_corners &p = st.photos[i];
		image grey;
		if (!decode(st, i, grey))
			return;
		p.found = find_corners_in(mat_of(grey), st.board, p.corners);
	}
}

/* workers loops of body at once, over OpenCV's threads. */
template <typename Body> void in_parallel(int workers, Body body)
{
	cv::parallel_for_(
		cv::Range(0, workers),
		[&body](const cv::Range &r) {
			for (int w = r.start; w < r.end; w++)
				body();
		},
		workers);
}

} /* namespace */

void silence_opencv_log()
{
	cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
}

bool find_corners_in(const cv::Mat &grey, board_size board, std::vector<cv::Point2d> &out)
{
	out.clear();
	std::vector<cv::Point2f> corners;
	if (!classic_search(grey, board, corners))
		return false;
	refine(grey, corners, window_for(corners, board, 1));
	out.assign(corners.begin(), corners.end());
	return true;
}

bool find_board_corners(const std::vector<std::string> &paths, board_size board, photo_set &set,
			std::string &error)
{
	set = {0, 0, {}};
	if (paths.empty()) {
		error = "no photos to search";
		return false;
	}
	if (paths.size() > max_photos) {
		error = std::to_string(paths.size()) + " photos are more than the " +
			std::to_string(max_photos) +
			" a calibration takes (each costs its corner search, and a few dozen "
			"well spread ones fix the lens)";
		return false;
	}
	/* Every header first: nothing is decoded of photos that cannot all
	 * be used. */
	uint64_t together = 0;
	for (size_t i = 0; i < paths.size(); i++) {
		image_header h{};
		if (!read_image_file_header(paths[i], default_image_limits, h, error)) {
			error = "cannot read a photo: " + error;
			return false;
		}
		if (i == 0) {
			set.width = h.width;
			set.height = h.height;
		} else if (h.width != set.width || h.height != set.height) {
			error = paths[i] + " is " + std::to_string(h.width) + "x" +
				std::to_string(h.height) + ", " + paths[0] + " " +
				std::to_string(set.width) + "x" + std::to_string(set.height) +
				": the photos must all be of one size";
			return false;
		}
		together += uint64_t{h.width} * h.height;
	}
	if (together > max_photo_pixels_together) {
		error = "the " + std::to_string(paths.size()) + " photos have " +
			std::to_string(together) + " pixels together, more than the " +
			std::to_string(max_photo_pixels_together) + " a calibration takes";
		return false;
	}

	std::vector<photo_corners> photos(paths.size(), {{}, false, {}});
	for (size_t i = 0; i < paths.size(); i++)
		photos[i].path = paths[i];
	search_state st{paths, board, photos, std::vector<std::string>(paths.size())};
	const uint64_t each = std::max<uint64_t>(uint64_t{set.width} * set.height, 1);
	const int workers = static_cast<int>(std::clamp<uint64_t>(
		pixels_in_flight / each, 1,
		std::min<uint64_t>(std::max(cv::getNumThreads(), 1), paths.size())));
	in_parallel(workers, [&st] { search_photos(st); });
	for (const std::string &e : st.errors)
		if (!e.empty()) {
			error = e;
			return false;
		}
	set.photos = std::move(photos);
	return true;
}

} /* namespace lct */
