/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace lct {

/* The photos of a calibration, read and searched for the board. */
struct photo_corners {
	std::string path;
	bool found;
	std::vector<cv::Point2d> corners; /* inner corners, row by row */
};

struct photo_set {
	unsigned width;
	unsigned height;
	std::vector<photo_corners> photos; /* in the order given */
};

/*
 * Reads each photo as grey (JPEG, PNG and the other formats OpenCV reads)
 * and finds the cols x rows inner corners of the board with sub-pixel
 * refinement, the photos in parallel. False with a message naming the
 * first photo that cannot be read or whose size differs from the first
 * one's.
 */
bool find_board_corners(const std::vector<std::string> &paths, int cols, int rows, photo_set &out,
			std::string &error);

/* OpenCV's own log off: the commands say in one line of their own what
 * went wrong. */
void silence_opencv_log();

} /* namespace lct */
