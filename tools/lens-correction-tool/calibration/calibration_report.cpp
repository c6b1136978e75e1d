/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "calibration/calibration_report.h"

#include <algorithm>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/image.h"
#include "common/text_output.h"

namespace lct {

namespace {

constexpr int label_height = 28;
const cv::Scalar corner_colour(0, 200, 0); /* BGR */
const cv::Scalar line_colour(0, 0, 255);
const cv::Scalar label_colour(255, 255, 255);
const cv::Scalar covered_colour(90, 90, 90);
const cv::Scalar unreached_colour(0, 0, 255);
/* Points along each drawn line of the board. */
constexpr int line_samples = 64;
/*
 * Each picture of the sheet is at most this many pixels on its longer
 * side (OpenCV's 640 x 480 samples keep their size), so that the sheet, 3
 * rows of 2 with their labels, is at most 7.7 MB even as raw pixels (square
 * photos; 5.9 MB for 4:3 ones): photos of 5184 x 3944 at their own size
 * made a sheet of 21.7 MB.
 */
constexpr double largest_panel_side = 640;
/* The predicted error's contour lines, px. */
constexpr double contour_levels[] = {0.1, 0.3, 1, 3, 10};

/* The scale of the panels for photos of this size: 1 or less. */
double panel_scale(int width, int height)
{
	return std::min(1.0, largest_panel_side / std::max(width, height));
}

cv::Mat scaled(const cv::Mat &photo, double scale)
{
	if (scale >= 1)
		return photo;
	cv::Mat out;
	cv::resize(photo, out,
		   cv::Size(static_cast<int>(lround(photo.cols * scale)),
			    static_cast<int>(lround(photo.rows * scale))),
		   0, 0, cv::INTER_AREA);
	return out;
}

cv::Point2d through(const cv::Matx33d &h, double x, double y)
{
	const cv::Vec3d u = h * cv::Vec3d(x, y, 1);
	return {u[0] / u[2], u[1] / u[2]};
}

/* The board's rows and columns, each as a polyline of mapped points,
 * scaled to the panel. */
template <typename Map>
void draw_board_lines(cv::Mat &panel, double scale, int cols, int rows, Map map)
{
	auto draw = [&](bool along_rows, int index, int length) {
		std::vector<cv::Point> line;
		for (int i = 0; i <= line_samples; i++) {
			const double t = (length - 1) * i / double(line_samples);
			const cv::Point2d p = (along_rows ? map(t, index) : map(index, t)) * scale;
			/* 4 fraction bits: sub-pixel lines */
			line.push_back({static_cast<int>(lround(p.x * 16)),
					static_cast<int>(lround(p.y * 16))});
		}
		cv::polylines(panel, line, false, line_colour, 1, cv::LINE_AA, 4);
	};
	for (int j = 0; j < rows; j++)
		draw(true, j, cols);
	for (int i = 0; i < cols; i++)
		draw(false, i, rows);
}

/* Empty when the picture does not fit in memory. */
cv::Mat corrected(const cv::Mat &photo, const warp_grid &grid)
{
	image in;
	in.width = static_cast<uint32_t>(photo.cols);
	in.height = static_cast<uint32_t>(photo.rows);
	in.channels = 3;
	in.pixels.assign(photo.data, photo.data + photo.total() * 3);
	image out;
	if (!make_image(in.width, in.height, 3, out))
		return {};
	warp_image(grid, in, out);
	return cv::Mat(photo.rows, photo.cols, CV_8UC3, out.pixels.data()).clone();
}

cv::Mat labelled(const cv::Mat &panel, const std::string &label)
{
	cv::Mat out(panel.rows + label_height, panel.cols, CV_8UC3, cv::Scalar(0, 0, 0));
	panel.copyTo(out(cv::Rect(0, label_height, panel.cols, panel.rows)));
	cv::putText(out, label, cv::Point(6, label_height - 8), cv::FONT_HERSHEY_SIMPLEX, 0.55,
		    label_colour, 1, cv::LINE_AA);
	return out;
}

/* The photo in OpenCV's colour order, read as calibrate read it (in the
 * sensor's frame: a rotation tag is not applied); empty with a message. */
cv::Mat photo_bgr(const std::string &path, std::string &error)
{
	image img;
	if (!read_image_file(path, img, error)) {
		error = "cannot read a photo again for the report: " + error;
		return {};
	}
	static constexpr int from[] = {0, cv::COLOR_GRAY2BGR, cv::COLOR_GRAY2BGR, cv::COLOR_RGB2BGR,
				       cv::COLOR_RGBA2BGR};
	const cv::Mat m(static_cast<int>(img.height), static_cast<int>(img.width),
			CV_8UC(static_cast<int>(img.channels)), img.pixels.data());
	cv::Mat bgr;
	if (img.channels == 2) {
		cv::Mat grey;
		cv::extractChannel(m, grey, 0);
		cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
	} else {
		cv::cvtColor(m, bgr, from[img.channels]);
	}
	return bgr;
}

/* Empty with a message in error when it cannot be made. */
cv::Mat report_row(const board_view &v, const board_fit &fit, size_t index, const warp_grid &grid,
		   int cols, int rows, const char *which, std::string &error)
{
	const cv::Mat photo = photo_bgr(v.name, error);
	if (photo.empty())
		return {};
	const double scale = panel_scale(photo.cols, photo.rows);
	const cv::Matx33d &h = fit.homographies[index];

	cv::Mat raw = scaled(photo, scale).clone();
	draw_board_lines(raw, scale, cols, rows, [&](double x, double y) {
		const cv::Point2d u = through(h, x, y);
		cv::Point2d s;
		lens_source(fit.model, u.x, u.y, s.x, s.y);
		return s;
	});
	for (const cv::Point2d &c : v.corners)
		cv::circle(raw, cv::Point(lround(c.x * scale * 16), lround(c.y * scale * 16)),
			   3 * 16, corner_colour, 1, cv::LINE_AA, 4);

	const cv::Mat whole = corrected(photo, grid);
	if (whole.empty()) {
		error = "the report's picture does not fit in memory";
		return {};
	}
	cv::Mat fixed = scaled(whole, scale).clone();
	draw_board_lines(fixed, scale, cols, rows,
			 [&](double x, double y) { return through(h, x, y); });

	const std::string name = v.name.substr(v.name.find_last_of('/') + 1);
	cv::Mat row;
	cv::hconcat(labelled(raw, std::string(which) + ": " + name +
					  ", corners and fitted lines, " +
					  format_pixels(fit.rms_before[index]) + " before"),
		    labelled(fixed, std::string("corrected by the table, ") +
					    format_pixels(fit.rms_after[index]) + " after"),
		    row);
	return row;
}

/* The mask's cells as the panel's pixels. */
cv::Mat cells_to_panel(const cv::Mat &cells, cv::Size panel, int interpolation)
{
	cv::Mat out;
	cv::resize(cells, out, panel, 0, 0, interpolation);
	return out;
}

/* The boards' reach: the covered part light, each board's outline, and
 * the corners no board reached marked. */
cv::Mat coverage_panel(const board_fit &fit, const board_coverage &c, int cols, int rows,
		       cv::Size panel, double scale)
{
	cv::Mat out(panel, CV_8UC3, cv::Scalar(0, 0, 0));
	out.setTo(covered_colour, cells_to_panel(c.mask, panel, cv::INTER_NEAREST));
	for (const cv::Matx33d &h : fit.homographies) {
		const cv::Point2d outline[4] = {through(h, 0, 0), through(h, cols - 1, 0),
						through(h, cols - 1, rows - 1),
						through(h, 0, rows - 1)};
		std::vector<cv::Point> points;
		for (const cv::Point2d &p : outline)
			points.push_back({static_cast<int>(lround(p.x * scale * 16)),
					  static_cast<int>(lround(p.y * scale * 16))});
		cv::polylines(out, points, true, corner_colour, 1, cv::LINE_AA, 4);
	}
	const cv::Point corners[4] = {{0, 0},
				      {panel.width - 1, 0},
				      {panel.width - 1, panel.height - 1},
				      {0, panel.height - 1}};
	for (int k = 0; k < 4; k++)
		if (!c.corner_reached[k])
			cv::circle(out, corners[k],
				   static_cast<int>(lround(c.corner_reach * scale)),
				   unreached_colour, 2, cv::LINE_AA);
	return out;
}

/* The predicted error over the image, on a logarithmic colour scale from
 * 0.01 px to 10 px, with contour lines and the coverage's edge. */
cv::Mat error_panel(const board_coverage &c, const error_prediction &p, cv::Size panel)
{
	cv::Mat level;
	cv::Mat clipped = cv::min(cv::max(p.map, 0.01), 10.0);
	cv::log(clipped, level);
	level = (level - log(0.01)) * (255 / (log(10.0) - log(0.01)));
	cv::Mat grey;
	level.convertTo(grey, CV_8U);
	cv::Mat coloured;
	cv::applyColorMap(cells_to_panel(grey, panel, cv::INTER_LINEAR), coloured,
			  cv::COLORMAP_VIRIDIS);
	const cv::Mat map = cells_to_panel(p.map, panel, cv::INTER_LINEAR);
	for (double l : contour_levels) {
		std::vector<std::vector<cv::Point>> lines;
		cv::findContours(cv::Mat(map > l), lines, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
		cv::drawContours(coloured, lines, -1, label_colour, 1, cv::LINE_AA);
	}
	std::vector<std::vector<cv::Point>> edge;
	cv::findContours(cells_to_panel(c.mask, panel, cv::INTER_NEAREST), edge, cv::RETR_LIST,
			 cv::CHAIN_APPROX_SIMPLE);
	cv::drawContours(coloured, edge, -1, cv::Scalar(0, 0, 0), 1, cv::LINE_AA);
	return coloured;
}

/* " 0.1 0.3 1 3 10": the contour levels. */
std::string levels_text()
{
	std::string out;
	for (double l : contour_levels)
		out += " " + format_double(l);
	return out;
}

std::string percent(double share)
{
	return std::to_string(static_cast<int>(lround(share * 100))) + " %";
}

cv::Mat coverage_row(const board_fit &fit, const board_coverage &c, const error_prediction &p,
		     int cols, int rows)
{
	const double scale = panel_scale(static_cast<int>(c.width), static_cast<int>(c.height));
	const cv::Size panel(static_cast<int>(lround(c.width * scale)),
			     static_cast<int>(lround(c.height * scale)));
	const std::string unreached = unreached_corners(c);
	cv::Mat row;
	cv::hconcat(labelled(coverage_panel(fit, c, cols, rows, panel, scale),
			     "boards' reach: " + percent(c.share) +
				     (unreached.empty()	   ? ", every corner"
				      : unreached == "any" ? ", no corner"
							   : ", not " + unreached)),
		    labelled(error_panel(c, p, panel), "predicted error up to " +
							       format_pixels(p.largest) +
							       ", lines" + levels_text() + " px"),
		    row);
	return row;
}

} /* namespace */

bool calibration_report_png(const std::vector<board_view> &views, const board_fit &fit,
			    const board_coverage &coverage, const error_prediction &prediction,
			    const warp_grid &grid, int cols, int rows,
			    std::vector<unsigned char> &png, std::string &error)
{
	const auto worst = std::max_element(fit.rms_after.begin(), fit.rms_after.end());
	const auto best = std::min_element(fit.rms_after.begin(), fit.rms_after.end());
	const size_t w = static_cast<size_t>(worst - fit.rms_after.begin());
	const size_t b = static_cast<size_t>(best - fit.rms_after.begin());
	const cv::Mat worst_row = report_row(views[w], fit, w, grid, cols, rows, "worst", error);
	if (worst_row.empty())
		return false;
	const cv::Mat best_row = report_row(views[b], fit, b, grid, cols, rows, "best", error);
	if (best_row.empty())
		return false;
	cv::Mat sheet;
	cv::vconcat(std::vector<cv::Mat>{worst_row, best_row,
					 coverage_row(fit, coverage, prediction, cols, rows)},
		    sheet);
	png.clear();
	if (!cv::imencode(".png", sheet, png)) {
		error = "cannot encode the report as PNG";
		return false;
	}
	return true;
}

} /* namespace lct */
