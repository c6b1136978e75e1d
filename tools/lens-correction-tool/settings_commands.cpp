/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* get and set: the settings of the library state, through the exported API. */
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "core/paths.h"
#include "lens_correction.h"
#include "session.h"
#include "text_output.h"
#include "tool_error.h"

namespace {

// Both commands parse their arguments and answer help before a library_session is opened, so a
// malformed command line ends without touching the library. The get path collects the library's
// state into one string, as lines or as JSON, and prints it at once. The set path turns the
// positionals into a set_request, runs the setter its first word names, and prints what the
// library holds afterwards rather than what was asked. Setters note the length of the library's
// message log just before the changing call, so that a failure can quote the messages that call
// added.
constexpr char get_help[] =
	"Usage: lens-correction-tool get [--root DIR] [--json]\n"
	"Prints every setting the library read from the configuration: mode,\n"
	"coefficients with their control data, automatic coefficients, optical axis\n"
	"and whether it is written only from the sensor analysis, alignment and its\n"
	"support, devices, and whether image stabilisation is to be disabled.\n"
	"Reads only: the camera's files stay as they are (only 'set' writes).\n"
	"  --root DIR   the camera's directories are below DIR (default /)\n"
	"  --json       one JSON object instead of lines\n"
	"  -v, --verbose  show the library's messages\n";

constexpr char set_help[] =
	"Usage: lens-correction-tool set [--root DIR] SETTING VALUES...\n"
	"Changes a setting through the library, which saves the configuration:\n"
	"  coefficients I=V...   coefficient I (0 is c1) becomes V, e.g. 2=-0.1;\n"
	"                        read-only and out-of-range values are refused\n"
	"  optical-axis X Y R    the optical axis, inside an image of W x H pixels\n"
	"                        (--width W --height H, default 1920 x 1080)\n"
	"  mode N                correction mode 0, 1 or 2\n"
	"  alignment A           crop factor of the alignment, 0 to 1\n"
	"  defaults              every coefficient to its default value\n"
	"Prints the setting as the library now holds it.\n"
	"  --root DIR   the camera's directories are below DIR (default /)\n"
	"  -v, --verbose  show the library's messages\n";

// Only get knows --json, and only set knows --width and --height; parse_set narrows those two
// further to optical-axis.
constexpr option_spec get_options[] = {root_option, verbose_option, help_option, json_option};
constexpr option_spec set_options[] = {root_option, verbose_option, help_option, width_option,
				       height_option};

/* Coefficients with their control data, as the library holds them. */
struct coefficient_view {
	double value;
	double automatic;
	// When false, control holds only fill values and must not be read as limits.
	bool has_control;
	lens_correction_coefficient_control_data control;
};

// Joins three parallel library arrays into one record per coefficient. The null index list has to
// mean coefficients 0 to n - 1 in order, because the joining loop pairs the arrays by position. A
// configuration without coefficients gives an empty vector, not a failure.
std::vector<coefficient_view> read_coefficients()
{
	const uint32_t n = lens_correction_get_number_coefficients();
	std::vector<coefficient_view> out(n);
	if (n == 0)
		return out;
	std::vector<double> values(n);
	std::vector<double> automatic(n);
	/* A record the library has no control data for stays as filled here. */
	constexpr int32_t no_control = -1;
	std::vector<lens_correction_coefficient_control_data> control(n);
	// The vector starts with zeroed records, and a zero would read as a writable coefficient
	// limited to 0..0. The marker keeps an unfilled record apart from a real one.
	for (auto &c : control)
		c.read_only = no_control;
	if (lens_correction_get_coefficients(n, nullptr, values.data()) != 0 ||
	    lens_correction_get_auto_coefficients(n, nullptr, automatic.data()) != 0 ||
	    lens_correction_get_coefficient_control_data(control.data(), n) != 0)
		failure("cannot read the coefficients from the library");
	for (uint32_t i = 0; i < n; i++)
		out[i] = {values[i], automatic[i], control[i].read_only != no_control, control[i]};
	return out;
}

// No devices is a valid answer: the second call is skipped and the list is empty.
std::vector<int32_t> read_devices()
{
	const uint32_t n = lens_correction_get_nbr_devices();
	std::vector<int32_t> devices(n);
	if (n > 0 && lens_correction_get_devices(n, devices.data()) != 0)
		failure("cannot read the devices from the library");
	return devices;
}

// The index counts from 0 and the key from 1, so i = 1 prints as "c2 (index 1)". Without control
// data the line ends early, since there are no limits to show.
std::string coefficient_line(uint32_t i, const coefficient_view &c)
{
	std::string line = "  c" + std::to_string(i + 1) + " (index " + std::to_string(i) +
			   "): " + format_double(c.value) + ", automatic " +
			   format_double(c.automatic);
	if (!c.has_control)
		return line + "; no control data\n";
	line += "; ";
	if (c.control.read_only)
		line += "read-only, ";
	return line + "default " + format_double(c.control.default_value) + ", min " +
	       format_double(c.control.min_value) + ", max " + format_double(c.control.max_value) +
	       ", resolution " + format_double(c.control.resolution) + "\n";
}

// The text is complete before run_get prints it, so a failure while reading coefficients or
// devices leaves no half-written listing.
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

	double alignment = 0;
	uint32_t support = 0;
	lens_correction_get_alignment(&alignment);
	lens_correction_get_alignment_support(&support);
	out += "alignment: " + format_double(alignment) + "\n";
	out += std::string("alignment supported: ") + (support ? "yes" : "no") + "\n";

	const std::vector<int32_t> devices = read_devices();
	out += "devices: " + std::to_string(devices.size());
	// The first device follows a colon and the others a comma: devices 1 and 4 print as "devices:
	// 2: 1, 4", and an empty list as "devices: 0".
	for (size_t i = 0; i < devices.size(); i++)
		out += (i == 0 ? ": " : ", ") + std::to_string(devices[i]);
	out += "\n";
	out += "disable image stabilisation: " +
	       std::to_string(lens_correction_should_disable_stabilization()) + "\n";
	return out;
}

// Carries the same settings as settings_text, so a setting added to one belongs in the other too.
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
		j.key("index").value(i).key("key").value("c" + std::to_string(i + 1));
		j.key("value").value(c.value).key("automatic").value(c.automatic);
		// The key is written in both cases, with null for a coefficient without control data, so
		// that a reader can tell missing limits from limits of zero.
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

// The mark must be taken directly before the failing library call; an earlier one would blame this
// failure on older messages. Without a logged reason the parentheses are left out.
[[noreturn]] void save_failed(size_t mark)
{
	const std::string why = library_errors_since(mark);
	failure(std::string("cannot save the configuration ") + lc_path_config_file() +
		(why.empty() ? "" : " (" + why + ")"));
}

// Reads the library again, so after a set it shows the values as held, including rounding and
// values that were not taken.
std::string coefficient_values_text()
{
	std::string out;
	const std::vector<coefficient_view> coefficients = read_coefficients();
	for (uint32_t i = 0; i < coefficients.size(); i++)
		out += "c" + std::to_string(i + 1) + ": " + format_double(coefficients[i].value) +
		       "\n";
	return out;
}

/* What `set` was asked to do, read off the command line before the
 * library is touched. */
struct set_request {
	// Selects which of the fields below count; the others keep their defaults.
	std::string what;
	// Runs parallel to values: indices[k] is to receive values[k].
	std::vector<uint32_t> indices; /* coefficients */
	std::vector<double> values;
	uint32_t x = 0; /* optical-axis */
	uint32_t y = 0;
	int32_t r = 0;
	image_size size = default_image_size;
	uint32_t mode = 0;
	double alignment = 0;
	// The argument as typed, so that the out-of-range note quotes it unchanged.
	std::string alignment_text;
};

// Checks what the command line alone can decide: argument counts, number syntax and fixed ranges.
// Limits that depend on the configuration or the image, such as the number of coefficients, are
// left to the setters, which run with a session open.
set_request parse_set(const parsed_args &args)
{
	const std::vector<std::string> &p = args.positional;
	if (p.empty())
		usage_error("set: name a setting: coefficients, optical-axis, mode, alignment or "
			    "defaults");
	set_request q;
	q.what = p[0];
	// The option table is shared by all settings, so the two size options have to be refused here
	// for the settings that would ignore them.
	if ((args.has("width") || args.has("height")) && q.what != "optical-axis")
		usage_error("set: --width and --height are for optical-axis only");

	if (q.what == "coefficients") {
		if (p.size() < 2)
			usage_error("set coefficients: give at least one INDEX=VALUE");
		for (size_t k = 1; k < p.size(); k++) {
			// The first '=' splits the argument: "2=-0.1" gives the index text "2" and the value
			// text "-0.1". Counting starts at k = 1 because p[0] is the setting's name.
			const size_t eq = p[k].find('=');
			if (eq == std::string::npos)
				usage_error("set coefficients: '" + p[k] + "' is not INDEX=VALUE");
			q.indices.push_back(static_cast<uint32_t>(int_argument(
				"coefficient index", p[k].substr(0, eq), 0, UINT32_MAX)));
			q.values.push_back(double_argument("coefficient " + p[k].substr(0, eq),
							   p[k].substr(eq + 1)));
		}
	} else if (q.what == "optical-axis") {
		if (p.size() != 4)
			usage_error("set optical-axis takes X Y R");
		q.x = static_cast<uint32_t>(int_argument("X", p[1], 0, UINT32_MAX));
		q.y = static_cast<uint32_t>(int_argument("Y", p[2], 0, UINT32_MAX));
		q.r = static_cast<int32_t>(int_argument("R", p[3], INT32_MIN, INT32_MAX));
		q.size = size_arguments(args, default_image_size);
	} else if (q.what == "mode") {
		if (p.size() != 2)
			usage_error("set mode takes N");
		// Parsed over the full unsigned range first, so that 3 gets the message that names the
		// modes instead of a general range error.
		const int64_t mode = int_argument("mode", p[1], 0, UINT32_MAX);
		if (mode > 2)
			usage_error("mode " + p[1] + ": the modes are 0, 1 and 2");
		q.mode = static_cast<uint32_t>(mode);
	} else if (q.what == "alignment") {
		if (p.size() != 2)
			usage_error("set alignment takes A");
		// A number outside 0..1 passes here; set_alignment mentions it after the library has
		// answered.
		q.alignment = double_argument("alignment", p[1]);
		q.alignment_text = p[1];
	} else if (q.what == "defaults") {
		if (p.size() != 1)
			usage_error("set defaults takes no values");
	} else {
		usage_error("set: unknown setting '" + q.what + "'");
	}
	return q;
}

// Checks every index before the library is called, so one bad index changes nothing. The
// coefficients are then read before and after the call, and the difference tells which values were
// taken. Accepted values stay set even when others are refused and the command fails.
int set_coefficients(const library_session &session, const set_request &q)
{
	const std::vector<coefficient_view> before = read_coefficients();
	for (uint32_t i : q.indices)
		if (i >= before.size())
			failure("coefficient index " + std::to_string(i) +
				": the configuration has " + std::to_string(before.size()) +
				" coefficients" +
				(before.empty() ? ""
						: " (indices 0 to " +
							  std::to_string(before.size() - 1) + ")"));

	const size_t mark = library_messages().size();
	if (lens_correction_set_coefficients(static_cast<uint32_t>(q.indices.size()),
					     q.indices.data(), q.values.data()) != 0)
		save_failed(mark);

	/* The library skips read-only and out-of-range values silently; say
	 * which were not taken. A value is taken to the nearest fixed-point step. */
	const std::vector<coefficient_view> after = read_coefficients();
	// The distance between two neighbouring fixed-point values. With 16 fraction bits it is
	// 1/65536, so a held value up to about 0.0000076 from the request counts as rounding, not as a
	// refusal.
	const double step = ldexp(1.0, -session.format().math_frac_bits);
	std::string refused;
	for (size_t k = 0; k < q.indices.size(); k++) {
		const uint32_t i = q.indices[k];
		const double v = q.values[k];
		// This also passes a request for the value already held, even on a read-only coefficient,
		// as nothing was lost.
		if (fabs(after[i].value - v) <= step / 2)
			continue;
		const coefficient_view &c = before[i];
		std::string why = "not taken";
		// Read-only is tested first because it explains the refusal whatever the value is; the
		// range is blamed only for a writable coefficient.
		if (c.has_control && c.control.read_only)
			why = "read-only";
		else if (c.has_control && (v > c.control.max_value || v < c.control.min_value))
			why = "outside " + format_double(c.control.min_value) + ".." +
			      format_double(c.control.max_value);
		refused += (refused.empty() ? "" : ", ") + std::string("c") +
			   std::to_string(i + 1) + " = " + format_double(v) + " (" + why + ")";
	}
	// Printed before the failure, so that the resulting state is shown even when some values were
	// refused.
	print_text(coefficient_values_text());
	if (!refused.empty())
		failure("not changed: " + refused);
	return 0;
}

// The size goes to the library before the axis, and the point is checked against that same size:
// for 1920x1080, x may be 1 to 1919 and y 1 to 1079. Zero is refused on both axes.
int set_optical_axis(const library_session &session, const set_request &q)
{
	set_image_size(session, q.size);
	if (q.x == 0 || q.y == 0 || q.x >= q.size.width || q.y >= q.size.height)
		failure("optical axis (" + std::to_string(q.x) + ", " + std::to_string(q.y) +
			") is outside the image " + std::to_string(q.size.width) + "x" +
			std::to_string(q.size.height) + ": x from 1 to " +
			std::to_string(q.size.width - 1) + ", y from 1 to " +
			std::to_string(q.size.height - 1));

	// The position before the call is needed later to recognise an axis that did not move although
	// the library reported success.
	int32_t bx = 0;
	int32_t by = 0;
	lens_correction_get_optical_axis(&bx, &by);
	const size_t mark = library_messages().size();
	if (lens_correction_set_optical_axis(q.x, q.y, q.r) != 0)
		save_failed(mark);
	int32_t ax = 0;
	int32_t ay = 0;
	lens_correction_get_optical_axis(&ax, &ay);

	// Compared in 64 bits because the request is unsigned and the held position signed; in 32
	// bits, 4294967295 would equal -1. Asking for the current position must not be mistaken for a
	// read-only axis.
	const bool asked_same = int64_t{q.x} == bx && int64_t{q.y} == by;
	if (ax == bx && ay == by && !asked_same)
		failure("the optical axis is read-only: it stays at (" + std::to_string(bx) + ", " +
			std::to_string(by) + ")");
	std::string text = "optical axis: x " + std::to_string(ax) + ", y " + std::to_string(ay);
	if (int64_t{q.x} != ax || int64_t{q.y} != ay)
		text += " (the calibration offsets were added)";
	print_text(text + "\n");
	return 0;
}

int set_mode(const set_request &q)
{
	const size_t mark = library_messages().size();
	if (lens_correction_set_mode(q.mode) != 0)
		save_failed(mark);
	print_text("mode: " + std::to_string(lens_correction_get_mode()) + "\n");
	return 0;
}

int set_alignment(const set_request &q)
{
	const size_t mark = library_messages().size();
	// The result -2 is kept apart from the other failures because nothing went wrong with saving,
	// so the configuration file must not be blamed.
	const int result = lens_correction_set_alignment(q.alignment);
	if (result == -2)
		failure("this camera does not support alignment");
	if (result != 0)
		save_failed(mark);
	double now = 0;
	lens_correction_get_alignment(&now);
	std::string text = "alignment: " + format_double(now);
	// The printed value is the one now held; for a request of 1.5 the note explains why it may
	// differ from what was typed.
	if (q.alignment < 0 || q.alignment > 1)
		text += " (" + q.alignment_text + " is outside 0..1)";
	print_text(text + "\n");
	return 0;
}

int set_defaults()
{
	const size_t mark = library_messages().size();
	lens_correction_set_default_coefficients();
	/* The library answers 0 whether or not it could save; its message
	 * tells. */
	const std::string why = library_errors_since(mark);
	// The defaults are in force even when saving failed, so the values are printed before that
	// failure is reported.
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
	// Answered before the positional check and the session, so help works whatever else the
	// command line holds.
	if (args.has("help"))
		return print_help(get_help);
	refuse_positional(args, "get");

	library_session session(args);
	print_text(args.has("json") ? settings_json() : settings_text());
	return 0;
}

int run_set(const std::vector<std::string> &argv)
{
	const parsed_args args = parse_args(argv, set_options);
	if (args.has("help"))
		return print_help(set_help);
	const set_request q = parse_set(args);

	// Asks for write access, unlike run_get, because the setters make the library save its
	// configuration.
	library_session session(args, root_access::writes);
	if (q.what == "coefficients")
		return set_coefficients(session, q);
	if (q.what == "optical-axis")
		return set_optical_axis(session, q);
	if (q.what == "mode")
		return set_mode(q);
	if (q.what == "alignment")
		return set_alignment(q);
	// Only "defaults" can arrive here, as parse_set has refused unknown names.
	return set_defaults();
}
