/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * check's reading of a configuration file with the library's own reader,
 * on a copy in a temporary root: the reader's account of what it found
 * (lc_read_finding: group, key, kind of problem, value, and whether it
 * refuses the file or which default it takes) becomes a list of problems.
 * Nothing here depends on the wording or the language of the reader's log
 * lines; only the notes about the camera block and the calibration
 * takeover, which are not the reader's, come from messages.
 *
 * The reader stops at the first problem that refuses the file. So that one
 * run lists them all, the copy then gets a harmless stand-in for the value
 * that was refused and is read again, until the reader gets to the end or
 * meets a problem that no stand-in can get past. Choosing a stand-in is
 * the one place that knows the keys: which have a default (the stand-in
 * removes them) and which are required (it writes a plain value).
 */
#include "check/check_file.h"

#include <glib.h>

#include <set>
#include <string>
#include <vector>

#include "common/text_output.h"
#include "lens_correction.h"
#include "lens_correction_programs.h"
#include "common/private_root.h"
#include "session/session.h"

namespace lct {

namespace {

constexpr const char refuse[] = "refuses the file";

/* One finding of the reader, copied while the read runs. */
struct reader_finding {
	std::string group;
	std::string key;
	lc_read_problem problem;
	lc_read_outcome outcome;
	std::string value;
	std::string fallback;
	std::string detail;
	std::string message;
};

void keep_finding(const lc_read_finding &f, void *findings)
{
	static_cast<std::vector<reader_finding> *>(findings)->push_back(
		{f.group, f.key, f.problem, f.outcome, f.value ? f.value : "", f.fallback, f.detail,
		 f.message});
}

/* The camera block query, which decides whether AlignmentSupport is read. */
bool is_block_type_query(const std::string &m)
{
	return g_str_has_prefix(m.c_str(), "Failed to create proxy: ") ||
	       g_str_has_prefix(m.c_str(), "Dbus call failed");
}

/* What is wrong, in the words of the report. */
std::string what_of(const reader_finding &f)
{
	switch (f.problem) {
	case lc_read_problem::group_missing:
		/* With a key: each key of a missing control-data group, which
		 * merge_missing_groups() joins. */
		return f.key.empty() ? "the group is missing" : f.detail;
	case lc_read_problem::key_missing:
		/* Other missing keys are shown in GLib's words, as always. */
		return f.group == "Coefficients" && f.outcome == lc_read_outcome::defaulted
			       ? "the key is missing"
			       : f.detail;
	case lc_read_problem::no_memory:
		if (f.key == "NbrCoeffs")
			return "no coefficient array can be made for this count";
		if (f.key == "NbrDevices")
			return "no device array can be made for this count";
		return f.detail;
	case lc_read_problem::keys_misnamed:
		return "the device keys are not dev1 to devN";
	case lc_read_problem::no_optical_axis:
		return "no OpticalAxis group and no readable calibration file";
	default:
		return f.detail;
	}
}

problem problem_of(const reader_finding &f)
{
	problem p;
	p.group = f.group;
	/* The misnamed key is the first missing one; any of them may be. */
	p.key = f.problem == lc_read_problem::keys_misnamed ? "dev1.." : f.key;
	p.what = what_of(f);
	p.refuses = f.outcome == lc_read_outcome::refused;
	if (p.refuses)
		p.action = refuse;
	else
		p.action =
			(f.problem == lc_read_problem::no_memory ? "keeps " : "uses ") + f.fallback;
	p.message = f.message;
	p.value = f.value;
	p.missing_group = f.problem == lc_read_problem::group_missing && !f.key.empty();
	return p;
}

/* A temporary camera root, removed with everything in it. */
struct scratch_root {
	std::string path;
	~scratch_root() { remove_tree(path); }
};

bool copy_into(const std::string &from, const std::string &to, std::string &message)
{
	g_autofree char *content = nullptr;
	gsize length = 0;
	g_autoptr(GError) error = nullptr;
	g_autofree char *dir = g_path_get_dirname(to.c_str());
	if (g_mkdir_with_parents(dir, 0755) == 0 &&
	    g_file_get_contents(from.c_str(), &content, &length, &error) &&
	    g_file_set_contents(to.c_str(), content, static_cast<gssize>(length), &error))
		return true;
	message = "cannot copy " + from + (error ? std::string(": ") + error->message : "");
	return false;
}

void replace_all(std::string &s, const std::string &from, const std::string &to)
{
	for (size_t at = s.find(from); !from.empty() && at != std::string::npos;
	     at = s.find(from, at + to.size()))
		s.replace(at, from.size(), to);
}

/* What a successful read made of values the reader takes without a word. */
void check_read_values(const std::string &file, check_result &result)
{
	const int32_t mode = lens_correction_get_mode();
	if (mode < 0 || mode > 2)
		result.problems.push_back(
			{"Control", "Mode", "mode " + std::to_string(mode) + " is not 0, 1 or 2",
			 "computes as in mode 0, with the manual coefficients", false, ""});
	const uint32_t n = lens_correction_get_number_coefficients();
	if (n < 4)
		result.problems.push_back(
			{"Coefficients", "NbrCoeffs",
			 std::to_string(n) + " coefficients, the lens model has 4",
			 "takes the missing ones as 0", false, ""});

	g_autoptr(GKeyFile) kf = g_key_file_new();
	if (!g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr))
		return;
	g_autoptr(GError) error = nullptr;
	const double crop = g_key_file_get_double(kf, "Alignment", "CropFactor", &error);
	double held = 0;
	if (!error && (crop < 0 || crop > 1) && lens_correction_get_alignment(&held) == 0)
		result.problems.push_back({"Alignment", "CropFactor",
					   format_double(crop) + " is outside 0..1",
					   "uses " + format_double(held), false, ""});
}

/*
 * A missing control-data group is reported by the reader once for each of
 * its five keys: one problem here, with every default it takes.
 */
void merge_missing_groups(std::vector<problem> &problems)
{
	std::vector<problem> merged;
	for (const problem &p : problems) {
		const bool missing_group = !p.refuses && p.missing_group;
		if (missing_group && !merged.empty() && merged.back().group == p.group &&
		    merged.back().key.empty()) {
			merged.back().action += ", " + p.key + " " + p.action.substr(5);
			continue;
		}
		if (missing_group) {
			problem whole = p;
			whole.key.clear();
			whole.what = "the group is missing";
			whole.action = "uses " + p.key + " " + p.action.substr(5);
			merged.push_back(whole);
			continue;
		}
		merged.push_back(p);
	}
	problems = merged;
}

/* What one read of the copy gave. */
struct pass_result {
	bool accepted = false;
	std::vector<problem> problems;
	std::vector<std::string> notes;
};

/* The copy read once by the library, its findings turned into problems
 * and notes; the paths of the copy are shown as those of the originals. */
pass_result read_copy(const std::string &file, const std::string &calibration, image_size size)
{
	const std::string copy = lc_path_config_file();
	const std::string copy_calibration = lc_path_calibration_file();
	check_result values;
	pass_result result;
	const size_t mark = library_messages().size();
	std::vector<reader_finding> findings;
	lc_read_set_observer(keep_finding, &findings);
	result.accepted = lens_correction_init() == 0;
	lc_read_set_observer(nullptr, nullptr);
	if (result.accepted) {
		check_read_values(copy, values);
		/* The file as written: the copy may have been saved by the read. */
		check_geometry(file, size, values.problems);
	}
	lens_correction_free();

	/* The messages in order, each finding at the message it was logged
	 * with, so that the notes keep the order of events. */
	size_t next = 0;
	for (size_t i = mark; i < library_messages().size(); i++) {
		const std::string &m = library_messages()[i].text;
		if (next < findings.size() && findings[next].message == m) {
			reader_finding f = findings[next++];
			for (std::string *text : {&f.detail, &f.message}) {
				replace_all(*text, copy, file);
				replace_all(*text, copy_calibration, calibration);
			}
			if (f.problem == lc_read_problem::calibration_file)
				result.notes.push_back("calibration file: " + f.detail);
			else
				result.problems.push_back(problem_of(f));
			continue;
		}
		if (is_block_type_query(m))
			result.notes.push_back("the camera block type is unknown (" + m +
					       "): alignment counts as unsupported and "
					       "AlignmentSupport is not read");
		else if (m == "Could not read Cfe file")
			result.notes.push_back("the calibration values cannot be taken over; the "
					       "optical axis of the file stays");
	}
	for (const problem &p : values.problems)
		result.problems.push_back(p);
	return result;
}

/* The number of coefficient keys c1, c2, ... that the group holds in a row. */
int coefficient_keys(GKeyFile *kf)
{
	int n = 0;
	while (n < 4096) {
		const std::string key = "c" + std::to_string(n + 1);
		if (!g_key_file_has_key(kf, "Coefficients", key.c_str(), nullptr))
			break;
		n++;
	}
	return n;
}

/*
 * Gives the copy a value that the reader takes without a word where it
 * refused one: a key with a default loses its value, a required key gets a
 * plain one. False where nothing can stand in without inventing problems
 * of its own (a file that does not load, a missing coefficient group or
 * count, the devices) or where nothing follows that could be read.
 */
bool stand_in(const std::string &copy, const problem &refusal)
{
	g_autoptr(GKeyFile) kf = g_key_file_new();
	if (!g_key_file_load_from_file(kf, copy.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr))
		return false;

	const std::string &g = refusal.group;
	const std::string &k = refusal.key;
	const char *group = g.c_str();
	const char *key = k.c_str();
	const bool defaulted =
		(g == "Control" && (k == "DisableImageStabilization" || k == "ForceBdcOff")) ||
		(g == "Alignment" && (k == "CropFactor" || k == "AlignmentSupport")) ||
		(g == "OpticalAxis" &&
		 (k == "CfeValuesAreOffsets" || k == "x_offset" || k == "y_offset" ||
		  k == "r_offset" || k == "WriteOnlyFromSensorAnalysis"));

	if (defaulted) {
		g_key_file_remove_key(kf, group, key, nullptr);
	} else if (g == "Fixmath") {
		if (k.empty() || k == "MathFracBits")
			g_key_file_set_integer(kf, group, "MathFracBits", 16);
		if (k.empty() || k == "HWFracBits")
			g_key_file_set_integer(kf, group, "HWFracBits", 4);
	} else if (g == "Coefficients" && k == "NbrCoeffs") {
		const int n = coefficient_keys(kf);
		if (n == 0)
			return false;
		g_key_file_set_integer(kf, group, key, n);
	} else if (g == "Coefficients" && k.size() > 1 && k[0] == 'c') {
		g_key_file_set_double(kf, group, key, 0.0);
	} else if (g == "Control" && (k.empty() || k == "Mode")) {
		g_key_file_set_integer(kf, group, "Mode", 0);
	} else if (g == "SensorAnalysisReadStatus") {
		g_key_file_set_integer(kf, group, "SensorAnalysisRead", 1);
	} else if (g == "OpticalAxis" && (k == "x" || k == "y" || k == "r")) {
		g_key_file_set_integer(kf, group, key, 1);
	} else if (g == "OpticalAxis" && k == "ReadOnly") {
		g_key_file_set_boolean(kf, group, key, FALSE);
	} else if (g == "OpticalAxis" && k.empty()) {
		for (const char *axis_key : {"x", "y", "r"})
			g_key_file_set_integer(kf, group, axis_key, 1);
		g_key_file_set_boolean(kf, group, "ReadOnly", FALSE);
	} else {
		return false;
	}
	return g_key_file_save_to_file(kf, copy.c_str(), nullptr);
}

std::string identity_of(const problem &p)
{
	return p.group + "\n" + p.key + "\n" + p.what;
}

/* Enough for a file whose every key is wrong. */
constexpr int max_reads = 64;

} /* namespace */

bool check_file(const std::string &file, const std::string &calibration, image_size size,
		check_result &result, std::string &error)
{
	scratch_root scratch;
	g_autofree char *dir = g_dir_make_tmp("lens-correction-check-XXXXXX", nullptr);
	if (!dir) {
		error = "cannot make a temporary directory";
		return false;
	}
	scratch.path = dir;
	lc_paths_set_root(dir);
	const std::string copy = lc_path_config_file();
	if (!copy_into(file, copy, error))
		return false;
	if (g_file_test(calibration.c_str(), G_FILE_TEST_EXISTS) &&
	    !copy_into(calibration, lc_path_calibration_file(), error))
		return false;
	g_mkdir_with_parents(lc_path_defaults_dir(), 0755);

	result = {};
	std::set<std::string> seen;
	std::set<std::string> seen_notes;
	for (int read = 0; read < max_reads; read++) {
		const pass_result pass = read_copy(file, calibration, size);
		if (read == 0)
			result.accepted = pass.accepted;

		const problem *refusal = nullptr;
		bool new_refusal = false;
		for (const problem &p : pass.problems) {
			const bool is_new = seen.insert(identity_of(p)).second;
			if (p.refuses) {
				refusal = &p;
				new_refusal = is_new;
			}
			if (!is_new)
				continue;
			result.problems.push_back(p);
			result.problems.back().after_refusal = read > 0;
		}
		for (const std::string &n : pass.notes) {
			if (seen_notes.insert(n).second)
				result.notes.push_back(n);
		}
		/* A refusal that comes back means the stand-in did not help. */
		if (!refusal || !new_refusal || !stand_in(copy, *refusal))
			break;
	}
	merge_missing_groups(result.problems);
	word_problems(file, result.problems);
	return true;
}

} /* namespace lct */
