/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * check's look at the geometry of a configuration the library has read:
 * what its reader takes without a word but that bends or breaks the
 * correction, and keys and groups it does not know. Values come from the
 * file (what was written) and from the library's state (what it holds).
 */
#include <glib.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "check/check_problem.h"
#include "common/table_format.h"
#include "common/text_output.h"
#include "lens_correction.h"
#include "lens_correction_programs.h"
#include "session/config_screen.h"

namespace lct {

namespace {

constexpr double int32_span = 2147483648.0; /* 2^31 */

std::string size_text(image_size size)
{
	return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The problems made here have refuses false and an empty message, because geometry is looked at
// after the reader has accepted the file and the library said nothing about it.
void add(std::vector<problem> &out, const std::string &group, const std::string &key,
	 const std::string &what, const std::string &action, bool warning)
{
	problem p{group, key, what, action, false, ""};
	p.warning = warning;
	out.push_back(p);
}

/* The keys the reader reads in each fixed group. */
struct known_group {
	const char *name;
	std::vector<const char *> keys;
};

// Numbered names are not in this table: cN and devN keys and the CoefficientControlData.cN groups
// are recognised by numbered() in check_unknown_names().
const known_group known_groups[] = {
	{"Fixmath", {"MathFracBits", "HWFracBits"}},
	{"Coefficients", {"NbrCoeffs"}},
	{"Control", {"Mode", "DisableImageStabilization", "ForceBdcOff"}},
	{"Alignment", {"CropFactor", "AlignmentSupport"}},
	{"SensorAnalysisReadStatus", {"SensorAnalysisRead"}},
	{"OpticalAxis",
	 {"CfeValuesAreOffsets", "x", "y", "r", "ReadOnly", "x_offset", "y_offset", "r_offset",
	  "WriteOnlyFromSensorAnalysis"}},
	{"Camera", {"NbrDevices"}},
};
const std::vector<const char *> control_keys = {"ReadOnly", "DefaultValue", "Max", "Min",
						"Resolution"};

/* Edits between a and b, ignoring case; for "did you mean". */
size_t distance(const std::string &a, const std::string &b)
{
	// One row of the edit distance table is kept: before round i, row[j] holds the edits from the
	// first i - 1 characters of a to the first j of b. Two swapped letters cost two edits, so Mdoe
	// is 2 away from Mode.
	std::vector<size_t> row(b.size() + 1);
	for (size_t j = 0; j <= b.size(); j++)
		row[j] = j;
	for (size_t i = 1; i <= a.size(); i++) {
		size_t diagonal = row[0];
		row[0] = i;
		for (size_t j = 1; j <= b.size(); j++) {
			// The old row[j] has to be saved before it is overwritten, since it is the diagonal
			// neighbour of the next column.
			const size_t above = row[j];
			const bool same = g_ascii_tolower(a[i - 1]) == g_ascii_tolower(b[j - 1]);
			row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
			diagonal = above;
		}
	}
	return row[b.size()];
}

std::string nearest(const std::string &name, const std::vector<std::string> &known)
{
	std::string best;
	size_t best_distance = 3; /* at most two edits, e.g. Mdoe for Mode */
	for (const std::string &k : known) {
		const size_t d = distance(name, k);
		// The strict comparison keeps the first of equally near names, so the order of the known
		// names decides a tie.
		if (d < best_distance) {
			best_distance = d;
			best = k;
		}
	}
	return best.empty() ? "" : " (" + best + "?)";
}

/* "c12" as 12 for prefix "c"; 0 when name is not prefix and a number. */
uint32_t numbered(const std::string &name, const char *prefix)
{
	const size_t n = strlen(prefix);
	if (name.size() <= n || name.compare(0, n, prefix) != 0)
		return 0;
	uint32_t v = 0;
	for (size_t i = n; i < name.size(); i++) {
		// The test on v comes before the multiplication and keeps the number small: v is at most
		// 100000 here, so the result is at most 1000009 and cannot overflow 32 bits.
		if (!g_ascii_isdigit(name[i]) || v > 100000)
			return 0;
		v = v * 10 + static_cast<uint32_t>(name[i] - '0');
	}
	// A leading zero is refused because c01 is a different key from c1 although both read as the
	// number 1. It also makes c0 count as not numbered.
	return name[n] == '0' ? 0 : v;
}

void check_unknown_names(GKeyFile *kf, std::vector<problem> &out)
{
	/* Keys beyond the counts are named only where the counts are usable:
	 * otherwise the count itself is the problem. */
	g_autoptr(GError) no_count = nullptr;
	// A count that is absent, unreadable or out of range is replaced by the library's maximum, so
	// that the numbered names up to that maximum are not reported on top of the bad count.
	gint64 coefficients = g_key_file_get_int64(kf, "Coefficients", "NbrCoeffs", &no_count);
	if (no_count || coefficients < 1 || coefficients > lc_max_coefficients)
		coefficients = lc_max_coefficients;
	// GLib wants an empty error at the start of a call, so the one from the first count must be
	// cleared before it is used for the second.
	g_clear_error(&no_count);
	gint64 devices = g_key_file_get_int64(kf, "Camera", "NbrDevices", &no_count);
	if (no_count || devices < 1 || devices > lc_max_devices)
		devices = lc_max_devices;
	std::vector<std::string> group_names;
	for (const known_group &g : known_groups)
		group_names.push_back(g.name);
	// One control-data group stands for the whole series in the suggestions:
	// CoefficientControlData.c01 is not accepted by numbered() but is one edit away from this
	// name.
	group_names.push_back("CoefficientControlData.c1");

	g_auto(GStrv) groups = g_key_file_get_groups(kf, nullptr);
	for (char **g = groups; *g; g++) {
		const std::string group = *g;
		std::vector<std::string> keys;
		const uint32_t control_of = numbered(group, "CoefficientControlData.c");
		bool known = control_of != 0;
		// A group beyond the count still counts as known, so its keys are checked below like those
		// of a group within the count.
		if (control_of != 0 && control_of > coefficients)
			add(out, group, "",
			    "c" + std::to_string(control_of) + " is beyond NbrCoeffs " +
				    std::to_string(coefficients),
			    "ignores the group", true);
		for (const char *k : control_keys)
			if (control_of != 0)
				keys.push_back(k);
		for (const known_group &k : known_groups) {
			if (group != k.name)
				continue;
			known = true;
			for (const char *key : k.keys)
				keys.push_back(key);
		}
		// The keys of an unknown group are skipped: one warning for the group covers them.
		if (!known) {
			add(out, group, "",
			    "the library knows no such group" + nearest(group, group_names),
			    "ignores it", true);
			continue;
		}
		g_auto(GStrv) names = g_key_file_get_keys(kf, *g, nullptr, nullptr);
		for (char **k = names; names && *k; k++) {
			const std::string key = *k;
			if (std::find(keys.begin(), keys.end(), key) != keys.end())
				continue;
			// The continue applies within and beyond the count, so that a key such as c25 with
			// NbrCoeffs 20 gets the one warning about the count and not a second one as an unknown
			// key.
			if (group == "Coefficients" && numbered(key, "c") != 0) {
				if (numbered(key, "c") > coefficients)
					add(out, group, key,
					    "beyond NbrCoeffs " + std::to_string(coefficients),
					    "does not read it", true);
				continue;
			}
			if (group == "Camera" && numbered(key, "dev") != 0) {
				if (numbered(key, "dev") > devices)
					add(out, group, key,
					    "beyond NbrDevices " + std::to_string(devices),
					    "does not read it", true);
				continue;
			}
			std::vector<std::string> candidates(keys.begin(), keys.end());
			add(out, group, key,
			    "the library knows no such key" + nearest(key, candidates),
			    "ignores it", true);
		}
	}
}

/* A value of the file that 32-bit fixed point with f fraction bits cannot hold. */
bool outside_fixed(double v, int32_t f)
{
	// The value is scaled by 2^f and compared with 2^31: with 16 fraction bits 40000 becomes
	// 2621440000 and is outside, 30000 becomes 1966080000 and fits. The negated comparison makes a
	// NaN count as outside too.
	return !(fabs(ldexp(v, f)) < int32_span);
}

void check_fraction_bits(image_size size, std::vector<problem> &out)
{
	const lc_held_state held = lc_get_held_state();
	const int32_t f = held.math_frac_bits;
	const int32_t h = held.hw_frac_bits;
	const uint32_t larger = std::max(size.width, size.height);
	// The largest whole pixel position beside f fraction bits and the sign: 16 bits leave 2^15 - 1
	// = 32767, 20 bits leave 2047. An f outside 0 to 30 gives 0, which keeps the shift defined and
	// reports an image of any size above 0.
	const int64_t pixels = f >= 0 && f < 31 ? (int64_t{1} << (31 - f)) - 1 : 0;
	if (larger > pixels)
		add(out, "Fixmath", "MathFracBits",
		    std::to_string(f) + " fraction bits hold at most " + std::to_string(pixels) +
			    " pixels a side in 32 bits, the image is " + size_text(size),
		    "computes with positions that wrap", false);

	if (h < 0 || static_cast<uint32_t>(h) >= table_field_bits) {
		add(out, "Fixmath", "HWFracBits",
		    std::to_string(h) + " is outside 0 to " + std::to_string(table_field_bits - 1) +
			    ", what the table's " + std::to_string(table_field_bits) +
			    "-bit fields can hold",
		    "fills the table with positions the hardware cannot read", false);
		// The shift below needs an h within the field, so nothing more can be worked out from this
		// one.
		return;
	}
	// One bit of the field is held back besides the h fraction bits. With an 18-bit field and h =
	// 4 the limit is 2^13 = 8192, so positions up to 8191 fit.
	const int64_t limit = int64_t{1} << (table_field_bits - 1 - static_cast<uint32_t>(h));
	// The position of the last grid point on the longer side, widened to 64 bits before the
	// multiplication.
	const int64_t reach =
		int64_t{std::max(table_points(size.width), table_points(size.height)) - 1} *
		table_grid_step;
	if (reach >= limit)
		add(out, "Fixmath", "HWFracBits",
		    std::to_string(h) + " leaves source positions up to " +
			    std::to_string(limit - 1) + " in the table's 18 bits, the grid of " +
			    size_text(size) + " reaches " + std::to_string(reach),
		    "fills the table; the hardware drops the high bits", false);
}

void check_coefficients(GKeyFile *kf, std::vector<problem> &out)
{
	const int32_t f = lc_get_held_state().math_frac_bits;
	const uint32_t n = lens_correction_get_number_coefficients();
	if (n == 0)
		return;
	std::vector<double> held(n);
	std::vector<lens_correction_coefficient_control_data> control(n);
	if (lens_correction_get_coefficients(n, nullptr, held.data()) != 0 ||
	    lens_correction_get_coefficient_control_data(control.data(), n) != 0)
		return;
	// Collected over the loop and reported once, since the cause is the single MathFracBits
	// setting and not the separate coefficients.
	std::string rounded; /* coefficients that fixed point changes */
	for (uint32_t i = 0; i < n; i++) {
		const std::string key = "c" + std::to_string(i + 1);
		const std::string group = "CoefficientControlData." + key;
		g_autoptr(GError) error = nullptr;
		// v is the value as written and held[i] the one the library computes with. A key that is
		// missing or unreadable sets error, which skips the two comparisons between them.
		const double v = g_key_file_get_double(kf, "Coefficients", key.c_str(), &error);
		if (!error && outside_fixed(v, f))
			add(out, "Coefficients", key,
			    format_double(v) + " does not fit in 32-bit fixed point with " +
				    std::to_string(f) + " fraction bits (at most " +
				    format_double(ldexp(int32_span, -f)) + " in size)",
			    "holds it as " + format_double(held[i]), false);
		// Ordinary rounding passes; a coefficient is listed when it is off by more than half its
		// own size. With 0 fraction bits 0.3 is held as 0, and the difference 0.3 exceeds 0.15. A
		// written 0 that is held as 0 is not listed.
		if (!error && !outside_fixed(v, f) && fabs(held[i] - v) > fabs(v) / 2)
			rounded += (rounded.empty() ? "" : ", ") + key + " " + format_double(v) +
				   " is held as " + format_double(held[i]);
		const lens_correction_coefficient_control_data &c = control[i];
		/* The setters take a value within the limits as given and then
		 * hold it in fixed point: what they can set reaches the limits
		 * as held (-0.05 is -0.0500030517578125). */
		if (!(held[i] >= lc_held_value(c.min_value) &&
		      held[i] <= lc_held_value(c.max_value)))
			add(out, "Coefficients", key,
			    format_double(held[i]) + " is outside its own limits " +
				    format_double(c.min_value) + " to " +
				    format_double(c.max_value) + " ([" + group + "])",
			    "computes with it, but no change can set it again", true);
		if (!(c.default_value >= c.min_value && c.default_value <= c.max_value))
			add(out, group, "DefaultValue",
			    format_double(c.default_value) + " is outside Min " +
				    format_double(c.min_value) + " to Max " +
				    format_double(c.max_value),
			    "resets the coefficient to it all the same", true);
		// Index 0 is key c1. A c1 whose Max is 0 as well is passed over.
		if (i == 0 && c.default_value == 0 && c.max_value != 0)
			add(out, group, "DefaultValue",
			    "c1's default is 0: the automatic correction starts at P(r) = 0 + ..., "
			    "which maps every pixel towards the axis",
			    "starts mode 2 with it", false);
	}
	/* Coarse fraction bits that swallow the correction (MathFracBits 0). */
	if (!rounded.empty())
		add(out, "Fixmath", "MathFracBits",
		    std::to_string(f) + " fraction bits are too few for the coefficients: " +
			    rounded + ", so the correction all but disappears",
		    "computes with the rounded values", false);
}

void check_axis(GKeyFile *kf, image_size size, std::vector<problem> &out)
{
	const int32_t f = lc_get_held_state().math_frac_bits;
	for (const char *key : {"x", "y", "r"}) {
		g_autoptr(GError) error = nullptr;
		// Read as 64 bits so that a number too large for 32 bits still arrives as a value that can
		// be reported, and not as a parse error that would skip the check.
		const gint64 v = g_key_file_get_int64(kf, "OpticalAxis", key, &error);
		if (!error && outside_fixed(static_cast<double>(v), f))
			add(out, "OpticalAxis", key,
			    std::to_string(v) + " does not fit in 32-bit fixed point with " +
				    std::to_string(f) + " fraction bits (at most " +
				    std::to_string((int64_t{1} << (31 - std::clamp(f, 0, 31))) -
						   1) +
				    ")",
			    "wraps it silently", false);
	}
	int32_t x = 0;
	int32_t y = 0;
	lens_correction_get_optical_axis(&x, &y);
	// The signs are tested before the casts, as a negative position would turn into a large
	// unsigned number. For 1920x1080 the accepted range is x 1 to 1919 and y 1 to 1079.
	if (x >= 1 && y >= 1 && static_cast<uint32_t>(x) < size.width &&
	    static_cast<uint32_t>(y) < size.height)
		return;
	/* Where the axis came from: the file's keys, or the calibration file
	 * (taken over, or added as offsets). */
	const bool has_group = g_key_file_has_group(kf, "OpticalAxis");
	// GLib returns 0 for a key that is missing or unreadable, so without SensorAnalysisRead and
	// CfeValuesAreOffsets the axis counts as taken over from the calibration file.
	const bool taken_over =
		g_key_file_get_integer(kf, "SensorAnalysisReadStatus", "SensorAnalysisRead",
				       nullptr) == 0 &&
		g_key_file_get_integer(kf, "OpticalAxis", "CfeValuesAreOffsets", nullptr) != 1;
	const bool from_file = has_group && !taken_over;
	add(out, "OpticalAxis", from_file ? "x, y" : "",
	    std::string(from_file ? "the optical axis"
				  : "the optical axis from the calibration file") +
		    " (" + std::to_string(x) + ", " + std::to_string(y) +
		    ") lies outside the image " + size_text(size) + " (x from 1 to " +
		    std::to_string(size.width - 1) + ", y from 1 to " +
		    std::to_string(size.height - 1) + ")",
	    "computes with it: every position is wrong", false);
}

} /* namespace */

void check_geometry(const std::string &file, image_size size, std::vector<problem> &out)
{
	g_autoptr(GKeyFile) kf = g_key_file_new();
	if (!g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr))
		return;
	check_fraction_bits(size, out);
	check_coefficients(kf, out);
	check_axis(kf, size, out);
	check_unknown_names(kf, out);
}

namespace {

/* name as prefix and trailing number: "c12" is ("c", 12). */
bool split_number(const std::string &name, std::string &prefix, uint32_t &number)
{
	size_t end = name.size();
	while (end > 0 && g_ascii_isdigit(name[end - 1]))
		end--;
	// Refuses a name without trailing digits, one made of digits alone (or empty), and more than
	// six digits, which keeps atoi() within range.
	if (end == name.size() || end == 0 || name.size() - end > 6)
		return false;
	prefix = name.substr(0, end);
	number = static_cast<uint32_t>(atoi(name.c_str() + end));
	return true;
}

bool same_finding(const problem &a, const problem &b)
{
	// The message and the value are left out of the comparison, so a merged run keeps those of its
	// first problem. Findings from before and after a refusal stay apart.
	return a.what == b.what && a.action == b.action && a.refuses == b.refuses &&
	       a.after_refusal == b.after_refusal && a.warning == b.warning;
}

/* b continues a run of a in the name that `field` picks. */
bool continues(const problem &first, uint32_t last, const problem &b, std::string problem::*field,
	       std::string problem::*other)
{
	std::string pa, pb;
	uint32_t na = 0, nb = 0;
	// The number is compared with the end of the run so far, not with first: after c5 and c6, last
	// is 6 and the next name must be c7.
	return first.*other == b.*other && same_finding(first, b) &&
	       split_number(first.*field, pa, na) && split_number(b.*field, pb, nb) && pa == pb &&
	       nb == last + 1;
}

/* One problem for each run: c5, c6, ... c20 missing is "c5 to c20". */
void merge_runs(std::vector<problem> &problems, std::string problem::*field,
		std::string problem::*other, const char *plural_what_from, const char *plural_what)
{
	// Only neighbours in the list are joined, so the result depends on the order in which the
	// problems were found. field is the name that counts up and other the one that must stay
	// equal, which lets the same code merge keys and groups.
	std::vector<problem> merged;
	for (size_t i = 0; i < problems.size();) {
		problem first = problems[i];
		std::string prefix;
		uint32_t number = 0;
		size_t j = i + 1;
		if (split_number(first.*field, prefix, number) && !(first.*field).empty()) {
			uint32_t last = number;
			while (j < problems.size() &&
			       continues(first, last, problems[j], field, other)) {
				last++;
				j++;
			}
			if (j - i > 1) {
				// Splits the last name of the run again to get its prefix, whose length then cuts
				// off the digits as they were written.
				split_number(problems[j - 1].*field, prefix, last);
				const std::string tail =
					(problems[j - 1].*field).substr(prefix.size());
				// The part up to the last dot is not repeated: CoefficientControlData.c2 to
				// CoefficientControlData.c4 becomes "CoefficientControlData.c2 to c4". Without a
				// dot rfind() gives npos, which plus 1 is 0, so the whole prefix stays, as in "c5
				// to c20".
				first.*field = first.*field + " to " +
					       prefix.substr(prefix.rfind('.') + 1) + tail;
				if (first.what == plural_what_from)
					first.what = plural_what;
			}
		}
		merged.push_back(first);
		// j is at least i + 1, so the loop moves on even where nothing was merged.
		i = j;
	}
	problems = merged;
}

} /* namespace */

void word_problems(const std::string &file, std::vector<problem> &problems)
{
	// This has to come before the merging, which changes the keys and the texts that are matched
	// and replaced here.
	for (const screen_problem &s : count_problems(file))
		for (problem &p : problems)
			if (p.group == s.group && p.key == s.key && p.refuses)
				p.what = s.what;
	merge_runs(problems, &problem::key, &problem::group, "the key is missing",
		   "the keys are missing");
	// Groups join only where their actions agree too, so missing groups with different defaults
	// stay separate problems.
	merge_runs(problems, &problem::group, &problem::key, "the group is missing",
		   "the groups are missing");
}

} /* namespace lct */
