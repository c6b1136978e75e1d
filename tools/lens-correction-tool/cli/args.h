/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdint.h>

#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace lct {

/* One option of a subcommand: "--width 640", "--width=640", "-o FILE". */
struct option_spec {
	const char *long_name; /* without the dashes */
	char short_name;       /* 0 for none */
	bool takes_value;
};

struct parsed_args {
	std::map<std::string, std::string> values; /* by long name */
	std::set<std::string> flags;		   /* options without a value */
	std::vector<std::string> positional;

	bool has(const std::string &name) const { return values.count(name) || flags.count(name); }
	const std::string *value(const std::string &name) const;
};

/*
 * Parses args against specs. An argument that reads as a number is
 * positional even when it starts with '-' (a negative coordinate); "--"
 * ends the options. Throws a usage error for an unknown option, a missing
 * value or an option given twice.
 */
parsed_args parse_args(const std::vector<std::string> &args, std::span<const option_spec> specs);

/* A usage error naming the first positional argument of a command that takes none. */
void refuse_positional(const parsed_args &args, const char *command);

/*
 * Strict number parsing: the whole text, decimal, within the range; false
 * otherwise. Doubles in the C locale's form, finite.
 */
bool parse_int64(const std::string &text, int64_t min, int64_t max, int64_t &out);
bool parse_double(const std::string &text, double &out);

/* The same, throwing a usage error that names what: "--width: ..." */
int64_t int_argument(const std::string &what, const std::string &text, int64_t min, int64_t max);
double double_argument(const std::string &what, const std::string &text);

} /* namespace lct */
