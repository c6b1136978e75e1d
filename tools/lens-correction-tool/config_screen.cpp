/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "config_screen.h"

#include <glib.h>
#include <sys/stat.h>

#include "lens_correction_programs.h"

namespace {

// Looks for configuration faults that can be explained before or beside the library's own reading:
// a file that is too large, and element counts outside their range. Each count_rule ties one key
// to its upper limit, and count_problems runs the parsed file through them all. Both functions
// stay silent about a file they cannot read.
struct count_rule {
	const char *group;
	const char *key;
	uint32_t limit;
	const char *things;
};

constexpr count_rule count_rules[] = {
	{"Coefficients", "NbrCoeffs", lc_max_coefficients, "coefficients"},
	{"Camera", "NbrDevices", lc_max_devices, "devices"},
};

} /* namespace */

// Returns an empty string when there is nothing to report, which includes a failed stat and
// anything but a regular file. A file of exactly the limit passes.
std::string oversized_configuration(const std::string &path)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
	    static_cast<uint64_t>(st.st_size) <= lc_max_config_file_bytes)
		return "";
	return path + " is " + std::to_string(st.st_size) + " bytes, over the " +
	       std::to_string(lc_max_config_file_bytes) +
	       " bytes (1 MiB) that the library reads of a configuration file";
}

std::vector<screen_problem> count_problems(const std::string &path)
{
	std::vector<screen_problem> problems;
	gsize length = 0;
	bool more = false;
	g_autofree char *text = lc_read_regular_file(path.c_str(), lc_max_config_file_bytes,
						     &length, &more, nullptr);
	if (!text || more)
		return problems;
	g_autoptr(GKeyFile) kf = g_key_file_new();
	if (!g_key_file_load_from_data(kf, text, length, G_KEY_FILE_NONE, nullptr))
		return problems;
	for (const count_rule &r : count_rules) {
		g_autoptr(GError) error = nullptr;
		// A failed lookup also returns 0, so only the error tells a missing key from a real count
		// of 0.
		const gint64 n = g_key_file_get_int64(kf, r.group, r.key, &error);
		if (error)
			continue; /* missing or not a number: the library's message says so */
		const std::string allowed = std::string("a configuration has 1 to ") +
					    std::to_string(r.limit) + " " + r.things;
		// Testing for less than 1 first keeps negative counts away from the unsigned cast below,
		// where -1 would become a huge number.
		if (n < 1)
			problems.push_back(
				{r.group, r.key,
				 std::string(r.key) + " is " + std::to_string(n) + ": " + allowed});
		else if (static_cast<uint64_t>(n) > r.limit)
			problems.push_back({r.group, r.key,
					    std::string(r.key) + " " + std::to_string(n) +
						    " is above the limit of " +
						    std::to_string(r.limit)});
	}
	return problems;
}
