/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <vector>

#include "calibration/board_fit.h"
#include "calibration/chessboard_corners.h"
#include "calibration/fit_prediction.h"
#include "common/warp.h"

namespace lct {

/*
 * The report sheet of a calibration as PNG data: for the photo with the
 * worst fit and the one with the best, the photo with its detected corners
 * and the board's fitted lines through the lens, and beside it the photo
 * corrected through the table grid with the board's straight lines; below
 * them the part of the image the boards covered (the corners no board
 * reached marked) and the predicted error over the image. Each picture is
 * at most 640 pixels on its longer side. views and fit follow the usable
 * photos in order. False with a message when a photo cannot be read again
 * or the sheet cannot be made.
 */
bool calibration_report_png(const std::vector<board_view> &views, const board_fit &fit,
			    const board_coverage &coverage, const error_prediction &prediction,
			    const warp_grid &grid, int cols, int rows,
			    std::vector<unsigned char> &png, std::string &error);

} /* namespace lct */
