/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "board_measure.h"

#include <glib.h>
#include <math.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace lc_test {

// Finds a chessboard's inner corners in a photo and measures how far they are from a flat board
// seen in perspective. The corners found here go to homography_rms in the same row-by-row order as
// board_object_points, since the two lists are matched by index.
bool detect_board(const cv::Mat &grey, int cols, int rows, std::vector<cv::Point2f> &corners)
{
	if (!cv::findChessboardCorners(grey, cv::Size(cols, rows), corners,
				       cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE |
					       cv::CALIB_CB_FAST_CHECK))
		return false;
	cv::cornerSubPix(
		grey, corners, cv::Size(11, 11), cv::Size(-1, -1),
		cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 30, 0.01));
	return true;
}

std::vector<cv::Point3f> board_object_points(int cols, int rows)
{
	std::vector<cv::Point3f> b;
	for (int j = 0; j < rows; j++)
		for (int i = 0; i < cols; i++)
			b.push_back({float(i), float(j), 0.0f});
	return b;
}

double homography_rms(const std::vector<cv::Point2f> &corners, int cols, int rows)
{
	std::vector<cv::Point2f> board;
	for (const cv::Point3f &p : board_object_points(cols, rows))
		board.push_back({p.x, p.y});
	// Method 0 is a least-squares fit over all points with no outlier rejection, so a badly placed
	// corner raises the result instead of being dropped.
	const cv::Mat h = cv::findHomography(board, corners, 0);
	std::vector<cv::Point2f> mapped;
	cv::perspectiveTransform(board, mapped, h);
	double sum = 0;
	for (size_t i = 0; i < corners.size(); i++) {
		const cv::Point2f d = mapped[i] - corners[i];
		sum += d.x * d.x + d.y * d.y;
	}
	return sqrt(sum / corners.size());
}

std::vector<std::string> sample_photos()
{
	std::vector<std::string> photos;
	for (int i = 1; i <= 14; i++) {
		// Both strings are freed at the end of each pass; push_back has copied the path by then.
		g_autofree char *name = g_strdup_printf("left%02d.jpg", i);
		g_autofree char *path = g_build_filename(LC_OPENCV_SAMPLES_DIR, name, nullptr);
		if (g_file_test(path, G_FILE_TEST_EXISTS))
			photos.push_back(path);
	}
	return photos;
}

} /* namespace lc_test */
