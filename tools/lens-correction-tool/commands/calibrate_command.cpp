/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * calibrate: the lens model fitted to photographs of a flat chessboard,
 * and written into the configuration through the library's setters.
 */
#include <stdio.h>

#include <string>
#include <vector>

#include "calibration/board_fit.h"
#include "calibration/calibration_report.h"
#include "calibration/chessboard_corners.h"
#include "calibration/fit_prediction.h"
#include "cli/args.h"
#include "cli/print.h"
#include "cli/tool_error.h"
#include "commands/calibration_apply.h"
#include "commands/commands.h"
#include "commands/service_bus.h"
#include "common/output_file.h"
#include "common/text_output.h"
#include "lens_correction.h"
#include "session/session.h"

namespace lct {

namespace {

// Runs the calibration from command line to saved model: it checks the arguments, finds the board
// in the photos, fits the model, tests the fit, and only then writes it. Each stage leaves through
// a thrown tool_error, so a fit that is refused changes nothing in the configuration. Photos
// without a board are left out, and an index list ties the fit's entries back to the photo list
// for both the text and the JSON result. Notes and warnings go to stderr, which keeps stdout to
// the result alone.
constexpr char calibrate_help[] =
	"Usage: lens-correction-tool calibrate --board COLSxROWS [--root DIR]\n"
	"       [--axis fit|keep|centre] [--dry-run] [--json] [--report OUT.png] PHOTO...\n"
	"Finds the board's COLS x ROWS inner corners in each photo (JPEG, PNG; all of\n"
	"one size), fits the lens model P(r) = c1 + c2 r + c3 r^2 + c4 r^3 and the\n"
	"optical axis to them, one homography per photo, and writes the coefficients\n"
	"and the axis for the photos' size through the library. Read-only\n"
	"coefficients and c1 keep their values. Prints the RMS residual of each photo\n"
	"before (a homography on the raw photo) and after the fit, in pixels.\n"
	"  --board COLSxROWS  inner corners of the board, e.g. 9x6\n"
	"  --axis fit     fit the optical axis (default); keep: the configured one;\n"
	"                 centre: the image centre\n"
	"  --dry-run      fit and print, write nothing into the configuration\n"
	"  --report FILE  a PNG sheet of the worst and the best photo, raw and corrected\n"
	"  --json         one JSON object instead of lines\n"
	"  --root DIR     the camera's directories are below DIR (default /)\n"
	"  -v, --verbose  show the library's messages\n";

constexpr option_spec board_option{"board", 0, true};
constexpr option_spec report_option{"report", 0, true};
// parse_args knows only the options listed here. The values are fetched later by long name, so a
// name changed in a spec must be changed in the args.value and args.has calls too.
constexpr option_spec calibrate_options[] = {root_option,    verbose_option, help_option,
					     json_option,    board_option,   axis_option,
					     dry_run_option, report_option};

/* At least this many photos must show the board. */
constexpr size_t least_photos = 3;
/*
 * Photos whose board corners move less than this share of the smaller
 * image side between any two of them show one pose: the axis and the
 * terms of P then trade against the homographies.
 */
constexpr double least_pose_spread = 0.05;
/* A fit whose source positions are this uncertain (px, one standard
 * deviation) is not worth writing. */
constexpr double largest_uncertainty = 2;

board_size board_argument(const parsed_args &args)
{
	const std::string *b = args.value("board");
	if (!b)
		usage_error("calibrate: --board COLSxROWS is required, e.g. --board 9x6");
	// "9x6" splits into "9" and "6". With "9x6x2" the rest is "6x2" and with "x6" the first part
	// is empty; int_argument refuses both.
	const size_t x = b->find('x');
	if (x == std::string::npos)
		usage_error("--board " + *b + ": give COLSxROWS, e.g. 9x6");
	/* OpenCV's corner finder needs at least 3 inner corners a side. */
	const int cols = static_cast<int>(int_argument("--board columns", b->substr(0, x), 3, 100));
	const int rows = static_cast<int>(int_argument("--board rows", b->substr(x + 1), 3, 100));
	return {cols, rows};
}

/* What the fit says of itself beside the values: how much of the image
 * the boards covered, and the error it predicts. */
struct fit_account {
	board_coverage coverage;
	error_prediction prediction;
};

std::string percent(double share)
{
	// Rounded to the nearest whole number: 0.876 gives "88 %", and 0.996 already gives "100 %".
	return std::to_string(static_cast<int>(lround(share * 100))) + " %";
}

/* Where the boards left corners of the image uncovered: what that means
 * for the fit, in a line; else empty. */
std::string unreached_warning(const fit_account &a)
{
	// The text has three forms that the code below relies on: empty when each corner was reached,
	// "any" when none was, else the corner names joined by " and ".
	const std::string unreached = unreached_corners(a.coverage);
	if (unreached.empty())
		return "";
	// Only the corners no board reached count here; the largest of their predicted errors goes
	// into the message.
	double there = 0;
	for (int k = 0; k < 4; k++)
		if (!a.coverage.corner_reached[k])
			there = std::max(there, a.prediction.largest_in_corner[k]);
	// Picks singular or plural wording: a single name has no " and " in it.
	const bool one = unreached != "any" && unreached.find(" and ") == std::string::npos;
	return "no board reached " +
	       (unreached == "any" ? "any corner"
				   : "the " + unreached + (one ? " corner" : " corners")) +
	       " of the image: the model is extrapolated there, with a predicted error of up to " +
	       format_pixels(there) + " if the lens follows it; photos with the board in " +
	       (one ? "that corner" : "the corners") + " pin it down";
}

std::string result_text(const photo_set &set, const std::vector<size_t> &used, const board_fit &fit,
			const fit_account &a, const calibration_target &t, bool written,
			const std::string &config)
{
	std::string out;
	// fit holds one entry per used photo, not per photo given. With used = {0, 2}, entry 1 of fit
	// belongs to set.photos[2].
	for (size_t i = 0; i < used.size(); i++)
		out += set.photos[used[i]].path + ": rms " + format_pixels(fit.rms_before[i]) +
		       " before, " + format_pixels(fit.rms_after[i]) + " after\n";
	out += "all " + std::to_string(used.size()) + " photos: rms " +
	       format_pixels(fit.rms_before_all) + " before, " + format_pixels(fit.rms_after_all) +
	       " after\n";
	const std::string unreached = unreached_corners(a.coverage);
	out += "coverage: the boards' corners reached " + percent(a.coverage.share) +
	       " of the image, " +
	       (unreached.empty() ? std::string("each of its corners")
		: unreached == "any"
			? std::string("none of its corners")
			: "not its " + unreached + " corner" +
				  (unreached.find(" and ") == std::string::npos ? "" : "s")) +
	       "\n";
	out += "predicted error of the source positions: up to " +
	       format_pixels(a.prediction.largest) + " over the image, " +
	       format_pixels(a.prediction.largest_covered) + " where the boards reached (" +
	       std::to_string(static_cast<int>(predicted_deviations)) +
	       " standard deviations of the fit)\n";
	out += fitted_values_text(t, fit.model);
	// The size is part of the message because the values are written for the photos' size.
	out += written ? "written to " + config + " for " + std::to_string(t.size.width) + "x" +
				 std::to_string(t.size.height) + "\n"
		       : "dry run: nothing written\n";
	return out;
}

std::string result_json(const photo_set &set, const std::vector<size_t> &used, const board_fit &fit,
			const fit_account &a, const calibration_target &t, board_size board,
			bool written)
{
	json_writer j;
	j.begin_object();
	j.key("board").begin_object().key("cols").value(board.cols).key("rows").value(board.rows);
	j.end_object();
	j.key("width").value(t.size.width).key("height").value(t.size.height);
	j.key("photos").begin_array();
	// u walks through used while i walks through the photos. This works because run_calibrate
	// fills used in ascending order. A photo without a board gets its path and "found" but no rms
	// keys.
	size_t u = 0;
	for (size_t i = 0; i < set.photos.size(); i++) {
		j.begin_object().key("path").value(set.photos[i].path);
		j.key("found").value(set.photos[i].found);
		if (u < used.size() && used[u] == i) {
			j.key("rms_before").value(fit.rms_before[u]);
			j.key("rms_after").value(fit.rms_after[u]);
			u++;
		}
		j.end_object();
	}
	j.end_array();
	j.key("rms_before").value(fit.rms_before_all).key("rms_after").value(fit.rms_after_all);
	fitted_values_json(j, t, fit.model, written);
	j.key("pose_spread").value(fit.pose_spread);
	// The same figure that run_calibrate holds against largest_uncertainty, so a result that gets
	// printed has passed that limit.
	j.key("uncertainty").value(a.prediction.largest_sigma);
	j.key("coverage").begin_object().key("share").value(a.coverage.share);
	j.key("corners_reached").begin_object();
	// The order has to be that of corner_reached: clockwise from the top left.
	static const char *const corners[4] = {"top_left", "top_right", "bottom_right",
					       "bottom_left"};
	for (int k = 0; k < 4; k++)
		j.key(corners[k]).value(a.coverage.corner_reached[k]);
	j.end_object().end_object();
	j.key("predicted_error").begin_object();
	j.key("largest").value(a.prediction.largest);
	j.key("largest_covered").value(a.prediction.largest_covered);
	j.key("standard_deviations").value(predicted_deviations);
	j.end_object();
	j.key("written").value(written);
	j.end_object();
	return j.text();
}

} /* namespace */

int run_calibrate(const std::vector<std::string> &argv)
{
	const parsed_args args = parse_args(argv, calibrate_options);
	// Comes before the board is read, so that --help works without the required --board.
	if (args.has("help"))
		return print_help(calibrate_help);
	const board_size board = board_argument(args);
	silence_opencv_log();
	const axis_policy policy = axis_policy_of(args);
	if (args.positional.empty())
		usage_error("calibrate: give the photos of the board");
	const std::string *report = args.value("report");
	// "--report=" parses as an empty value, which value() returns as a non-null pointer.
	if (report && report->empty())
		usage_error("--report: give a file name");

	/* A dry run works on the library's private copy of the camera's
	 * files; a calibration that writes is refused while the service owns
	 * them, as `set` is. */
	const bool write = !args.has("dry-run");
	if (write)
		refuse_local_change_while_service_runs();
	library_session session(args, write ? root_access::writes : root_access::read_only);
	photo_set set;
	std::string why;
	// The headers come first because they give the common image size, which the session must have
	// before the starting model can be read.
	if (!read_photo_headers(args.positional, set, why))
		failure(why);
	// Also settles which terms the fit may move. It throws for a configuration that cannot be
	// fitted, before the search for corners begins.
	const calibration_target t =
		read_calibration_target(session, {set.width, set.height}, policy);
	for (const std::string &note : t.notes)
		fprintf(stderr, "lens-correction-tool: note: %s\n", note.c_str());
	// When shown_instead holds a board size, the message suggests it as the --board to give; cols
	// 0 means there is none to suggest.
	if (!find_board_corners(set, board, why))
		failure(set.shown_instead.cols == 0
				? why
				: why + "; give --board " + std::to_string(set.shown_instead.cols) +
					  "x" + std::to_string(set.shown_instead.rows) +
					  "; nothing written");
	// views and used grow together: views[n] is the board seen in set.photos[used[n]]. The fit's
	// per-photo results follow the same order.
	std::vector<board_view> views;
	std::vector<size_t> used;
	for (size_t i = 0; i < set.photos.size(); i++) {
		if (!set.photos[i].found) {
			fprintf(stderr,
				"lens-correction-tool: %s: no board of %dx%d inner corners found; "
				"left out\n",
				set.photos[i].path.c_str(), board.cols, board.rows);
			continue;
		}
		views.push_back({set.photos[i].path, set.photos[i].corners});
		used.push_back(i);
	}
	// Counts the photos with a board, not those given: five photos of which two show it are
	// refused.
	if (views.size() < least_photos) {
		const std::string mistake = board_mistake(set, board);
		failure("only " + std::to_string(views.size()) + " of " +
			std::to_string(set.photos.size()) + " photos show the board: at least " +
			std::to_string(least_photos) + " are needed" +
			(mistake.empty() ? "" : "; " + mistake) + "; nothing written");
	}

	// Starts from t.start and moves only the terms that t.terms leaves free.
	board_fit fit;
	if (!fit_board(views, board.cols, board.rows, set.width, set.height, t.start, t.terms, fit,
		       why))
		failure(why);
	// The smaller side sets the scale: for 1280 x 960 photos the corners must move at least 0.05 *
	// 960 = 48 px between some two of them.
	const double side = std::min(set.width, set.height);
	if (fit.pose_spread < least_pose_spread * side)
		failure("the photos show the board in nearly one pose (its corners move at most " +
			format_pixels(fit.pose_spread) +
			" between photos): the fit is ill-conditioned; take photos with the board "
			"tilted and moved across the image; nothing written");
	const board_coverage coverage =
		coverage_of(fit, board.cols, board.rows, set.width, set.height);
	// coverage serves twice: it is kept for the output, and predict_error uses it to tell the
	// covered part of the image from the rest.
	const fit_account account{coverage, predict_error(fit.spread, fit.model, coverage)};
	// Written as "not within" rather than "greater than", so that a NaN from a degenerate fit is
	// refused as well.
	if (!(account.prediction.largest_sigma <= largest_uncertainty))
		failure("the fit is ill-conditioned: its source positions are uncertain by up "
			"to " +
			format_pixels(account.prediction.largest_sigma) +
			" (the solver's covariance); take more photos, the board tilted and near "
			"the image's corners; nothing written");
	// Throws if the model breaks a limit. write_fitted_model depends on this having passed, as it
	// converts the axis to unsigned without testing it again.
	check_fitted_model(t, fit.model);

	/* The report is made before the configuration changes, and appears
	 * only when the configuration could be written. */
	output_file report_file;
	// Stays empty when it is the fwrite below that fails, which is how the message tells that case
	// from a failed open.
	std::string error;
	if (report) {
		std::vector<unsigned char> png;
		if (!calibration_report_png(views, fit, account.coverage, account.prediction,
					    fitted_grid(session, t, fit.model), board.cols,
					    board.rows, png, error))
			failure(error);
		// The order matters: the stream is there to write to only once open has succeeded.
		if (!report_file.open(*report, error) ||
		    fwrite(png.data(), 1, png.size(), report_file.stream()) != png.size())
			failure(error.empty() ? "cannot write " + *report : error);
	}
	// If this throws, the commit further down is not reached.
	if (write)
		write_fitted_model(session, t, fit.model);
	// Said only after a real write, when it matters whether the library's present mode uses the
	// new coefficients.
	if (write && !mode_note().empty())
		fprintf(stderr, "lens-correction-tool: note: %s\n", mode_note().c_str());
	if (report && !report_file.commit(error))
		failure(error);

	if (const std::string warning = unreached_warning(account); !warning.empty())
		fprintf(stderr, "lens-correction-tool: warning: %s\n", warning.c_str());
	// Printed last, when the configuration and the report are already in place. A failed write to
	// stdout therefore changes the exit status, not what was saved.
	print_text(args.has("json")
			   ? result_json(set, used, fit, account, t, board, write)
			   : result_text(set, used, fit, account, t, write, session.config_path()));
	return 0;
}

} /* namespace lct */
