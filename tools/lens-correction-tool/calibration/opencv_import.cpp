/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * import-opencv: the lens model fitted to a calibration that OpenCV wrote
 * (cv::FileStorage, YAML or XML), over the whole image, and written into
 * the configuration as calibrate writes it.
 */
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "calibration/chessboard_corners.h"
#include "calibration/map_fit.h"
#include "cli/args.h"
#include "cli/print.h"
#include "cli/tool_error.h"
#include "commands/calibration_apply.h"
#include "commands/commands.h"
#include "commands/service_bus.h"
#include "common/text_output.h"
#include "session/session.h"

namespace {

constexpr char import_help[] =
	"Usage: lens-correction-tool import-opencv [--root DIR] [--axis fit|keep|centre]\n"
	"       [--dry-run] [--json] FILE\n"
	"Reads a calibration written by OpenCV (YAML or XML with camera_matrix,\n"
	"distortion_coefficients, image_width and image_height), fits the lens model\n"
	"to OpenCV's distortion over the whole image and writes the coefficients and\n"
	"the axis for that image size through the library. Prints the largest and the\n"
	"RMS distance in pixels between the two models' source positions.\n"
	"  --axis fit     fit the optical axis (default); keep: the configured one;\n"
	"                 centre: the image centre\n"
	"  --dry-run      fit and print, write nothing into the configuration\n"
	"  --json         one JSON object instead of lines\n"
	"  --root DIR     the camera's directories are below DIR (default /)\n"
	"  -v, --verbose  show the library's messages\n";

constexpr option_spec import_options[] = {root_option, verbose_option, help_option,
					  json_option, axis_option,    dry_run_option};

/* The tangential terms alone may move a pixel this far (px) before the
 * radial model's fit is worth a warning. */
constexpr double tangential_warning = 0.5;
/* About this many samples along the smaller side for the fit; every pixel
 * for the deviations. */
constexpr double fit_samples_per_side = 120;

struct opencv_calibration {
	cv::Mat camera;	    /* 3x3, CV_64F */
	cv::Mat distortion; /* 1xN, CV_64F */
	unsigned width;
	unsigned height;
};

opencv_calibration read_opencv_file(const std::string &path)
{
	cv::FileStorage fs;
	try {
		if (!fs.open(path, cv::FileStorage::READ))
			failure(path + ": cannot be opened as an OpenCV file (YAML or XML)");
	} catch (const cv::Exception &e) {
		failure(path + ": not an OpenCV file that can be read (" + e.err + ")");
	}
	opencv_calibration c{};
	auto node = [&](const char *name) {
		cv::FileNode n = fs[name];
		if (n.empty() || n.isNone())
			failure(path + ": no " + name + " node");
		return n;
	};
	int w = 0;
	int h = 0;
	try {
		node("camera_matrix") >> c.camera;
		node("distortion_coefficients") >> c.distortion;
		w = static_cast<int>(node("image_width"));
		h = static_cast<int>(node("image_height"));
	} catch (const cv::Exception &e) {
		failure(path + ": a node cannot be read (" + e.err + ")");
	}
	if (c.camera.rows != 3 || c.camera.cols != 3 || c.camera.channels() != 1)
		failure(path + ": camera_matrix is not a 3x3 matrix");
	c.camera.convertTo(c.camera, CV_64F);
	const size_t n = c.distortion.total();
	if (c.distortion.channels() != 1 || (n != 4 && n != 5 && n != 8 && n != 12 && n != 14))
		failure(path + ": distortion_coefficients has " + std::to_string(n) +
			" values, not 4, 5, 8, 12 or 14");
	c.distortion = c.distortion.reshape(1, 1);
	c.distortion.convertTo(c.distortion, CV_64F);
	if (w < 1 || h < 1 || w > 16384 || h > 16384)
		failure(path + ": image_width and image_height must be from 1 to 16384, not " +
			std::to_string(w) + " and " + std::to_string(h));
	const double fx = c.camera.at<double>(0, 0);
	const double fy = c.camera.at<double>(1, 1);
	if (!(fx > 0 && fy > 0) || !cv::checkRange(c.camera) || !cv::checkRange(c.distortion))
		failure(path + ": camera_matrix needs positive focal lengths and finite values");
	c.width = static_cast<unsigned>(w);
	c.height = static_cast<unsigned>(h);
	return c;
}

/* OpenCV's source position of every output pixel, as undistort() samples. */
void opencv_maps(const opencv_calibration &c, const cv::Mat &distortion, cv::Mat &x, cv::Mat &y)
{
	cv::initUndistortRectifyMap(c.camera, distortion, cv::noArray(), c.camera,
				    cv::Size(static_cast<int>(c.width), static_cast<int>(c.height)),
				    CV_32FC1, x, y);
}

/* The largest distance between the source positions of two map pairs. */
double largest_distance(const cv::Mat &ax, const cv::Mat &ay, const cv::Mat &bx, const cv::Mat &by)
{
	cv::Mat dx;
	cv::Mat dy;
	cv::Mat d;
	cv::subtract(ax, bx, dx);
	cv::subtract(ay, by, dy);
	cv::magnitude(dx, dy, d);
	double largest = 0;
	cv::minMaxLoc(d, nullptr, &largest);
	return largest;
}

struct deviation {
	double largest;
	double rms;
};

deviation model_deviation(const lens_model &m, const cv::Mat &x, const cv::Mat &y)
{
	deviation d{0, 0};
	double sum = 0;
	for (int r = 0; r < x.rows; r++)
		for (int col = 0; col < x.cols; col++) {
			double sx = 0;
			double sy = 0;
			lens_source(m, col, r, sx, sy);
			const double e = hypot(sx - x.at<float>(r, col), sy - y.at<float>(r, col));
			d.largest = std::max(d.largest, e);
			sum += e * e;
		}
	d.rms = sqrt(sum / x.total());
	return d;
}

std::string px(double v)
{
	char text[32];
	snprintf(text, sizeof text, "%.3f px", v);
	return text;
}

} /* namespace */

int run_import_opencv(const std::vector<std::string> &argv)
{
	const parsed_args args = parse_args(argv, import_options);
	if (args.has("help"))
		return print_help(import_help);
	const axis_policy policy = axis_policy_of(args);
	silence_opencv_log();
	if (args.positional.size() != 1)
		usage_error("import-opencv takes one FILE, the calibration OpenCV wrote");

	const opencv_calibration c = read_opencv_file(args.positional[0]);
	/* As calibrate: a dry run on the private copy, a write refused while
	 * the service runs. */
	const bool write = !args.has("dry-run");
	if (write)
		refuse_local_change_while_service_runs();
	library_session session(args, write ? root_access::writes : root_access::read_only);
	calibration_target t = read_calibration_target(session, {c.width, c.height}, policy);
	for (const std::string &note : t.notes)
		fprintf(stderr, "lens-correction-tool: note: %s\n", note.c_str());

	cv::Mat map_x;
	cv::Mat map_y;
	opencv_maps(c, c.distortion, map_x, map_y);
	/* Only the tangential terms p1 and p2, against no distortion. */
	cv::Mat tangential = cv::Mat::zeros(c.distortion.size(), CV_64F);
	tangential.at<double>(2) = c.distortion.at<double>(2);
	tangential.at<double>(3) = c.distortion.at<double>(3);
	cv::Mat tx, ty, ix, iy;
	opencv_maps(c, tangential, tx, ty);
	opencv_maps(c, cv::Mat::zeros(c.distortion.size(), CV_64F), ix, iy);
	const double tangential_move = largest_distance(tx, ty, ix, iy);
	if (tangential_move > tangential_warning)
		fprintf(stderr,
			"lens-correction-tool: warning: the tangential terms alone move pixels by "
			"up to %s; the library's model is radial and leaves that out\n",
			px(tangential_move).c_str());

	source_samples samples;
	const int step =
		std::max(1, static_cast<int>(std::min(c.width, c.height) / fit_samples_per_side));
	for (int r = 0; r < map_x.rows; r += step)
		for (int col = 0; col < map_x.cols; col += step) {
			samples.output.push_back({double(col), double(r)});
			samples.source.push_back(
				{map_x.at<float>(r, col), map_y.at<float>(r, col)});
		}
	lens_model start = t.start;
	if (t.terms.fit_axis) {
		start.axis_x = c.camera.at<double>(0, 2);
		start.axis_y = c.camera.at<double>(1, 2);
	}
	const lens_model m = fit_source_samples(samples, start, t.terms);
	check_fitted_model(t, m);
	const deviation d = model_deviation(m, map_x, map_y);

	if (write)
		write_fitted_model(session, t, m);
	if (write && !mode_note().empty())
		fprintf(stderr, "lens-correction-tool: note: %s\n", mode_note().c_str());

	if (args.has("json")) {
		json_writer j;
		j.begin_object();
		j.key("file").value(args.positional[0]);
		j.key("width").value(c.width).key("height").value(c.height);
		j.key("largest_deviation").value(d.largest).key("rms_deviation").value(d.rms);
		j.key("tangential_largest").value(tangential_move);
		j.key("coefficients").begin_array();
		for (uint32_t k = 0; k < t.count && k < 4; k++)
			j.begin_object()
				.key("key")
				.value("c" + std::to_string(k + 1))
				.key("value")
				.value(m.c[k])
				.key("fitted")
				.value(t.terms.free[k])
				.end_object();
		j.end_array();
		j.key("optical_axis").begin_object();
		j.key("x").value(m.axis_x).key("y").value(m.axis_y);
		j.key("fitted").value(t.terms.fit_axis).key("written").value(write && t.write_axis);
		j.end_object();
		j.key("written").value(write);
		j.end_object();
		print_text(j.text());
		return 0;
	}
	const std::string &config = session.config_path();
	std::string out = "deviation from OpenCV's model over " + std::to_string(c.width) + "x" +
			  std::to_string(c.height) + ": largest " + px(d.largest) + ", rms " +
			  px(d.rms) + "\n";
	out += fitted_values_text(t, m);
	out += write ? "written to " + config + " for " + std::to_string(c.width) + "x" +
			       std::to_string(c.height) + "\n"
		     : "dry run: nothing written\n";
	print_text(out);
	return 0;
}
