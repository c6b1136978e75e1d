/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace lc_test {

/* The board's inner corners as OpenCV's calibration sample finds them
 * (11 x 11 refinement window); false when the board is not found. */
bool detect_board(const cv::Mat &grey, int cols, int rows, std::vector<cv::Point2f> &corners);

/* The RMS distance (px) of the corners from the best homography of the
 * flat board: how straight the board's lines are. */
double homography_rms(const std::vector<cv::Point2f> &corners, int cols, int rows);

/* The board's corners in board squares, row by row. */
std::vector<cv::Point3f> board_object_points(int cols, int rows);

/* OpenCV's sample photos left01.jpg ... left14.jpg that exist, in order. */
std::vector<std::string> sample_photos();

} /* namespace lc_test */
