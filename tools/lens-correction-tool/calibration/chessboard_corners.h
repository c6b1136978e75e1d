/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/image.h"

namespace lct {

/* A chessboard's inner corners, where four squares meet: a board of 10 x 7
 * squares has 9 x 6. */
struct board_size {
	int cols;
	int rows;
};

/*
 * The bounds of a calibration's photos, checked before any photo is
 * decoded. Each photo is decoded alone and only its corners are kept, so
 * that memory does not grow with the photos; what grows is the time, about
 * a second for the corner search of a 20-megapixel photo: at most 1000
 * photos (a few dozen well spread ones already fix the lens), each within
 * the image limits, and at most 2^32 pixels together (200 photos of 20
 * megapixels, or the 1000 of any size up to 4 megapixels).
 */
constexpr size_t max_photos = 1000;
constexpr uint64_t max_photo_pixels_together = uint64_t{1} << 32;

/* One photo of a calibration, searched for the board. */
struct photo_corners {
	std::string path;
	bool found;
	std::vector<cv::Point2d> corners; /* inner corners, row by row */
	/* Where the board is not found: the inner corners of the board the
	 * photo shows instead, as OpenCV's other detector sees it (0 x 0 when
	 * it sees none). */
	board_size seen;
};

struct photo_set {
	unsigned width;
	unsigned height;
	std::vector<photo_corners> photos; /* in the order given */
	/* When the search stopped because the photos show a board of
	 * another size: that size (else 0 x 0). */
	board_size shown_instead;
};

/*
 * Reads the photos (PNG, JPEG, binary PGM/PPM, as grey) and finds the
 * board's inner corners with sub-pixel refinement, several photos at a
 * time but never more than about 64 megapixels of them at once.
 *
 * Before any photo is decoded, their number, each one's header and their
 * pixels together are checked against the limits above, and their sizes
 * against each other. A photo larger than 2 megapixels is searched at a
 * reduced size and its corners refined at its own, so that a search that
 * finds nothing costs about what one that succeeds does.
 *
 * When none of the first three photos (or of all, when fewer) shows the
 * board but each shows one of the same other size, the search stops at
 * once: the board was counted wrong (squares for inner corners, most
 * often). False with a message for that, and for a photo that cannot be
 * read or whose size differs from the first one's.
 */
bool find_board_corners(const std::vector<std::string> &paths, board_size board, photo_set &out,
			std::string &error);

/*
 * The same in two steps, so that a program can judge the photos' size
 * before any is decoded: read_photo_headers checks the number, the headers
 * and the sizes, and sets out's size and paths; find_board_corners then
 * searches the photos of set.
 */
bool read_photo_headers(const std::vector<std::string> &paths, photo_set &out, std::string &error);
bool find_board_corners(photo_set &set, board_size board, std::string &error);

/* What the board the photos show instead says of the size asked for, as
 * a sentence: "a board of 12x9 squares has 11x8 inner corners"; empty
 * when the photos agree on no other size. */
std::string board_mistake(const photo_set &set, board_size asked);

/*
 * The inner corners of one grey photo, refined to sub-pixel positions;
 * false when the board is not found, with seen set as above.
 */
bool find_corners_in(const cv::Mat &grey, board_size board, std::vector<cv::Point2d> &corners,
		     board_size &seen);

/* OpenCV's own log off: the commands say in one line of their own what
 * went wrong. */
void silence_opencv_log();

} /* namespace lct */
