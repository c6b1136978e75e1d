/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* preview: a picture of what the correction does to an image. */
#include <stdio.h>

#include <string>

#include "args.h"
#include "commands.h"
#include "image_axis.h"
#include "image.h"
#include "session.h"
#include "table_build.h"
#include "test_chart.h"
#include "tool_error.h"
#include "warp.h"

namespace {

// Turns the correction into a picture. The arguments are checked first, then an image is read or a
// test chart made, a library session is opened, and the transformation table is built for that
// image's size. The decoded table is a grid that either warps the input or is drawn over it.
// Problems leave through the error helpers, so reaching the end means the picture was written.
constexpr char help_text[] =
	"Usage: lens-correction-tool preview [--root DIR] [--input IMAGE] [--grid]\n"
	"                                    [--width W] [--height H] -o OUT.png\n"
	"Corrects IMAGE (PNG, or binary PGM/PPM) with the transformation table of its\n"
	"size, as the warping hardware does, and writes the result as a PNG. Without\n"
	"--input a test chart of W x H pixels (default 1920 x 1080) is corrected.\n"
	"  --grid       draw over the input where each grid line's points are taken\n"
	"               from, instead of correcting it\n"
	"  -o OUT.png   the picture to write (replaced whole, never half written;\n"
	"               - for the standard output)\n"
	"  --automatic C1,C2,...  automatic coefficients of mode 2 for this run; they\n"
	"               start at each one's default, as on the camera, and an empty\n"
	"               entry keeps it (',0,-0.05' sets c2 and c3)\n"
	"In modes 0 and 1 the manual correction is shown (the camera's service calls\n"
	"mode 0 off), in mode 2 the automatic one; a line on stderr says which.\n"
	"  --axis centre|X,Y  the optical axis for this run (the image's centre, or a\n"
	"               pixel), where the saved one lies outside the image\n"
	"  --root DIR   the camera's directories are below DIR (default /)\n"
	"  -v, --verbose  show the library's messages\n";

constexpr option_spec options[] = {
	root_option,	       verbose_option,	   help_option, width_option,
	height_option,	       automatic_option,   axis_option, {"input", 0, true},
	{"output", 'o', true}, {"grid", 0, false},
};

} /* namespace */

int run_preview(const std::vector<std::string> &argv)
{
	const parsed_args args = parse_args(argv, options);
	// Answered before the check for -o, so that --help works on its own.
	if (args.has("help"))
		return print_help(help_text);
	refuse_positional(args, "preview");
	const std::string *output = args.value("output");
	// usage_error does not return, so output can be dereferenced from here on.
	if (!output)
		usage_error("preview: -o OUT.png is needed");

	image input;
	image_size size = size_arguments(args, default_image_size);
	if (const std::string *path = args.value("input")) {
		std::string error;
		if (!read_image_file(*path, input, error))
			failure("cannot read the input: " + error);
		const image_size own{input.width, input.height};
		// Only a side given on the command line is compared, since size otherwise holds the
		// default. For a 640x480 input, --width 640 alone passes and --width 800 is refused.
		if ((args.has("width") && size.width != own.width) ||
		    (args.has("height") && size.height != own.height))
			usage_error("preview: --width and --height differ from the input's size " +
				    std::to_string(own.width) + "x" + std::to_string(own.height));
		// From here the table is built for the input's own pixels, not for the default 1920x1080.
		size = own;
	} else if (!make_test_chart(size.width, size.height, input)) {
		failure("the test chart of " + std::to_string(size.width) + "x" +
			std::to_string(size.height) + " does not fit in memory");
	}

	library_session session(args);
	apply_automatic_coefficients(session, args);
	const built_table table = build_table(session, args, size);
	const warp_grid grid =
		decode_table(table.bytes.data(), table.cols, table.rows, table.hw_frac_bits);

	image out;
	if (args.has("grid")) {
		if (!draw_source_grid(grid, input, out))
			failure("the picture does not fit in memory");
	} else {
		// The result has the input's size and channel count, and must be allocated before
		// warp_image fills it.
		if (!make_image(input.width, input.height, input.channels, out))
			failure("the picture does not fit in memory");
		warp_image(grid, input, out);
	}

	std::string error;
	int err = 0;
	if (!write_png_file(*output, out, error, &err))
		write_failure(error, err);
	// These lines go to stderr because -o - sends the picture itself to the standard output. The
	// session is still open here, as the mode is asked of the library.
	fprintf(stderr, "%s\n", correction_shown().c_str());
	fprintf(stderr, "wrote %s: %ux%u, %s\n", output->c_str(), out.width, out.height,
		args.has("grid") ? "the grid's source points over the input"
				 : "the input as the correction shows it");
	return 0;
}
