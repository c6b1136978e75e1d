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
/*
 * Photos are searched at no more than about this many pixels (2 Mi, a
 * 1920 x 1080 frame): OpenCV's search for a board it does not find tries
 * every threshold it knows, about 20 times the work of one that succeeds
 * at once, and on a 20-megapixel photo that is seconds.
 */
constexpr uint64_t search_pixels = uint64_t{1} << 21;
/* Photos decoded and searched at once hold at most about this many pixels
 * together (each takes some five times its pixels while it is searched). */
constexpr uint64_t pixels_in_flight = uint64_t{1} << 26;
/* The photos whose boards decide that the board was counted wrong. */
constexpr size_t deciding_photos = 3;

bool same_board(board_size a, board_size b)
{
	return (a.cols == b.cols && a.rows == b.rows) || (a.cols == b.rows && a.rows == b.cols);
}

std::string size_text(board_size b)
{
	return std::to_string(b.cols) + "x" + std::to_string(b.rows);
}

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

/* A copy of grey reduced by a whole factor to at most `pixels`. */
cv::Mat reduced(const cv::Mat &grey, uint64_t pixels, int &k)
{
	k = 1;
	while (uint64_t(grey.cols / k) * uint64_t(grey.rows / k) > pixels)
		k++;
	if (k == 1)
		return grey;
	cv::Mat small;
	cv::resize(grey, small, cv::Size(grey.cols / k, grey.rows / k), 0, 0, cv::INTER_AREA);
	return small;
}

/*
 * The board OpenCV's sector-based detector sees, whatever its size (it
 * grows from a 3 x 3 corner start); 0 x 0 when it sees none. It looks at
 * no more than 2^18 pixels (a 640 x 480 photo at half its size): it only
 * tells the board's size, and on more pixels it takes several times the
 * other search's time.
 */
board_size board_seen(const cv::Mat &grey)
{
	int k = 1;
	const cv::Mat small = reduced(grey, uint64_t{1} << 18, k);
	std::vector<cv::Point2f> corners;
	cv::Mat meta;
	try {
		if (!cv::findChessboardCornersSB(small, cv::Size(3, 3), corners,
						 cv::CALIB_CB_LARGER, meta))
			return {0, 0};
	} catch (const cv::Exception &) {
		return {0, 0};
	}
	return {meta.cols, meta.rows};
}

/* OpenCV's search for the board. `thorough` adds its adaptive thresholds,
 * which find boards the others miss; tried on a photo without that board
 * they are most of the search's time. */
bool classic_search(const cv::Mat &grey, board_size board, bool thorough,
		    std::vector<cv::Point2f> &corners)
{
	return cv::findChessboardCorners(grey, cv::Size(board.cols, board.rows), corners,
					 (thorough ? cv::CALIB_CB_ADAPTIVE_THRESH : 0) |
						 cv::CALIB_CB_NORMALIZE_IMAGE |
						 cv::CALIB_CB_FAST_CHECK);
}

/* A photo as it is searched: reduced where it is large. */
struct search_image {
	cv::Mat grey; /* the photo */
	cv::Mat small;
	int k;
};

search_image search_image_of(const cv::Mat &grey)
{
	search_image s{grey, {}, 1};
	s.small = reduced(grey, search_pixels, s.k);
	return s;
}

bool holds(board_size seen, board_size board)
{
	return (seen.cols >= board.cols && seen.rows >= board.rows) ||
	       (seen.cols >= board.rows && seen.rows >= board.cols);
}

/* find_corners_in, with the board seen already known where known is set. */
bool search(const search_image &s, board_size board, std::vector<cv::Point2d> &out,
	    board_size &seen, bool known)
{
	out.clear();
	std::vector<cv::Point2f> corners;
	bool found = classic_search(s.small, board, true, corners);
	if (found && s.k > 1) {
		/* Refined where they were found, then on the photo itself
		 * (pixel centres at integers in both). */
		refine(s.small, corners, window_for(corners, board, 1));
		for (cv::Point2f &c : corners)
			c = {(c.x + 0.5f) * s.k - 0.5f, (c.y + 0.5f) * s.k - 0.5f};
	}
	if (!found) {
		if (!known)
			seen = board_seen(s.small);
		/* The photo itself is searched where the reduced one shows no
		 * board, or one that holds the board asked for (a small board
		 * far away). */
		if (s.k > 1 && (seen.cols == 0 || holds(seen, board)))
			found = classic_search(s.grey, board, true, corners);
		if (!found)
			return false;
	}
	seen = {0, 0};
	refine(s.grey, corners, window_for(corners, board, 1));
	out.assign(corners.begin(), corners.end());
	return true;
}

struct search_state {
	const std::vector<std::string> &paths;
	board_size board;
	std::vector<photo_corners> &photos;
	std::vector<std::string> errors; /* each photo's, "" when it was read */
	std::vector<image> kept;	 /* the deciding photos, decoded, where kept */
	std::vector<bool> seen_known;	 /* the deciding photos' seen boards */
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

/*
 * The first photos, searched quickly: without the adaptive thresholds, and
 * where that finds nothing, for the board they show instead. Only a board
 * missed by both searches in every one of them stops the calibration, so
 * the quick search decides nothing else.
 */
void search_deciding(search_state &st, size_t first, bool keep)
{
	for (;;) {
		if (st.stop.load())
			return;
		const size_t i = st.next.fetch_add(1);
		if (i >= first)
			return;
		image grey;
		if (!decode(st, i, grey))
			return;
		const search_image s = search_image_of(mat_of(grey));
		std::vector<cv::Point2f> corners;
		if (!classic_search(s.small, st.board, false, corners)) {
			st.photos[i].seen = board_seen(s.small);
			st.seen_known[i] = true;
		}
		if (keep)
			st.kept[i] = std::move(grey);
	}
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
		image grey = i < st.kept.size() ? std::move(st.kept[i]) : image{};
		if (grey.pixels.empty() && !decode(st, i, grey))
			return;
		const bool known = i < st.seen_known.size() && st.seen_known[i];
		p.found = search(search_image_of(mat_of(grey)), st.board, p.corners, p.seen, known);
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

/* The board of another size that every one of the first photos shows
 * instead of the one asked for; 0 x 0 when they do not agree on one. */
board_size shown_by_first(const search_state &st, size_t first)
{
	const board_size s = st.photos[0].seen;
	for (size_t i = 0; i < first; i++)
		if (!st.seen_known[i] || st.photos[i].seen.cols == 0 ||
		    !same_board(st.photos[i].seen, s))
			return {0, 0};
	return same_board(s, st.board) ? board_size{0, 0} : s;
}

} /* namespace */

void silence_opencv_log()
{
	cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
}

bool find_corners_in(const cv::Mat &grey, board_size board, std::vector<cv::Point2d> &out,
		     board_size &seen)
{
	seen = {0, 0};
	return search(search_image_of(grey), board, out, seen, false);
}

bool read_photo_headers(const std::vector<std::string> &paths, photo_set &set, std::string &error)
{
	set = {0, 0, {}, {0, 0}};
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
	set.photos.assign(paths.size(), {{}, false, {}, {0, 0}});
	for (size_t i = 0; i < paths.size(); i++)
		set.photos[i].path = paths[i];
	return true;
}

bool find_board_corners(photo_set &set, board_size board, std::string &error)
{
	if (set.photos.empty()) {
		error = "no photos to search";
		return false;
	}
	std::vector<std::string> paths;
	for (const photo_corners &p : set.photos)
		paths.push_back(p.path);
	std::vector<photo_corners> photos = set.photos;
	set.shown_instead = {0, 0};
	const size_t first = std::min(deciding_photos, paths.size());
	search_state st{paths,
			board,
			photos,
			std::vector<std::string>(paths.size()),
			std::vector<image>(first),
			std::vector<bool>(first, false)};
	const uint64_t each = std::max<uint64_t>(uint64_t{set.width} * set.height, 1);
	const int threads = std::max(cv::getNumThreads(), 1);
	auto workers_for = [&](size_t photos_to_search) {
		return static_cast<int>(std::clamp<uint64_t>(
			pixels_in_flight / each, 1, std::min<uint64_t>(threads, photos_to_search)));
	};
	/* The deciding photos decoded once, where they take little room. */
	const bool keep = first * each <= pixels_in_flight / 2;
	in_parallel(workers_for(first), [&st, first, keep] { search_deciding(st, first, keep); });
	board_size shown{0, 0};
	if (!st.stop.load()) {
		shown = shown_by_first(st, first);
		if (shown.cols == 0) {
			st.next.store(0);
			in_parallel(workers_for(paths.size()), [&st] { search_photos(st); });
		}
	}

	for (const std::string &e : st.errors)
		if (!e.empty()) {
			error = e;
			return false;
		}
	set.photos = std::move(photos);
	if (shown.cols != 0) {
		/* Oriented as asked. */
		if ((board.cols > board.rows) != (shown.cols > shown.rows))
			std::swap(shown.cols, shown.rows);
		set.shown_instead = shown;
		error = "no board of " + size_text(board) + " inner corners in the first " +
			std::to_string(first) + (first == 1 ? " photo" : " photos") +
			", but one of " + size_text(shown) + ": " + board_mistake(set, board);
		return false;
	}
	return true;
}

bool find_board_corners(const std::vector<std::string> &paths, board_size board, photo_set &set,
			std::string &error)
{
	return read_photo_headers(paths, set, error) && find_board_corners(set, board, error);
}

std::string board_mistake(const photo_set &set, board_size asked)
{
	board_size shown = set.shown_instead;
	if (shown.cols == 0) {
		/* The size most of the photos without the board show. */
		size_t best = 0;
		for (const photo_corners &p : set.photos) {
			if (p.found || p.seen.cols == 0)
				continue;
			size_t n = 0;
			for (const photo_corners &q : set.photos)
				n += !q.found && q.seen.cols != 0 && same_board(p.seen, q.seen);
			if (n > best) {
				best = n;
				shown = p.seen;
			}
		}
		const size_t missing = static_cast<size_t>(
			std::count_if(set.photos.begin(), set.photos.end(),
				      [](const photo_corners &p) { return !p.found; }));
		if (best == 0 || 2 * best < missing || same_board(shown, asked))
			return "";
	}
	/* Oriented as asked, for the message. */
	if ((shown.cols > shown.rows) != (asked.cols > asked.rows))
		std::swap(shown.cols, shown.rows);
	if (shown.cols == asked.cols - 1 && shown.rows == asked.rows - 1)
		return "a board of " + size_text(asked) + " squares has " + size_text(shown) +
		       " inner corners";
	return "the board has " + size_text(shown) +
	       " inner corners (where four squares meet), not " + size_text(asked);
}

} /* namespace lct */
