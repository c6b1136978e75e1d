/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "commands/set_request.h"

#include <glib.h>

#include "cli/tool_error.h"

namespace lct {

namespace {

/*
 * "c3=-0.08". Earlier versions of the tool took a 0-based index ("2=-0.08"
 * for c3); such a bare number is refused rather than read as a number from
 * 1, which would silently change another coefficient.
 */
void parse_coefficient(const std::string &arg, set_request &q)
{
	// Splits at the first '=': "c3=-0.08" gives the name c3 and the value -0.08. A further '='
	// would be part of the value.
	const size_t eq = arg.find('=');
	if (eq == std::string::npos)
		usage_error("set coefficients: '" + arg + "' is not cN=VALUE");
	const std::string name = arg.substr(0, eq);
	int64_t old_index = 0;
	// The upper bound is one below UINT32_MAX so that adding 1 for the message cannot wrap to 0.
	// "2=-0.08" is refused with a pointer to c3.
	if (parse_int64(name, 0, UINT32_MAX - 1, old_index))
		usage_error("set coefficients: '" + arg +
			    "': name the coefficient, c1 to cN, numbered from 1 as in the "
			    "configuration and the service (index " +
			    name + " of earlier versions is " +
			    coefficient_key(static_cast<uint32_t>(old_index) + 1) + ")");
	int64_t number = 0;
	// The size test comes first and guards name[1]. Asking for a digit there turns away "c-3" or
	// "c+3", whatever parse_int64 makes of a sign.
	if (name.size() < 2 || name[0] != 'c' || !g_ascii_isdigit(name[1]) ||
	    !parse_int64(name.substr(1), 0, UINT32_MAX, number))
		usage_error("set coefficients: '" + name + "' is not a coefficient: c1, c2, ...");
	if (number == 0)
		usage_error("set coefficients: there is no coefficient c0: the first is c1");
	// numbers and values are parallel and must stay equally long. Repeated names are kept in
	// order, which lets the later value win.
	q.numbers.push_back(static_cast<uint32_t>(number));
	q.values.push_back(double_argument(name, arg.substr(eq + 1)));
}

} /* namespace */

std::string coefficient_key(uint32_t number)
{
	return "c" + std::to_string(number);
}

// Fills only the fields of the named setting; the others keep their defaults. Callers rely on what
// being one of the five names once this returns.
set_request parse_set(const parsed_args &args)
{
	const std::vector<std::string> &p = args.positional;
	if (p.empty())
		usage_error("set: name a setting: coefficients, optical-axis, mode, alignment or "
			    "defaults");
	set_request q;
	q.what = p[0];
	if ((args.has("width") || args.has("height")) && q.what != "optical-axis")
		usage_error("set: --width and --height are for optical-axis only");

	if (q.what == "coefficients") {
		if (p.size() < 2)
			usage_error("set coefficients: give at least one cN=VALUE");
		for (size_t k = 1; k < p.size(); k++)
			parse_coefficient(p[k], q);
	} else if (q.what == "optical-axis") {
		// Four counts the setting's own name along with X, Y and R.
		if (p.size() != 4)
			usage_error("set optical-axis takes X Y R");
		// Zero passes here; whether the point lies inside the image is checked by
		// set_optical_axis.
		q.x = static_cast<uint32_t>(int_argument("X", p[1], 0, UINT32_MAX));
		q.y = static_cast<uint32_t>(int_argument("Y", p[2], 0, UINT32_MAX));
		q.r = static_cast<int32_t>(int_argument("R", p[3], INT32_MIN, INT32_MAX));
		q.size = size_arguments(args, default_image_size);
	} else if (q.what == "mode") {
		if (p.size() != 2)
			usage_error("set mode takes N");
		// Parsed with a wide range first, so that 3 gets the message that lists the modes.
		const int64_t mode = int_argument("mode", p[1], 0, UINT32_MAX);
		if (mode > 2)
			usage_error("mode " + p[1] + ": the modes are 0, 1 and 2");
		q.mode = static_cast<uint32_t>(mode);
	} else if (q.what == "alignment") {
		if (p.size() != 2)
			usage_error("set alignment takes A");
		// The negated range test below also refuses a NaN, which fails both comparisons.
		q.alignment = double_argument("alignment", p[1]);
		/* The library would clamp; the service refuses, and so does
		 * the tool: a value outside is a mistake, not a wish for 0 or 1. */
		if (!(q.alignment >= 0.0 && q.alignment <= 1.0))
			usage_error("alignment " + p[1] + " is outside 0 to 1");
	} else if (q.what == "defaults") {
		if (p.size() != 1)
			usage_error("set defaults takes no values");
	} else {
		usage_error("set: unknown setting '" + q.what + "'");
	}
	return q;
}

} /* namespace lct */
