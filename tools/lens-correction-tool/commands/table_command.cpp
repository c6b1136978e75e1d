/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* table: the hardware transformation table, as bytes, hex words or CSV. */
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "cli/args.h"
#include "cli/print.h"
#include "cli/tool_error.h"
#include "commands/commands.h"
#include "common/output_file.h"
#include "common/table_csv.h"
#include "common/table_format.h"
#include "common/text_output.h"
#include "lens_correction.h"
#include "session/image_axis.h"
#include "session/session.h"
#include "session/table_build.h"

namespace lct {

namespace {

// Turns one set of command-line options into the hardware's transformation table and writes it in
// the chosen format. run_table checks the options first, then opens a library session, has the
// table built as raw bytes, and converts those bytes to text unless bin was asked for. The text
// formats are views of the same built_table, so they cannot disagree with the bytes about the
// grid. A short summary follows once the table is written, on whichever stream keeps it apart from
// the table.
constexpr char help_text[] =
	"Usage: lens-correction-tool table [--root DIR] [--width W] [--height H]\n"
	"                                  [--format bin|hex|csv|json] [-o FILE] [--json]\n"
	"Computes the transformation table of the image-warping hardware for an\n"
	"image of W x H pixels (default 1920 x 1080) and writes it to FILE or to\n"
	"the standard output (-o - or no -o; bin only with -o - on a terminal):\n"
	"  bin  the bytes as the hardware reads them, 8 per grid point (default)\n"
	"  hex  one grid point a line: its two little-endian 32-bit words\n"
	"  csv  grid row, grid column, output x, output y, source x, source y\n"
	"  json the same as one JSON object, the entries in an array\n"
	"The grid size and, in mode 2, the four edge values go to stderr; with\n"
	"--json as one JSON object, on stdout when the table goes to a FILE.\n"
	"  -o FILE      a regular FILE is replaced whole (never half written), with\n"
	"               its mode and owner; a device or FIFO is written in place; a\n"
	"               symbolic link's target is replaced; - is the standard "
	"output\n" LCT_CORRECTION_OPTIONS_HELP "  --json       the summary as one JSON object\n"
	"  -v, --verbose  show the library's messages\n";

constexpr option_spec options[] = {
	root_option,	  verbose_option, help_option,	       width_option,	      height_option,
	automatic_option, axis_option,	  {"format", 0, true}, {"output", 'o', true}, json_option,
};

// Prints the two 32-bit words of each entry as fixed-width hex, one entry a line, in the order the
// bytes hold them.
std::string hex_text(const built_table &t)
{
	std::string out;
	// A line takes 18 characters: 8 digits, a space, 8 digits and the newline. Two entries
	// therefore reserve 36.
	out.reserve(t.bytes.size() * 18 / table_entry_size);
	char line[32];
	for (size_t i = 0; i < t.bytes.size(); i += table_entry_size) {
		snprintf(line, sizeof(line), "%08x %08x\n", table_word(&t.bytes[i]),
			 table_word(&t.bytes[i + 4]));
		out += line;
	}
	return out;
}

// Walks the grid row by row and decodes each entry back into pixel positions: x and y come from
// the grid indices, source_x and source_y from the entry's two fixed-point fields.
std::string json_text(const built_table &t)
{
	// The fields carry hw_frac_bits fractional bits, so multiplying by this gives pixels: with 4
	// bits the scale is 0.0625 and a field of 40 reads as 2.5. The shift needs a bit count below
	// 32.
	const double scale = 1.0 / static_cast<double>(1u << t.hw_frac_bits);
	json_writer j;
	j.begin_object();
	j.key("width").value(t.size.width).key("height").value(t.size.height);
	j.key("columns").value(t.cols).key("rows").value(t.rows);
	j.key("hw_frac_bits").value(t.hw_frac_bits);
	j.key("entries").begin_array();
	for (uint32_t row = 0; row < t.rows; row++) {
		for (uint32_t col = 0; col < t.cols; col++) {
			// Entries lie row after row: with 3 columns, row 2 and column 1 is entry 2 * 3 + 1 =
			// 7, and its bytes begin at 7 * table_entry_size.
			const uint8_t *e =
				&t.bytes[(size_t{row} * t.cols + col) * table_entry_size];
			j.begin_object().key("row").value(row).key("column").value(col);
			j.key("x")
				.value(col * table_grid_step)
				.key("y")
				.value(row * table_grid_step);
			j.key("source_x").value(table_field(e) * scale);
			j.key("source_y").value(table_field(e + 4) * scale).end_object();
		}
	}
	j.end_array().end_object();
	return j.text();
}

/* The lines of stderr after the table, or with --json one object. */
std::string summary_text(const built_table &t, bool json)
{
	// The mode comes from the library, not from the table, so this has to run while the session
	// that built the table is still open.
	const int32_t mode = lens_correction_get_mode();
	if (json) {
		json_writer j;
		j.begin_object();
		j.key("mode")
			.value(mode)
			.key("correction")
			.value(mode == 2 ? "automatic" : "manual");
		j.key("columns").value(t.cols).key("rows").value(t.rows);
		j.key("entries").value(t.cols * t.rows);
		j.key("bytes").value(static_cast<int64_t>(t.bytes.size()));
		j.key("edges");
		// The edges key is written either way, as null when the table has no edge values, so a
		// reader of the JSON can rely on finding it.
		if (t.has_edges) {
			j.begin_object().key("top").value(t.top).key("bottom").value(t.bottom);
			j.key("left").value(t.left).key("right").value(t.right).end_object();
		} else {
			j.null();
		}
		j.end_object();
		return j.text();
	}
	std::string out = correction_shown() + "\n";
	out += "grid " + std::to_string(t.cols) + " x " + std::to_string(t.rows) + " (" +
	       std::to_string(t.cols * t.rows) + " entries, " + std::to_string(t.bytes.size()) +
	       " bytes)\n";
	if (t.has_edges)
		out += "edges: top " + std::to_string(t.top) + ", bottom " +
		       std::to_string(t.bottom) + ", left " + std::to_string(t.left) + ", right " +
		       std::to_string(t.right) + "\n";
	return out;
}

} /* namespace */

int run_table(const std::vector<std::string> &argv)
{
	const parsed_args args = parse_args(argv, options);
	if (args.has("help"))
		return print_help(help_text);
	refuse_positional(args, "table");
	// The format is checked by hand because the option table only knows that it takes a value.
	// This happens before the session is opened, so a mistyped format costs no table computation.
	const std::string format = args.value("format") ? *args.value("format") : "bin";
	if (format != "bin" && format != "hex" && format != "csv" && format != "json")
		usage_error("--format: '" + format + "' is not bin, hex, csv or json");
	const image_size size = size_arguments(args, default_image_size);
	const std::string output = args.value("output") ? *args.value("output") : "-";
	/* Bytes on a terminal garble it; -o - says that is what is wanted. */
	if (format == "bin" && !args.value("output") && isatty(STDOUT_FILENO))
		usage_error("table: the bin format is not for a terminal; give -o FILE, -o - or "
			    "--format hex");

	// The session stays in scope until the function returns, which covers both the build and the
	// mode query in summary_text.
	library_session session(args);
	const built_table t = build_table(session, args, size);

	std::string text;
	if (format == "hex")
		text = hex_text(t);
	else if (format == "csv")
		text = table_csv(t.bytes, t.cols, t.rows, t.hw_frac_bits);
	else if (format == "json")
		text = json_text(t);

	// Points into t or text without copying; both outlive the write. For bin, text stays empty and
	// the table's own bytes go out unchanged.
	const void *data =
		format == "bin" ? static_cast<const void *>(t.bytes.data()) : text.data();
	const size_t length = format == "bin" ? t.bytes.size() : text.size();
	std::string error;
	int err = 0;
	if (!write_whole_file(output, data, length, error, &err))
		write_failure(error, err);

	/* The summary goes where the table does not. */
	const std::string summary = summary_text(t, args.has("json"));
	// Standard output takes the summary only when it is JSON and the table went elsewhere. With -o
	// - or no -o it goes to stderr, so that a pipe reading the table gets nothing else.
	if (output != "-" && args.has("json"))
		print_text(summary);
	else
		fputs(summary.c_str(), stderr);
	return 0;
}

} /* namespace lct */
