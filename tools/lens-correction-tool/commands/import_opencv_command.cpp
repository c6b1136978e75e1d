/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * import-opencv: the lens model fitted to a calibration that OpenCV wrote
 * (calibration/opencv_import.h), over the whole image, and written into
 * the configuration as calibrate writes it.
 */
#include <stdio.h>

#include <string>
#include <vector>

#include "calibration/chessboard_corners.h"
#include "calibration/map_fit.h"
#include "calibration/opencv_import.h"
#include "cli/args.h"
#include "cli/print.h"
#include "cli/tool_error.h"
#include "commands/calibration_apply.h"
#include "commands/commands.h"
#include "commands/service_bus.h"
#include "common/text_output.h"
#include "session/session.h"

namespace lct {

namespace {

constexpr char import_help[] =
	"Usage: lens-correction-tool import-opencv [--root DIR] [--axis fit|keep|centre]\n"
	"       [--dry-run] [--force] [--json] FILE\n"
	"Reads a calibration written by OpenCV (YAML or XML with camera_matrix,\n"
	"distortion_coefficients, image_width and image_height), fits the lens model\n"
	"to OpenCV's distortion over the whole image and writes the coefficients and\n"
	"the axis for that image size through the library. Prints the largest and the\n"
	"RMS distance in pixels between the two models' source positions, and refuses\n"
	"a fit more than 1 px RMS from OpenCV's model.\n"
	"  --axis fit     fit the optical axis (default); keep: the configured one;\n"
	"                 centre: the image centre\n"
	"  --dry-run      fit and print, write nothing into the configuration\n"
	"  --force        take a fit more than 1 px RMS from OpenCV's model\n"
	"  --json         one JSON object instead of lines\n"
	"  --root DIR     the camera's directories are below DIR (default /)\n"
	"  -v, --verbose  show the library's messages\n";

constexpr option_spec force_option{"force", 0, false};
constexpr option_spec import_options[] = {root_option, verbose_option, help_option, json_option,
					  axis_option, dry_run_option, force_option};

/* The tangential terms alone may move a pixel this far (px) before the
 * radial model's fit is worth a warning. */
constexpr double tangential_warning = 0.5;
/*
 * A fit further than this from OpenCV's model (px, RMS over every pixel)
 * is refused without --force: the library's radial cubic cannot follow
 * that calibration (strong tangential terms, a model that turns within
 * the image), and the picture would bend by pixels. OpenCV's own sample
 * calibration fits to 0.19 px.
 */
constexpr double largest_rms_deviation = 1;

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

	opencv_calibration c;
	std::string error;
	if (!read_opencv_file(args.positional[0], c, error))
		failure(error);
	/* As calibrate: a dry run on the private copy, a write refused while
	 * the service runs. */
	const bool write = !args.has("dry-run");
	if (write)
		refuse_local_change_while_service_runs();
	library_session session(args, write ? root_access::writes : root_access::read_only);
	calibration_target t = read_calibration_target(session, {c.width, c.height}, policy);
	for (const std::string &note : t.notes)
		fprintf(stderr, "lens-correction-tool: note: %s\n", note.c_str());

	const opencv_maps maps = opencv_source_maps(c);
	const double tangential_move = tangential_reach(c);
	if (tangential_move > tangential_warning)
		fprintf(stderr,
			"lens-correction-tool: warning: the tangential terms alone move pixels by "
			"up to %s; the library's model is radial and leaves that out\n",
			format_pixels(tangential_move).c_str());

	const source_samples samples = opencv_samples(c, maps);
	lens_model start = t.start;
	if (t.terms.fit_axis) {
		start.axis_x = principal_x(c);
		start.axis_y = principal_y(c);
	}
	lens_model m;
	if (!fit_source_samples(samples, start, t.terms, m, error))
		failure(error);
	check_fitted_model(t, m);
	const deviation d = model_deviation(m, maps);
	if (d.rms > largest_rms_deviation) {
		const std::string how =
			"the fit deviates from OpenCV's model by " + format_pixels(d.rms) +
			" RMS over " + std::to_string(c.width) + "x" + std::to_string(c.height) +
			" (largest " + format_pixels(d.largest) + "), more than " +
			format_pixels(largest_rms_deviation) +
			": the library's radial model cannot follow this calibration";
		if (!args.has("force"))
			failure(how + "; --force takes it anyway; nothing written");
		fprintf(stderr, "lens-correction-tool: warning: %s; taken as --force asks\n",
			how.c_str());
	}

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
		fitted_values_json(j, t, m, write);
		j.key("written").value(write);
		j.end_object();
		print_text(j.text());
		return 0;
	}
	const std::string &config = session.config_path();
	std::string out = "deviation from OpenCV's model over " + std::to_string(c.width) + "x" +
			  std::to_string(c.height) + ": largest " + format_pixels(d.largest) +
			  ", rms " + format_pixels(d.rms) + "\n";
	out += fitted_values_text(t, m);
	out += write ? "written to " + config + " for " + std::to_string(c.width) + "x" +
			       std::to_string(c.height) + "\n"
		     : "dry run: nothing written\n";
	print_text(out);
	return 0;
}

} /* namespace lct */
