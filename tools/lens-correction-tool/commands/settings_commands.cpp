/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* get and set: the settings of the library state, through the exported API. */
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/print.h"
#include "cli/tool_error.h"
#include "commands/commands.h"
#include "commands/service_bus.h"
#include "commands/service_commands.h"
#include "commands/set_request.h"
#include "common/text_output.h"
#include "lens_correction.h"
#include "lens_correction_programs.h"
#include "session/session.h"

namespace lct {

namespace {

// Reads and changes the settings by calling the library in this process, or hands over to the
// service functions when --service is given. run_get and run_set check the arguments, apply the
// bus address and then open a library_session, inside which the helpers make their library calls.
// A set notes how many library messages there are before it writes, so that a failure can quote
// the errors that came after, and then prints what the library holds. no_radius_reason and
// json_output are shared by the whole file: the entry points set them before the formatting
// functions read them.
constexpr char get_help[] =
	"Usage: lens-correction-tool get [--root DIR] [--width W] [--height H] [--json]\n"
	"                                [--service [--address ADDR]]\n"
	"Prints every setting the library read from the configuration: mode,\n"
	"coefficients with their control data, automatic coefficients (at their\n"
	"defaults, as on the camera), optical axis, its radius, the calibration\n"
	"offsets and whether the axis is written only from the sensor analysis, the\n"
	"fraction bits, the normalisation radius for an image of W x H pixels\n"
	"(default 1920 x 1080), alignment and its support, devices, and whether\n"
	"image stabilisation is to be disabled.\n"
	"Reads only: the camera's files stay as they are (only 'set' writes).\n"
	"With --service, what the running lens-correctiond holds instead: mode,\n"
	"manual coefficients, the coefficients in use, optical axis and alignment.\n"
	"  --root DIR   the camera's directories are below DIR (default /)\n"
	"  --json       one JSON object instead of lines\n"
	"  --service    ask the running lens-correctiond on the system bus\n"
	"  --address ADDR  the bus at the D-Bus address ADDR stands in for the\n"
	"               system bus\n"
	"  -v, --verbose  show the library's messages\n";

constexpr char set_help[] =
	"Usage: lens-correction-tool set [--root DIR | --service] [--address ADDR]\n"
	"                                SETTING VALUES...\n"
	"Changes a setting through the library, which saves the configuration, or\n"
	"with --service through the running lens-correctiond. Without --service it\n"
	"refuses while lens-correctiond owns its name on the bus (it would write its\n"
	"own values back); without a reachable bus it goes on. Settings:\n"
	"  coefficients cN=V...  coefficient cN becomes V, e.g. c3=-0.1; numbered from\n"
	"                        1 as in the configuration and the service; one named\n"
	"                        twice takes the later value; a read-only or\n"
	"                        out-of-range value refuses the whole change\n"
	"  optical-axis X Y R    the optical axis, inside an image of W x H pixels\n"
	"                        (--width W --height H, 1 to 32767, default 1920 x 1080);\n"
	"                        not through the service, which has no method for it\n"
	"  mode N                correction mode 0, 1 or 2\n"
	"  alignment A           crop factor of the alignment, 0 to 1 (others refused)\n"
	"  defaults              every coefficient to its default value\n"
	"Prints the setting as the library, or the service, now holds it.\n"
	"  --json       print it as one JSON object instead of lines\n"
	"  --root DIR   the camera's directories are below DIR (default /)\n"
	"  --service    change it through the running lens-correctiond\n"
	"  --address ADDR  the bus at the D-Bus address ADDR stands in for the\n"
	"               system bus\n"
	"  -v, --verbose  show the library's messages\n";

// The size options are accepted together with --service here, so that get_through_service can
// refuse them with an explanation.
constexpr option_spec get_options[] = {root_option,    verbose_option, help_option,  json_option,
				       service_option, address_option, width_option, height_option};
constexpr option_spec set_options[] = {root_option,   verbose_option, help_option,    width_option,
				       height_option, service_option, address_option, json_option};

// Sizes the vector from the library's own count and then has it filled. With no devices the second
// call is skipped, and the empty vector is a valid answer, not a failure.
std::vector<int32_t> read_devices()
{
	const uint32_t n = lens_correction_get_nbr_devices();
	std::vector<int32_t> devices(n);
	if (n > 0 && lens_correction_get_devices(n, devices.data()) != 0)
		failure("cannot read the devices from the library");
	return devices;
}

// i is the library's position from 0, printed as a name from 1: i = 2 gives c3.
std::string coefficient_line(uint32_t i, const coefficient_view &c)
{
	std::string line = "  " + coefficient_key(i + 1) + ": " + format_double(c.value) +
			   ", automatic " + format_double(c.automatic);
	// Ends the line early, as there are no limits or default to print without control data.
	if (!c.has_control)
		return line + "; no control data\n";
	line += "; ";
	if (c.control.read_only)
		line += "read-only, ";
	return line + "default " + format_double(c.control.default_value) + ", min " +
	       format_double(c.control.min_value) + ", max " + format_double(c.control.max_value) +
	       ", resolution " + format_double(c.control.resolution) + "\n";
}

/* Why get has no normalisation radius for the image size, if so. */
std::string no_radius_reason;

// Expects run_get to have tried set_image_size already: the image size and radius printed here
// come from the library's held state, and no_radius_reason tells whether that radius may be shown.
std::string settings_text()
{
	std::string out = "mode: " + std::to_string(lens_correction_get_mode()) + "\n";
	const std::vector<coefficient_view> coefficients = read_coefficients();
	out += "coefficients: " + std::to_string(coefficients.size()) + "\n";
	for (uint32_t i = 0; i < coefficients.size(); i++)
		out += coefficient_line(i, coefficients[i]);

	int32_t x = 0;
	int32_t y = 0;
	lens_correction_get_optical_axis(&x, &y);
	out += "optical axis: x " + std::to_string(x) + ", y " + std::to_string(y) + "\n";
	out += "optical axis written only from the sensor analysis: " +
	       std::to_string(lens_correction_get_opt_axis_wo_sensor_analysis_status()) + "\n";
	/* What the library holds beyond its getters. */
	const lc_held_state g = lc_get_held_state();
	out += "optical axis radius: " + format_double(g.axis_r) + "\n";
	out += "calibration offsets: x " + std::to_string(g.offset_x) + ", y " +
	       std::to_string(g.offset_y) + ", r " + std::to_string(g.offset_r) +
	       (g.offsets_added ? " (CfeValuesAreOffsets 1: added to the axis)"
				: " (CfeValuesAreOffsets 0: not used)") +
	       "\n";
	out += "fraction bits: MathFracBits " + std::to_string(g.math_frac_bits) + ", HWFracBits " +
	       std::to_string(g.hw_frac_bits) + "\n";
	// An empty reason means the image size was accepted. Otherwise the reason is printed in place
	// of a radius that would not belong to the requested size.
	if (no_radius_reason.empty())
		out += "normalisation radius for " + std::to_string(g.image_width) + "x" +
		       std::to_string(g.image_height) + ": " + format_double(g.norm_radius) +
		       " (half the smaller side)\n";
	else
		out += "normalisation radius: none, " + no_radius_reason + "\n";

	double alignment = 0;
	uint32_t support = 0;
	lens_correction_get_alignment(&alignment);
	lens_correction_get_alignment_support(&support);
	out += "alignment: " + format_double(alignment) + "\n";
	out += std::string("alignment supported: ") + (support ? "yes" : "no") + "\n";

	const std::vector<int32_t> devices = read_devices();
	out += "devices: " + std::to_string(devices.size());
	// The first separator follows the count: devices 1 and 2 print as "devices: 2: 1, 2", and none
	// as "devices: 0".
	for (size_t i = 0; i < devices.size(); i++)
		out += (i == 0 ? ": " : ", ") + std::to_string(devices[i]);
	out += "\n";
	out += "disable image stabilisation: " +
	       std::to_string(lens_correction_should_disable_stabilization()) + "\n";
	return out;
}

// Gives the same settings as settings_text, read from the library anew. A value added to one of
// the two functions needs adding to the other to keep the outputs alike.
std::string settings_json()
{
	json_writer j;
	j.begin_object();
	j.key("mode").value(lens_correction_get_mode());

	j.key("coefficients").begin_array();
	const std::vector<coefficient_view> coefficients = read_coefficients();
	for (uint32_t i = 0; i < coefficients.size(); i++) {
		const coefficient_view &c = coefficients[i];
		j.begin_object();
		/* number counts from 1, as the key, the tool's arguments and the
		 * service do; index is the library's 0-based position. */
		j.key("index").value(i).key("number").value(i + 1);
		j.key("key").value(coefficient_key(i + 1));
		j.key("value").value(c.value).key("automatic").value(c.automatic);
		// The key is written in both cases, with null for missing control data, so a reader can
		// tell that apart from limits of 0.
		j.key("control");
		if (c.has_control) {
			j.begin_object();
			j.key("read_only").value(c.control.read_only != 0);
			j.key("default").value(c.control.default_value);
			j.key("min").value(c.control.min_value);
			j.key("max").value(c.control.max_value);
			j.key("resolution").value(c.control.resolution);
			j.end_object();
		} else {
			j.null();
		}
		j.end_object();
	}
	j.end_array();

	int32_t x = 0;
	int32_t y = 0;
	lens_correction_get_optical_axis(&x, &y);
	j.key("optical_axis").begin_object();
	j.key("x").value(x).key("y").value(y);
	j.key("written_only_from_sensor_analysis")
		.value(lens_correction_get_opt_axis_wo_sensor_analysis_status());
	/* What the library holds beyond its getters. */
	const lc_held_state g = lc_get_held_state();
	// Still inside the optical_axis object opened above: the radius and the offsets come from the
	// held state but belong to the axis.
	j.key("r").value(g.axis_r);
	j.key("calibration_offsets").begin_object();
	j.key("x").value(g.offset_x).key("y").value(g.offset_y).key("r").value(g.offset_r);
	j.key("used").value(g.offsets_added);
	j.end_object();
	j.end_object();
	j.key("fixmath").begin_object();
	j.key("math_frac_bits").value(g.math_frac_bits).key("hw_frac_bits").value(g.hw_frac_bits);
	j.end_object();
	j.key("image").begin_object();
	j.key("width").value(g.image_width).key("height").value(g.image_height);
	// norm_radius is present either way; when it is null, no_norm_radius carries the reason beside
	// it.
	if (no_radius_reason.empty())
		j.key("norm_radius").value(g.norm_radius);
	else
		j.key("norm_radius").null().key("no_norm_radius").value(no_radius_reason);
	j.end_object();

	double alignment = 0;
	uint32_t support = 0;
	lens_correction_get_alignment(&alignment);
	lens_correction_get_alignment_support(&support);
	j.key("alignment").begin_object();
	j.key("crop_factor").value(alignment).key("supported").value(support != 0);
	j.end_object();

	j.key("devices").begin_array();
	for (int32_t d : read_devices())
		j.value(d);
	j.end_array();
	j.key("disable_image_stabilization").value(lens_correction_should_disable_stabilization());
	j.end_object();
	return j.text();
}

// mark is the number of library messages before the attempted write, so older errors are not
// blamed on it. It does not return, which is why callers go straight on after the call. With no
// message found, the parentheses are left out.
[[noreturn]] void save_failed(size_t mark)
{
	const std::string why = library_errors_since(mark);
	failure(std::string("cannot save the configuration ") + lc_path_config_file() +
		(why.empty() ? "" : " (" + why + ")"));
}

/* set --json: what set prints, as one JSON object. */
bool json_output = false;

// Reads the coefficients afresh on each call, so it has to be called after the change to show its
// effect.
std::string coefficient_values_text()
{
	const std::vector<coefficient_view> coefficients = read_coefficients();
	if (json_output) {
		json_writer j;
		j.begin_object().key("coefficients").begin_array();
		for (uint32_t i = 0; i < coefficients.size(); i++) {
			j.begin_object().key("number").value(i + 1);
			j.key("key").value(coefficient_key(i + 1));
			j.key("value").value(coefficients[i].value).end_object();
		}
		j.end_array().end_object();
		return j.text();
	}
	std::string out;
	for (uint32_t i = 0; i < coefficients.size(); i++)
		out += "c" + std::to_string(i + 1) + ": " + format_double(coefficients[i].value) +
		       "\n";
	return out;
}

/*
 * The service's checks of SetCoefficients, made before anything changes:
 * an existing coefficient, a value within its limits (both inclusive), and
 * for a read-only coefficient only its current value. A coefficient without
 * control data counts as read-only, as the library treats it. Every
 * problem, joined by "; "; empty when the request can be applied whole.
 */
std::string coefficient_problems(const set_request &q, const std::vector<coefficient_view> &now)
{
	std::string problems;
	auto add = [&problems](const std::string &p) {
		problems += (problems.empty() ? "" : "; ") + p;
	};
	for (size_t k = 0; k < q.numbers.size(); k++) {
		const uint32_t number = q.numbers[k];
		const double v = q.values[k];
		const std::string key = coefficient_key(number);
		// On a camera with three coefficients, c4 is answered with "the camera has c1 to c3". The
		// continue matters, since the lookup below would run past the end. Number 0 cannot come
		// here, as parse_set refuses it.
		if (number > now.size()) {
			add("there is no coefficient " + key +
			    (now.empty()
				     ? ": the camera has none"
				     : ": the camera has c1 to " + coefficient_key(now.size())));
			continue;
		}
		const coefficient_view &c = now[number - 1];
		// The comparison is exact: giving a read-only coefficient the value it already has is no
		// problem, any other value is. The limits are not looked at in this case.
		if (!c.has_control || c.control.read_only) {
			if (v != c.value)
				add(key + " is read-only: it stays " + format_double(c.value));
			continue;
		}
		// Written as a negation so that a NaN, which fails both comparisons, counts as outside. A
		// value equal to a limit passes.
		if (!(v >= c.control.min_value && v <= c.control.max_value))
			add(key + " = " + format_double(v) + " is outside its limits " +
			    format_double(c.control.min_value) + " to " +
			    format_double(c.control.max_value));
	}
	return problems;
}

int set_coefficients(const library_session &session, const set_request &q)
{
	const std::vector<coefficient_view> before = read_coefficients();
	/* All or nothing, as the service does: a refused value changes none. */
	const std::string problems = coefficient_problems(q, before);
	if (!problems.empty())
		failure("nothing changed: " + problems);

	// The library counts from 0, so c1 becomes index 0. Repeats are kept in order, parallel to
	// q.values.
	std::vector<uint32_t> indices;
	for (uint32_t number : q.numbers)
		indices.push_back(number - 1);
	// Taken right before the write, so that save_failed quotes only messages from this point on.
	const size_t mark = library_messages().size();
	if (lens_correction_set_coefficients(static_cast<uint32_t>(indices.size()), indices.data(),
					     q.values.data()) != 0)
		save_failed(mark);

	/* Each coefficient holds the last value given for it, to the nearest
	 * fixed-point step; anything else is the library's doing and is said. */
	const std::vector<coefficient_view> after = read_coefficients();
	// The size of one fixed-point step: with 10 fraction bits it is 2^-10 = 0.0009765625. Rounding
	// to the nearest step moves a value by half of that at most, 0.00048828125, which is the
	// tolerance used below.
	const double step = ldexp(1.0, -session.format().math_frac_bits);
	std::string not_taken;
	for (size_t k = 0; k < q.numbers.size(); k++) {
		// Looks for the same number further on in the request. For "c1=1 c1=2" the first entry is
		// skipped and only the 2 is compared with what the library holds.
		bool later = false;
		for (size_t j = k + 1; j < q.numbers.size(); j++)
			later = later || q.numbers[j] == q.numbers[k];
		const double v = q.values[k];
		if (later || fabs(after[q.numbers[k] - 1].value - v) <= step / 2)
			continue;
		not_taken += (not_taken.empty() ? "" : ", ") + coefficient_key(q.numbers[k]) +
			     " = " + format_double(v);
	}
	// Printed before the possible failure, so the user sees the values now held even when some
	// were not taken.
	print_text(coefficient_values_text());
	if (!not_taken.empty())
		failure("the library did not take " + not_taken);
	return 0;
}

int set_optical_axis(const library_session &session, const set_request &q)
{
	// Done first, so that an image size the configuration cannot compute with stops the command
	// before the axis is written.
	set_image_size(session, q.size);
	// The point must lie strictly inside: for 1920x1080, x runs from 1 to 1919 and y from 1 to
	// 1079. The axis is still unchanged when this refuses.
	if (q.x == 0 || q.y == 0 || q.x >= q.size.width || q.y >= q.size.height)
		failure("optical axis (" + std::to_string(q.x) + ", " + std::to_string(q.y) +
			") is outside the image " + std::to_string(q.size.width) + "x" +
			std::to_string(q.size.height) + ": x from 1 to " +
			std::to_string(q.size.width - 1) + ", y from 1 to " +
			std::to_string(q.size.height - 1));

	// The position before the write is kept because a result of 0 from the setter does not by
	// itself show that the axis moved.
	int32_t bx = 0;
	int32_t by = 0;
	lens_correction_get_optical_axis(&bx, &by);
	const size_t mark = library_messages().size();
	if (lens_correction_set_optical_axis(q.x, q.y, q.r) != 0)
		save_failed(mark);
	int32_t ax = 0;
	int32_t ay = 0;
	lens_correction_get_optical_axis(&ax, &ay);

	// Widened to 64 bits so that the unsigned request and the signed position compare by value.
	// When the request equals the old position, an unmoved axis is what was asked for.
	const bool asked_same = int64_t{q.x} == bx && int64_t{q.y} == by;
	// With the axis at (960, 540) and a request for (970, 540), still finding (960, 540) is
	// reported as read-only.
	if (ax == bx && ay == by && !asked_same)
		failure("the optical axis is read-only: it stays at (" + std::to_string(bx) + ", " +
			std::to_string(by) + ")");
	// Inferred from the result: a request for (960, 540) that ends at (965, 540) differs, so the
	// offsets are said to have been added.
	const bool offsets_added = int64_t{q.x} != ax || int64_t{q.y} != ay;
	if (json_output) {
		json_writer j;
		j.begin_object().key("optical_axis").begin_object();
		j.key("x").value(ax).key("y").value(ay).key("offsets_added").value(offsets_added);
		j.end_object().end_object();
		print_text(j.text());
		return 0;
	}
	std::string text = "optical axis: x " + std::to_string(ax) + ", y " + std::to_string(ay);
	if (offsets_added)
		text += " (the calibration offsets were added)";
	print_text(text + "\n");
	return 0;
}

int set_mode(const set_request &q)
{
	const size_t mark = library_messages().size();
	if (lens_correction_set_mode(q.mode) != 0)
		save_failed(mark);
	// Both forms ask the library for the mode again instead of repeating q.mode.
	if (json_output) {
		json_writer j;
		j.begin_object().key("mode").value(lens_correction_get_mode()).end_object();
		print_text(j.text());
	} else {
		print_text("mode: " + std::to_string(lens_correction_get_mode()) + "\n");
	}
	return 0;
}

int set_alignment(const set_request &q)
{
	const size_t mark = library_messages().size();
	const int result = lens_correction_set_alignment(q.alignment);
	// -2 is told apart before the general test, which would otherwise report missing support as a
	// failed save.
	if (result == -2)
		failure("this camera does not support alignment");
	if (result != 0)
		save_failed(mark);
	// Read back so that the output shows the value the library holds, which need not have exactly
	// the digits that were typed.
	double now = 0;
	lens_correction_get_alignment(&now);
	if (json_output) {
		json_writer j;
		j.begin_object().key("alignment").value(now).end_object();
		print_text(j.text());
	} else {
		print_text("alignment: " + format_double(now) + "\n");
	}
	return 0;
}

int set_defaults()
{
	// Here the messages are the only sign of a failed save, so the mark must be taken before the
	// call.
	const size_t mark = library_messages().size();
	lens_correction_set_default_coefficients();
	/* The library answers 0 whether or not it could save; its message
	 * tells. */
	const std::string why = library_errors_since(mark);
	// The defaults are in force in this process even if saving failed, so they are printed first
	// and the failure follows.
	print_text(coefficient_values_text());
	if (!why.empty())
		failure(std::string(
				"the coefficients are at their defaults, but the configuration ") +
			lc_path_config_file() + " could not be saved (" + why + ")");
	return 0;
}

} /* namespace */

int run_get(const std::vector<std::string> &argv)
{
	const parsed_args args = parse_args(argv, get_options);
	if (args.has("help"))
		return print_help(get_help);
	refuse_positional(args, "get");
	// Leaves before a library_session is opened, so the camera's files are not used on this path.
	if (args.has("service"))
		return get_through_service(args);
	// Needed for a local get as well, because the library makes bus queries of its own; it has to
	// come before the session.
	apply_bus_address(args);

	// Read before the session is opened, so a bad --width or --height is reported without starting
	// the library.
	const image_size size = size_arguments(args, default_image_size);
	library_session session(args);
	/* get reports what it can: an image size the configuration cannot
	 * compute with is said in place of the radius. */
	try {
		set_image_size(session, size);
	} catch (const tool_error &e) {
		// Keeps the message for both output forms. The command goes on and still returns 0, as the
		// other settings remain readable.
		no_radius_reason = e.message;
	}
	print_text(args.has("json") ? settings_json() : settings_text());
	return 0;
}

int run_set(const std::vector<std::string> &argv)
{
	const parsed_args args = parse_args(argv, set_options);
	if (args.has("help"))
		return print_help(set_help);
	// The whole request is checked before the service or the library is touched, so a usage error
	// changes nothing.
	const set_request q = parse_set(args);
	// Set before either path is taken; the local helpers read this flag, while set_through_service
	// looks at args itself.
	json_output = args.has("json");
	if (args.has("service"))
		return set_through_service(args, q);
	apply_bus_address(args);
	// Has to follow apply_bus_address, or it would look for the service on the wrong bus, and to
	// precede the session that may write the files.
	refuse_local_change_while_service_runs();

	// Unlike run_get, asks for write access. The session stays open until the chosen helper has
	// returned.
	library_session session(args, root_access::writes);
	if (q.what == "coefficients")
		return set_coefficients(session, q);
	if (q.what == "optical-axis")
		return set_optical_axis(session, q);
	if (q.what == "mode")
		return set_mode(q);
	if (q.what == "alignment")
		return set_alignment(q);
	// parse_set has already refused unknown names, so "defaults" is the only setting left.
	return set_defaults();
}

} /* namespace lct */
