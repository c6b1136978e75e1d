/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * check: the problems of a configuration file (check/check_file.h), as
 * lines or as one JSON object.
 */
#include <glib.h>

#include <string>
#include <vector>

#include "check/check_file.h"
#include "cli/args.h"
#include "cli/print.h"
#include "cli/tool_error.h"
#include "commands/commands.h"
#include "common/text_output.h"
#include "lens_correction_programs.h"
#include "session/config_screen.h"
#include "session/session.h"

namespace lct {

namespace {

// Resolves the paths of the configuration and the calibration, has check_file collect its findings
// in a check_result, and renders that as text or JSON. Both renderers read the same check_result
// and only return a string; run_check alone decides on escaping for the terminal and on the exit
// status. The root has to be applied before the library is asked for its paths, because the
// default file lies below it.
constexpr char help_text[] =
	"Usage: lens-correction-tool check [--root DIR] [--width W] [--height H] [--json]\n"
	"                                  [FILE]\n"
	"Reads the configuration FILE (default: the camera's configuration below\n"
	"DIR) as the library does and lists every problem it finds: group, key, what\n"
	"is wrong, and what the library does: refuse the file, or take a default.\n"
	"The library's reader stops at the first problem that refuses the file;\n"
	"check reads on past it, as if it were mended, and lists what follows too.\n"
	"The calibration file below DIR is used as the library would use it.\n"
	"It also checks the geometry for an image of W x H pixels (default 1920 x\n"
	"1080): values that wrap or saturate in fixed point, an optical axis outside\n"
	"the image, fraction bits the table cannot use, coefficients outside their\n"
	"own limits or without them, and keys and groups the library does not know\n"
	"(warnings: the file works, but not as it reads).\n"
	"Exit status 1 when the library refuses the file.\n"
	"  --root DIR   the camera's directories are below DIR (default /)\n"
	"  --json       one JSON object instead of lines\n"
	"  -v, --verbose  show the library's messages\n";

constexpr option_spec options[] = {root_option, verbose_option, help_option,
				   json_option, width_option,	height_option};

// Without a group the problem concerns the whole file, without a key the whole group: group "a"
// with key "b" gives "[a] b", and with an empty key "[a]".
std::string place_of(const problem &p)
{
	if (p.group.empty())
		return "file";
	return p.key.empty() ? "[" + p.group + "]" : "[" + p.group + "] " + p.key;
}

std::string result_text(const std::string &file, const check_result &r)
{
	std::string out;
	bool reading_on = false;
	for (const problem &p : r.problems) {
		// The heading appears once, ahead of the first problem that lies past a refusal. This
		// relies on the order of r.problems, which is kept as check_file left it.
		if (p.after_refusal && !reading_on) {
			out += "reading on, as if each refusal were mended:\n";
			reading_on = true;
		}
		out += (p.warning ? "warning: " : "") + place_of(p) + ": " + p.what;
		// The action is printed as the rest of a sentence that begins "the library", so its text
		// has to start with a verb.
		if (!p.action.empty())
			out += "; the library " + p.action;
		if (p.refuses)
			out += " (the read stops here)";
		out += "\n";
	}
	for (const std::string &n : r.notes)
		out += "note: " + n + "\n";
	size_t warnings = 0;
	for (const problem &p : r.problems)
		warnings += p.warning ? 1 : 0;
	// Warnings are entries of the same list, so the subtraction cannot go below zero. Three
	// entries with one warning end as "2 problems, 1 warning"; without warnings that part is left
	// out.
	const size_t problems = r.problems.size() - warnings;
	out += file + ": " + std::to_string(problems) + (problems == 1 ? " problem" : " problems") +
	       (warnings == 0 ? ""
			      : ", " + std::to_string(warnings) +
					(warnings == 1 ? " warning" : " warnings")) +
	       ", the library " + (r.accepted ? "reads the file" : "refuses the file") + "\n";
	return out;
}

// Each problem gets the same members, with empty strings where the text form leaves a part out, so
// a reader need not test for their presence. The message and the value of a problem appear only
// here.
std::string result_json(const std::string &file, const check_result &r)
{
	json_writer j;
	j.begin_object();
	j.key("file").value(file).key("accepted").value(r.accepted);
	j.key("problems").begin_array();
	for (const problem &p : r.problems) {
		j.begin_object();
		j.key("group").value(p.group).key("key").value(p.key);
		j.key("problem").value(p.what).key("action").value(p.action);
		j.key("refuses").value(p.refuses);
		j.key("after_refusal").value(p.after_refusal);
		j.key("severity").value(p.warning ? "warning" : "problem");
		j.key("message").value(p.message);
		j.key("value").value(p.value);
		j.end_object();
	}
	j.end_array();
	j.key("notes").begin_array();
	for (const std::string &n : r.notes)
		j.value(n);
	j.end_array();
	j.end_object();
	return j.text();
}

} /* namespace */

int run_check(const std::vector<std::string> &argv)
{
	const parsed_args args = parse_args(argv, options);
	if (args.has("help"))
		return print_help(help_text);
	if (args.positional.size() > 1)
		usage_error("check takes at most one FILE");

	capture_library_messages(args.has("verbose"));
	apply_root(args);
	const std::string file =
		args.positional.empty() ? lc_path_config_file() : args.positional.front();
	// This path follows the root even when FILE is given on the command line.
	const std::string calibration = lc_path_calibration_file();
	// A directory also ends here, while a symbolic link to a regular file passes, since
	// g_file_test follows links.
	if (!g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR))
		failure(file + ": no such file");
	/* Refused before a copy is made, as the library refuses it. */
	const std::string big = oversized_configuration(file);
	if (!big.empty())
		failure(big + ": the library refuses it");
	const image_size size = size_arguments(args, default_image_size);

	check_result r;
	std::string error;
	// False means that the check itself could not be done. A file the library refuses is a normal
	// result, carried by r.accepted.
	if (!check_file(file, calibration, size, r, error))
		failure(error);
	/* Group, key and message texts come from the file: nothing in them
	 * reaches the terminal raw. */
	print_text(args.has("json") ? result_json(file, r) : printable(result_text(file, r)));
	// Warnings do not change the status as such: it follows r.accepted alone.
	return r.accepted ? 0 : 1;
}

} /* namespace lct */
