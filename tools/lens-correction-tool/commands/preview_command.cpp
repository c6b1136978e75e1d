/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* preview: a picture of what the correction does to an image. */
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/args.h"
#include "cli/print.h"
#include "cli/tool_error.h"
#include "commands/commands.h"
#include "common/image.h"
#include "common/preview_picture.h"
#include "common/test_chart.h"
#include "common/text_output.h"
#include "common/warp.h"
#include "lens_correction.h"
#include "session/image_axis.h"
#include "session/session.h"
#include "session/table_build.h"

namespace lct {

namespace {

// Builds the library's transformation table for the size of the picture, decodes it into a
// warp_grid and renders from that grid the corrected image, the grid drawn over the input, or two
// pictures side by side. The size has to be settled first, from the input's header or the options,
// because table, input and output must agree on it. The legend and the closing line on stderr read
// the library's state, so they come after the table is built and while the session lives. The PNG
// is written last, so a failure in an earlier step leaves the output untouched.
constexpr char help_text[] =
	"Usage: lens-correction-tool preview [--root DIR] [--input IMAGE] [--grid]\n"
	"                                    [--side-by-side] [--legend]\n"
	"                                    [--width W] [--height H] -o OUT.png\n"
	"Corrects IMAGE (PNG, JPEG, or binary PGM/PPM) with the transformation table\n"
	"of its size, as the warping hardware does, and writes the result as a PNG.\n"
	"Without --input a test chart of W x H pixels (default 1920 x 1080) is\n"
	"corrected.\n"
	"  --grid       instead of correcting it, draw over the input (faded) thick\n"
	"               lines through the source points of each grid row and column,\n"
	"               and in red the outline of the output frame: what it shows\n"
	"  --side-by-side  the input (or with --grid the grid picture) and the\n"
	"               corrected output next to each other, with the legend\n"
	"  --legend     a strip below the picture with the mode, the coefficients in\n"
	"               use, the optical axis and, in mode 2, the edge values\n"
	"  -o OUT.png   the picture to write (replaced whole, never half written;\n"
	"               - for the standard output)\n" LCT_CORRECTION_OPTIONS_HELP
	"  -v, --verbose  show the library's messages\n";

constexpr option_spec options[] = {
	root_option,
	verbose_option,
	help_option,
	width_option,
	height_option,
	automatic_option,
	axis_option,
	{"input", 0, true},
	{"output", 'o', true},
	{"grid", 0, false},
	{"side-by-side", 0, false},
	{"legend", 0, false},
};

/* The parameters the picture was made with, for its legend. */
std::vector<std::string> legend_lines(const built_table &t)
{
	// The values come from the library and not from t, so this describes the table only as long as
	// nothing changes the library's state after build_table.
	const int32_t mode = lens_correction_get_mode();
	const uint32_t n = lens_correction_get_number_coefficients();
	std::vector<double> c(n);
	// Without coefficients there is nothing to fetch, and the line then consists of the word
	// "automatic" or "manual" alone.
	if (n > 0) {
		if (mode == 2)
			lens_correction_get_auto_coefficients(n, nullptr, c.data());
		else
			lens_correction_get_coefficients(n, nullptr, c.data());
	}
	std::string coefficients = mode == 2 ? "automatic" : "manual";
	// At most four are shown, whatever n is: n = 2 gives c1 and c2, n = 6 stops at c4.
	for (uint32_t i = 0; i < n && i < 4; i++)
		coefficients += "  c" + std::to_string(i + 1) + " " + format_double(c[i]);
	int32_t x = 0;
	int32_t y = 0;
	lens_correction_get_optical_axis(&x, &y);
	std::vector<std::string> lines = {
		correction_shown(),
		coefficients,
		"axis " + std::to_string(x) + "," + std::to_string(y) + "  image " +
			std::to_string(t.size.width) + "x" + std::to_string(t.size.height),
	};
	// The edge values mean something only if the table was built with them, so the line is left
	// out otherwise.
	if (t.has_edges)
		lines.push_back("edges: top " + std::to_string(t.top) + "  bottom " +
				std::to_string(t.bottom) + "  left " + std::to_string(t.left) +
				"  right " + std::to_string(t.right));
	return lines;
}

} /* namespace */

int run_preview(const std::vector<std::string> &argv)
{
	const parsed_args args = parse_args(argv, options);
	if (args.has("help"))
		return print_help(help_text);
	refuse_positional(args, "preview");
	const std::string *output = args.value("output");
	if (!output)
		usage_error("preview: -o OUT.png is needed");

	image_size size = size_arguments(args, default_image_size);
	const std::string *path = args.value("input");
	if (path) {
		/* The input's size from its header: the table is made for it,
		 * and refused, before any pixel is decoded. */
		image_header header{};
		std::string error;
		if (!read_image_file_header(*path, default_image_limits, header, error))
			failure("cannot read the input: " + error);
		const image_size own{header.width, header.height, true};
		// Only options really given are compared, since size holds defaults for the others. A
		// 640x480 input with just --width 640 passes, although size.height is still the default
		// 1080.
		if ((args.has("width") && size.width != own.width) ||
		    (args.has("height") && size.height != own.height))
			usage_error("preview: --width and --height differ from the input's size " +
				    std::to_string(own.width) + "x" + std::to_string(own.height));
		size = own;
	}

	library_session session(args);
	const built_table table = build_table(session, args, size);

	image input;
	if (path) {
		std::string error;
		if (!read_image_file(*path, input, error))
			failure("cannot read the input: " + error);
		// The file is opened a second time for its pixels. If it now has another size, the table
		// built from the header no longer fits it.
		if (input.width != size.width || input.height != size.height)
			failure("cannot read the input: " + *path + " changed while it was read");
	} else if (!make_test_chart(size.width, size.height, input)) {
		failure("the test chart of " + std::to_string(size.width) + "x" +
			std::to_string(size.height) + " does not fit in memory");
	}
	// The fraction bits must be those the table was written with, or every source position would
	// be scaled wrongly.
	const warp_grid grid =
		decode_table(table.bytes.data(), table.cols, table.rows, table.hw_frac_bits);

	image out;
	image corrected;
	const bool both = args.has("side-by-side");
	// The corrected image is skipped only for the grid picture alone; side by side needs it as the
	// right half, with or without --grid.
	if (!args.has("grid") || both) {
		if (!make_image(input.width, input.height, input.channels, corrected))
			failure("the picture does not fit in memory");
		warp_image(grid, input, corrected);
	}
	image shown_input;
	if (args.has("grid") && !draw_grid_picture(grid, input, shown_input))
		failure("the picture does not fit in memory");
	// A reference, to avoid a copy. shown_input is moved from only in the branch without
	// side-by-side, where left is not read.
	const image &left = args.has("grid") ? shown_input : input;
	if (both) {
		if (!side_by_side(left, corrected, out))
			failure("the picture does not fit in memory");
	} else {
		out = args.has("grid") ? std::move(shown_input) : std::move(corrected);
	}
	// Side by side implies the legend, even without --legend.
	if (both || args.has("legend")) {
		image with_legend;
		if (!add_legend(out, legend_lines(table), with_legend))
			failure("the picture does not fit in memory");
		out = std::move(with_legend);
	}

	std::string error;
	int err = 0;
	if (!write_png_file(*output, out, error, &err))
		write_failure(error, err);
	// Status lines stay off stdout, which carries the picture itself with "-o -".
	fprintf(stderr, "%s\n", correction_shown().c_str());
	// The combination has to be tested first, since both alone would match it too.
	const char *what = both && args.has("grid") ? "the grid picture beside the corrected output"
			   : both		    ? "the input beside the corrected output"
			   : args.has("grid")	    ? "the grid's source points over the input"
						    : "the input as the correction shows it";
	// These are the final dimensions, with a second picture and the legend strip included, so they
	// can exceed the input's.
	fprintf(stderr, "wrote %s: %ux%u, %s%s\n", output->c_str(), out.width, out.height, what,
		both || args.has("legend") ? ", with a legend" : "");
	return 0;
}

} /* namespace lct */
