/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "cli/args.h"

#include <errno.h>
#include <glib.h>
#include <math.h>
#include <stdlib.h>

#include "cli/tool_error.h"

namespace lct {

namespace {

// Turns a subcommand's arguments into options and positionals, and single texts into numbers, with
// a usage error for bad input. parse_args makes one pass and files an option under its long name
// whichever form was typed, so callers look it up by that name. The parse functions below it
// return false on failure, and the _argument functions wrap them and throw. The test here makes
// "-5" and "-.5" positional, so a digit cannot serve as a short option.
bool looks_numeric(const std::string &a)
{
	return a.size() >= 2 && a[0] == '-' && (g_ascii_isdigit(a[1]) || a[1] == '.');
}

const option_spec *find_long(std::span<const option_spec> specs, const std::string &name)
{
	for (const option_spec &s : specs)
		if (name == s.long_name)
			return &s;
	return nullptr;
}

const option_spec *find_short(std::span<const option_spec> specs, char c)
{
	// Specs without a short form hold 0 there; the first test keeps them from matching a NUL
	// character.
	for (const option_spec &s : specs)
		if (s.short_name != 0 && s.short_name == c)
			return &s;
	return nullptr;
}

} /* namespace */

// The pointer is into the map, so it lasts only as long as args does; nullptr means the option was
// not given, an empty string that it was given empty.
const std::string *parsed_args::value(const std::string &name) const
{
	auto it = values.find(name);
	return it == values.end() ? nullptr : &it->second;
}

void refuse_positional(const parsed_args &args, const char *command)
{
	if (!args.positional.empty())
		usage_error(std::string(command) + ": unexpected argument '" +
			    args.positional.front() + "'");
}

parsed_args parse_args(const std::vector<std::string> &args, std::span<const option_spec> specs)
{
	parsed_args out;
	bool options_ended = false;

	for (size_t i = 0; i < args.size(); i++) {
		const std::string &a = args[i];
		if (options_ended || a.empty() || a[0] != '-' || a == "-" || looks_numeric(a)) {
			out.positional.push_back(a);
			continue;
		}
		// The marker itself is dropped, and what follows is positional, even "--json" or a second
		// "--".
		if (a == "--") {
			options_ended = true;
			continue;
		}

		const option_spec *spec = nullptr;
		std::string shown = a;
		std::string inline_value;
		bool has_inline_value = false;
		if (a.rfind("--", 0) == 0) {
			std::string name = a.substr(2);
			// The split is at the first '=', so "--report=a=b" gives the name "report" and the
			// value "a=b". From here the messages show the name alone.
			const size_t eq = name.find('=');
			if (eq != std::string::npos) {
				inline_value = name.substr(eq + 1);
				name.resize(eq);
				has_inline_value = true;
				shown = "--" + name;
			}
			// Names must match in full; an abbreviation is an unknown option.
			spec = find_long(specs, name);
		} else if (a.size() == 2) {
			spec = find_short(specs, a[1]);
		}
		// Bundled or glued short options such as "-vh" or "-oFILE" leave spec null too.
		// usage_error does not return, so spec can be used below.
		if (!spec)
			usage_error("unknown option " + shown);
		// Flags and values are both keyed by long name, so "-v --verbose" counts as twice.
		if (out.has(spec->long_name))
			usage_error(shown + " given twice");

		if (!spec->takes_value) {
			if (has_inline_value)
				usage_error(shown + " takes no value");
			out.flags.insert(spec->long_name);
			continue;
		}
		// The flag, not the text, decides: "--report=" is an empty value and does not swallow the
		// next argument. Otherwise the next argument is taken whatever it looks like, so "--x -5"
		// works.
		if (!has_inline_value) {
			if (i + 1 >= args.size())
				usage_error(shown + " needs a value");
			inline_value = args[++i];
		}
		out.values[spec->long_name] = inline_value;
	}
	return out;
}

bool parse_int64(const std::string &text, int64_t min, int64_t max, int64_t &out)
{
	/* GLib refuses an empty string, white space around the number and
	 * anything after it, as the service's parsing does. */
	gint64 v = 0;
	if (!g_ascii_string_to_signed(text.c_str(), 10, min, max, &v, nullptr))
		return false;
	// out changes only on success, here and in parse_double.
	out = v;
	return true;
}

bool parse_double(const std::string &text, double &out)
{
	// g_ascii_strtod skips leading white space, so it has to be refused beforehand.
	if (text.empty() || g_ascii_isspace(text[0]))
		return false;
	// strtod sets errno on a range error but does not clear it on success, so an old value would
	// look like a failure.
	errno = 0;
	char *end = nullptr;
	const double v = g_ascii_strtod(text.c_str(), &end);
	// "1e400" fails by errno, "12px" by the text left over, and "inf" and "nan", which strtod
	// accepts, by isfinite.
	if (errno != 0 || *end != '\0' || !isfinite(v))
		return false;
	out = v;
	return true;
}

int64_t int_argument(const std::string &what, const std::string &text, int64_t min, int64_t max)
{
	int64_t v = 0;
	if (!parse_int64(text, min, max, v))
		usage_error(what + ": '" + text + "' is not a whole number from " +
			    std::to_string(min) + " to " + std::to_string(max));
	return v;
}

namespace {

/* Why parse_double refuses text, in the user's terms. */
std::string double_refusal(const std::string &text)
{
	if (text.empty())
		return "an empty value is not a number";
	errno = 0;
	char *end = nullptr;
	const double v = g_ascii_strtod(text.c_str(), &end);
	if (g_ascii_isspace(text[0]) || end == text.c_str() || *end != '\0')
		return "'" + text + "' is not a number";
	// ERANGE covers both ends, and the size of the result tells them apart: "1e-400" comes back
	// near 0, "1e400" as a huge value. What passes both tests is "inf" or "nan".
	if (errno == ERANGE && fabs(v) < 1)
		return "'" + text + "' is too close to 0 to be held as a double (underflow)";
	if (errno == ERANGE)
		return "'" + text + "' is too large to be held as a double";
	return "'" + text + "' is not a finite number";
}

} /* namespace */

double double_argument(const std::string &what, const std::string &text)
{
	double v = 0;
	if (!parse_double(text, v))
		usage_error(what + ": " + double_refusal(text));
	return v;
}

} /* namespace lct */
