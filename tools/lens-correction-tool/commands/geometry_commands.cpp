/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* point, fov, crop-factor: the exported calculations, one result a line. */
#include <math.h>
#include <stdio.h>

#include <string>

#include "cli/args.h"
#include "cli/print.h"
#include "cli/tool_error.h"
#include "commands/commands.h"
#include "common/text_output.h"
#include "lens_correction.h"
#include "session/correction_run.h"
#include "session/image_axis.h"
#include "session/session.h"

namespace lct {

namespace {

// Each command reads its numbers, opens a library_session, sets the image up through it, calls one
// exported calculation and prints the result as lines or as one JSON object. Checks that need only
// the arguments come before the session; the range check of point waits for it because the limit
// depends on the configured fraction bits. The length of the library's message list, taken just
// before a calculation, separates that calculation's errors from earlier ones. Explanations go to
// stderr, so that stdout holds nothing but results.
constexpr option_spec options[] = {
	root_option,  verbose_option, help_option,	json_option,
	width_option, height_option,  automatic_option, axis_option,
};

constexpr char point_help[] =
	"Usage: lens-correction-tool point [--root DIR] [--width W] [--height H] [--json] X Y\n"
	"Prints where the correction in the current mode puts the pixel (X, Y) of an\n"
	"image of W x H pixels (default 1920 x 1080): corrected x, then corrected "
	"y.\n" LCT_CORRECTION_OPTIONS_HELP "  --json       one JSON object instead of lines\n"
	"  -v, --verbose  show the library's messages\n";

constexpr char fov_help[] =
	"Usage: lens-correction-tool fov [--root DIR] [--width W] [--height H] [--json] H V\n"
	"Prints the horizontal and the vertical field of view, in degrees, that is left\n"
	"of a lens of H x V degrees after the correction (mode 2 narrows it; mode 0\n"
	"keeps it) for an image of W x H pixels (default 1920 x 1080). Mode 1 has no\n"
	"corrected field of view: that is said, with exit status 1 (with --json the\n"
	"corrected values are null and no_corrected_fov says why).\n" LCT_CORRECTION_OPTIONS_HELP
	"  --json       one JSON object instead of lines\n"
	"  -v, --verbose  show the library's messages\n";

constexpr char crop_help[] =
	"Usage: lens-correction-tool crop-factor [--root DIR] [--width W] [--height H]\n"
	"                                        [--json] C1 C2 C3 C4\n"
	"Prints the mode-2 scale factor that the library solves for the lens model\n"
	"P(r) = C1 + C2 r + C3 r^2 + C4 r^3 with the configuration's optical axis and\n"
	"alignment, for an image of W x H pixels (default 1920 x 1080).\n"
	"  --axis centre|X,Y  the optical axis for this run (the image's centre, or a\n"
	"               pixel), where the saved one lies outside the image\n"
	"  --root DIR   the camera's directories are below DIR (default /)\n"
	"  --json       one JSON object instead of lines\n"
	"  -v, --verbose  show the library's messages\n";

// Help returns before the count is checked, so that --help works without numbers. A caller must
// therefore test for help before it reads a positional argument; after that exactly count of them
// exist and can be indexed directly.
parsed_args parse(const std::vector<std::string> &argv, size_t count, const char *name)
{
	parsed_args args = parse_args(argv, options);
	if (args.has("help"))
		return args;
	if (args.positional.size() != count)
		usage_error(std::string(name) + " takes " + std::to_string(count) + " numbers, " +
			    std::to_string(args.positional.size()) + " given");
	return args;
}

/* The library's own errors of a calculation, shown but not fatal. */
void show_library_errors(size_t mark, bool verbose)
{
	// With --verbose the library's messages are shown anyway, and printing them here would repeat
	// them.
	if (verbose)
		return;
	// The mark is the number of messages before the calculation, so errors from setting up the
	// session are not reported as the calculation's.
	const std::string errors = library_errors_since(mark);
	if (!errors.empty())
		fprintf(stderr, "lens-correction-tool: library: %s\n", printable(errors).c_str());
}

/* The mode and which coefficients the results are of. */
void add_correction(json_writer &j)
{
	// Reads the library's current mode, so it has to run after prepare_correction. Any mode but 2
	// is labelled manual, mode 0 included.
	const int32_t mode = lens_correction_get_mode();
	j.key("mode").value(mode).key("correction").value(mode == 2 ? "automatic" : "manual");
}

/* fov without a corrected field of view: with --json the object says why
 * (its corrected values null), and the command fails with the reason. */
[[noreturn]] void no_corrected_fov(const parsed_args &args, double h, double v,
				   const std::string &why)
{
	// The object has to be printed before failure throws, or a reader of the JSON would get
	// nothing to parse.
	if (args.has("json")) {
		json_writer j;
		j.begin_object();
		add_correction(j);
		j.key("horizontal_fov").value(h).key("vertical_fov").value(v);
		j.key("corrected_horizontal_fov").null().key("corrected_vertical_fov").null();
		j.key("no_corrected_fov").value(why);
		j.end_object();
		print_text(j.text());
	}
	failure(why);
}

} /* namespace */

int run_point(const std::vector<std::string> &argv)
{
	const parsed_args args = parse(argv, 2, "point");
	if (args.has("help"))
		return print_help(point_help);
	// Limiting the text to the int32 range while keeping the value in 64 bits lets the comparisons
	// with the limit below run without overflow.
	const int64_t x = int_argument("X", args.positional[0], INT32_MIN, INT32_MAX);
	const int64_t y = int_argument("Y", args.positional[1], INT32_MIN, INT32_MAX);
	const image_size size = size_arguments(args, default_image_size);

	library_session session(args);
	prepare_correction(session, args, size);

	/* Positions and their distance to the optical axis are fixed-point
	 * values with MathFracBits fraction bits. */
	const int32_t f = session.format().math_frac_bits;
	// With f = 10 the limit is 2^20 - 1 = 1048575, which in fixed point is 1073740800, just under
	// 2^30. That leaves one bit spare in 32, so the difference of two such positions still fits.
	const int64_t limit = (int64_t{1} << (30 - f)) - 1;
	if (x < -limit || x > limit || y < -limit || y > limit)
		usage_error("point (" + std::to_string(x) + ", " + std::to_string(y) +
			    ") is outside -" + std::to_string(limit) + ".." +
			    std::to_string(limit) + ", the range of MathFracBits " +
			    std::to_string(f));

	const size_t mark = library_messages().size();
	int cx = 0;
	int cy = 0;
	// The casts lose nothing, since the range check above has bounded both values.
	lens_correction_calculate_lens_corrected_point_i(static_cast<int>(x), static_cast<int>(y),
							 &cx, &cy);
	show_library_errors(mark, args.has("verbose"));

	if (args.has("json")) {
		json_writer j;
		j.begin_object();
		add_correction(j);
		j.key("x").value(x).key("y").value(y);
		j.key("corrected_x").value(int64_t{cx}).key("corrected_y").value(int64_t{cy});
		j.end_object();
		print_text(j.text());
	} else {
		// The correction in use goes to stderr, so a script that reads stdout finds exactly two
		// lines, x and then y.
		fprintf(stderr, "%s\n", correction_shown().c_str());
		print_text(std::to_string(cx) + "\n" + std::to_string(cy) + "\n");
	}
	return 0;
}

int run_fov(const std::vector<std::string> &argv)
{
	const parsed_args args = parse(argv, 2, "fov");
	if (args.has("help"))
		return print_help(fov_help);
	const double h = double_argument("H", args.positional[0]);
	const double v = double_argument("V", args.positional[1]);
	/* The tangent of the half angle has to exist. */
	if (h <= 0 || h >= 180 || v <= 0 || v >= 180)
		usage_error("fov: a field of view lies between 0 and 180 degrees, exclusive");
	const image_size size = size_arguments(args, default_image_size);

	library_session session(args);
	prepare_correction(session, args, size);

	/* The library gives the input back where it has no corrected field of
	 * view (mode 1, and a mode it does not know, after a message), and
	 * after a refusal in mode 2: that is said, not printed as a result. */
	const int32_t mode = lens_correction_get_mode();
	// Mode 0 goes on to the library although nothing is corrected, because the lens's own field of
	// view is then the right answer.
	if (mode != 0 && mode != 2)
		no_corrected_fov(args, h, v,
				 "mode " + std::to_string(mode) +
					 " has no corrected field of view: the library computes "
					 "one in mode 2 (mode 0 keeps the lens's)");

	const size_t mark = library_messages().size();
	// Starting from NaN reveals a value the library did not write; a start of zero would look like
	// a result.
	double ch = NAN;
	double cv = NAN;
	lens_correction_calculate_lens_corrected_fov(h, v, &ch, &cv);
	// Collected even with --verbose, unlike in show_library_errors, because the decision below
	// needs the errors and not just their display.
	const std::string why = library_errors_since(mark);
	// In mode 2 any error discards the numbers, even plausible ones, because they may be just the
	// input given back. In mode 0 input and result agree anyway, so an error there is not
	// decisive.
	if (isnan(ch) || isnan(cv) || (mode == 2 && !why.empty()))
		no_corrected_fov(args, h, v,
				 "the library cannot compute the field of view" +
					 (why.empty() ? std::string() : " (" + why + ")"));
	// Only mode 0 can still have errors to show here; in mode 2 they have already ended the
	// command.
	show_library_errors(mark, args.has("verbose"));

	if (args.has("json")) {
		json_writer j;
		j.begin_object();
		add_correction(j);
		j.key("horizontal_fov").value(h).key("vertical_fov").value(v);
		j.key("corrected_horizontal_fov").value(ch).key("corrected_vertical_fov").value(cv);
		j.end_object();
		print_text(j.text());
	} else {
		fprintf(stderr, "%s\n", correction_shown().c_str());
		print_text(format_double(ch) + "\n" + format_double(cv) + "\n");
	}
	return 0;
}

int run_crop_factor(const std::vector<std::string> &argv)
{
	const parsed_args args = parse(argv, 4, "crop-factor");
	if (args.has("help"))
		return print_help(crop_help);
	double c[4];
	// The name in an error message counts from 1 as the help does, so c[0] is reported as C1.
	for (int i = 0; i < 4; i++)
		c[i] = double_argument("C" + std::to_string(i + 1), args.positional[i]);
	const image_size size = size_arguments(args, default_image_size);

	library_session session(args);
	// The factor depends on the coefficients given, the axis and the alignment, not on the
	// configured mode. So use_image is enough here in place of prepare_correction, and no mode is
	// printed with the result.
	use_image(session, args, size);

	const size_t mark = library_messages().size();
	const double factor = lens_correction_calculate_crop_factor(c[0], c[1], c[2], c[3]);
	show_library_errors(mark, args.has("verbose"));

	if (args.has("json")) {
		json_writer j;
		j.begin_object();
		j.key("coefficients").begin_array();
		for (double ci : c)
			j.value(ci);
		j.end_array();
		j.key("crop_factor").value(factor);
		j.end_object();
		print_text(j.text());
	} else {
		print_text(format_double(factor) + "\n");
	}
	return 0;
}

} /* namespace lct */
