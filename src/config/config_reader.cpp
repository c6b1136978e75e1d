/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The reader of the configuration key file. A read is all or nothing: the
 * file is loaded into a new key file and read into a copy of the library
 * state, which replaces the library state only when every group was read.
 * A failed read leaves the state and the loaded key file as they were, so
 * that the next save still writes a complete configuration with the
 * fraction bits its values were converted with.
 */
#include <glib.h>
#include <stdint.h>
#include <stdio.h>

#include "config/calibration_file.h"
#include "config/config.h"
#include "config/limits.h"
#include "config/read_account.h"
#include "config/regular_file.h"
#include "core/convert.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/state.h"
#include "core/state_arrays.h"
#include "geometry/fixed.h"

namespace {

/* math_frac_bits must leave room for the value 2 (the divisor of the
 * normalisation radius) in a signed 32-bit value. */
constexpr int max_math_frac_bits = 30;

// A null error gives false, since g_error_matches() accepts null. So read_coefficients() may call
// this before it has tested whether there is an error at all.
bool key_missing(const GError *error)
{
	return g_error_matches(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_KEY_NOT_FOUND);
}

/* The problem that the error of one of GLib's key-file getters names. */
lc_read_problem problem_of(const GError *error)
{
	// GLib reports an absent group and an absent key with different codes, and the two are kept
	// apart here. What remains, such as text that does not parse as the wanted type, counts as
	// unreadable.
	if (g_error_matches(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_GROUP_NOT_FOUND))
		return lc_read_problem::group_missing;
	return key_missing(error) ? lc_read_problem::key_missing
				  : lc_read_problem::value_unreadable;
}

/* The refusal of group/key for the error of a getter, in GLib's words. */
lc_read_finding refused_for(const char *group, const char *key, const GError *error)
{
	// Group and key may each be any name the caller tried; the reason comes from the GLib code
	// alone, not from the message text.
	return lc_read_refused(group, key, problem_of(error));
}

/*
 * A key that may be absent: then `fallback`, and no error. `get` is one of
 * GLib's typed key-file getters.
 */
template <typename T, typename V>
bool get_or(V (*get)(GKeyFile *, const char *, const char *, GError **), GKeyFile *kf,
	    const char *group, const char *key, T fallback, T *out, GError **error)
{
	// Success is judged by this error and not by the value: a getter returns 0 or FALSE on
	// failure, which a valid key can also hold.
	GError *e = nullptr;
	const V v = get(kf, group, key, &e);
	if (!e) {
		*out = static_cast<T>(v);
		return true;
	}
	// An absent key falls back, an absent group does not: that is an error like an unparsable
	// value. Callers of optional keys therefore depend on the group having been tested for, here
	// or in read_groups().
	if (key_missing(e)) {
		g_error_free(e);
		*out = fallback;
		return true;
	}
	// Ownership of the error moves to the caller, and *out is left untouched, so it must not be
	// used after false.
	g_propagate_error(error, e);
	return false;
}

// The typed wrappers fix T, so that a call site cannot pair a getter with an output of another
// type. An absent key with fallback 1 gives *out = 1 and true; the text "abc" gives false and an
// error.
bool get_integer_or(GKeyFile *kf, const char *group, const char *key, int fallback, int *out,
		    GError **error)
{
	return get_or(g_key_file_get_integer, kf, group, key, fallback, out, error);
}

bool get_double_or(GKeyFile *kf, const char *group, const char *key, double fallback, double *out,
		   GError **error)
{
	return get_or(g_key_file_get_double, kf, group, key, fallback, out, error);
}

// GLib's gboolean is an int; the cast in get_or() narrows it to bool.
bool get_boolean_or(GKeyFile *kf, const char *group, const char *key, bool fallback, bool *out,
		    GError **error)
{
	return get_or(g_key_file_get_boolean, kf, group, key, fallback, out, error);
}

/*
 * A key that must be there and be an integer: true with its value, or
 * false after the refusal is reported as "function: <said><GLib's
 * message>" and then, when given, the group's own line `then`. The words
 * differ from key to key as the messages always have.
 */
bool get_required_integer(GKeyFile *kf, const char *group, const char *key, const char *function,
			  const char *said, const char *then, int *out)
{
	g_autoptr(GError) error = nullptr;
	const int v = g_key_file_get_integer(kf, group, key, &error);
	if (error) {
		lc_read_report(LOG_ERR, refused_for(group, key, error), kf, error->message,
			       function, "%s%s", said, error->message);
		if (then)
			lc_log_err("%s", then);
		return false;
	}
	*out = v;
	return true;
}

/* "get KEY: ", the words before GLib's message for most keys. */
struct said_get {
	char text[32];
	explicit said_get(const char *key) { snprintf(text, sizeof(text), "get %s: ", key); }
};

int read_fixmath(lc_library_state &s)
{
	GKeyFile *kf = s.key_file;

	if (!g_key_file_has_group(kf, "Fixmath")) {
		lc_read_report(
			LOG_ERR, lc_read_refused("Fixmath", "", lc_read_problem::group_missing),
			nullptr, nullptr, nullptr, "No Fixmath group found in configuration file");
		return -1;
	}

	if (!get_required_integer(kf, "Fixmath", "MathFracBits", __func__, "get MathFracBits: ",
				  "Failed to read Fixmath group", &s.math_frac_bits))
		return -1;
	/* Outside this range the conversions and the radius are undefined. */
	if (s.math_frac_bits < 0 || s.math_frac_bits > max_math_frac_bits) {
		lc_read_report_fn(LOG_ERR,
				  lc_read_refused("Fixmath", "MathFracBits",
						  lc_read_problem::value_out_of_range),
				  kf, nullptr, "MathFracBits %d is outside 0..%d", s.math_frac_bits,
				  max_math_frac_bits);
		lc_log_err("Failed to read Fixmath group");
		return -1;
	}

	if (!get_required_integer(kf, "Fixmath", "HWFracBits", __func__, "get HWFracBits: ",
				  "Failed to read Fixmath group", &s.hw_frac_bits))
		return -1;
	return 0;
}

int read_coefficients(lc_library_state &s)
{
	GKeyFile *kf = s.key_file;
	g_autoptr(GError) error = nullptr;

	int count = 0;
	if (!get_required_integer(kf, "Coefficients", "NbrCoeffs", __func__,
				  "get NbrCoeffs: ", nullptr, &count))
		return -1;
	if (count < 0) {
		lc_read_report_fn(LOG_ERR,
				  lc_read_refused("Coefficients", "NbrCoeffs",
						  lc_read_problem::value_out_of_range),
				  kf, nullptr, "NbrCoeffs < 0, %d", count);
		return -1;
	}
	if (static_cast<uint32_t>(count) > lc_max_coefficients) {
		lc_read_report_fn(LOG_ERR,
				  lc_read_refused("Coefficients", "NbrCoeffs",
						  lc_read_problem::value_above_limit),
				  kf, nullptr, "NbrCoeffs %d is above the limit of %u", count,
				  lc_max_coefficients);
		return -1;
	}
	const uint32_t n = static_cast<uint32_t>(count);

	/* An array too small for this count grows; the automatic values of
	 * the entries it had are kept. */
	if (!lc_coefficients_reserve(s, n)) {
		lc_read_report_fn(
			LOG_ERR,
			lc_read_refused("Coefficients", "NbrCoeffs", lc_read_problem::no_memory),
			kf, nullptr, "failed to allocate coefficient array");
		return -1;
	}
	s.nbr_coefficients = n;

	for (uint32_t i = 1; i <= n; i++) {
		char key[16];
		snprintf(key, sizeof(key), "c%u", i);

		double v = g_key_file_get_double(kf, "Coefficients", key, &error);
		if (key_missing(error)) {
			lc_read_report(LOG_WARNING,
				       lc_read_defaulted("Coefficients", key,
							 lc_read_problem::key_missing, "0"),
				       nullptr, nullptr, nullptr,
				       "Coefficient %s does not exist, default to zero", key);
			g_clear_error(&error);
			v = 0.0;
		} else if (error) {
			lc_read_report_fn(LOG_ERR, refused_for("Coefficients", key, error), kf,
					  error->message, "get %s: %s", key, error->message);
			return -1;
		}
		s.coefficients[i - 1].value = double_to_fixed_f(v, s.math_frac_bits);
	}
	return 0;
}

int read_control(lc_library_state &s)
{
	GKeyFile *kf = s.key_file;
	g_autoptr(GError) error = nullptr;
	int mode = 0;
	int disable_stabilization = 0;
	int force_bdc_off = 0;

	if (!get_required_integer(kf, "Control", "Mode", __func__, "get Mode ",
				  "Failed to read Control group", &mode))
		return -1;
	if (!get_integer_or(kf, "Control", "DisableImageStabilization", 1, &disable_stabilization,
			    &error)) {
		lc_read_report_fn(
			LOG_ERR, refused_for("Control", "DisableImageStabilization", error), kf,
			error->message, "get DisableImageStabilization %s", error->message);
		lc_log_err("Failed to read Control group");
		return -1;
	}
	if (!get_integer_or(kf, "Control", "ForceBdcOff", 0, &force_bdc_off, &error)) {
		lc_read_report_fn(LOG_ERR, refused_for("Control", "ForceBdcOff", error), kf,
				  error->message, "get ForceBdcOff %s", error->message);
		lc_log_err("Failed to read Control group");
		return -1;
	}

	s.mode = mode;
	s.disable_image_stabilization = disable_stabilization;
	s.force_bdc_off = force_bdc_off;
	return 0;
}

/* The keys of a coefficient's control data, each with the name its
 * messages carry and what a key that cannot be read leaves. */
struct control_key {
	const char *key;
	const char *logged_as;
	// Text for the report, not a value that is assigned. It has to agree with what the GLib getter
	// returns on failure: FALSE or 0.
	const char *fallback;
	bool boolean; /* else a double */
	// Exactly one of the two member pointers is set, the one that `boolean` selects; the other is
	// null and must not be followed.
	gboolean lens_correction_coefficient_control_data::*flag;
	double lens_correction_coefficient_control_data::*number;
};

// A new key needs one row here and no change to the loop below. Its `boolean` must match the
// member pointer given, because the loop dereferences on that alone.
constexpr control_key control_keys[] = {
	{"ReadOnly", "read_only", "false", true,
	 &lens_correction_coefficient_control_data::read_only, nullptr},
	{"DefaultValue", "default_value", "0", false, nullptr,
	 &lens_correction_coefficient_control_data::default_value},
	{"Max", "max_value", "0", false, nullptr,
	 &lens_correction_coefficient_control_data::max_value},
	{"Min", "min_value", "0", false, nullptr,
	 &lens_correction_coefficient_control_data::min_value},
	{"Resolution", "resolution", "0", false, nullptr,
	 &lens_correction_coefficient_control_data::resolution},
};

/* Every failure here is only logged: the field keeps what the read gave. */
void read_coefficient_control_data(lc_library_state &s)
{
	GKeyFile *kf = s.key_file;

	for (uint32_t i = 1; i <= s.nbr_coefficients; i++) {
		// The prefix has 24 characters; with up to ten digits and the terminator the name needs at
		// most 35 bytes.
		char group[48];
		snprintf(group, sizeof(group), "CoefficientControlData.c%u", i);

		lc_coefficient &entry = s.coefficients[i - 1];
		// Control data the entry already has is reused and overwritten. g_try_new0() returns null
		// when memory runs out, where g_new0() would abort the process.
		if (!entry.control) {
			entry.control = g_try_new0(lens_correction_coefficient_control_data, 1);
			if (!entry.control) {
				lc_read_report(
					LOG_ERR,
					lc_read_defaulted(group, "", lc_read_problem::no_memory,
							  "the coefficient without control "
							  "data"),
					nullptr, nullptr, nullptr,
					"Failed to allocate coefficient control data struct");
				// This coefficient keeps a null control pointer and the others are still read, so
				// code that uses `control` has to expect null.
				continue;
			}
		}
		lens_correction_coefficient_control_data &c = *entry.control;

		for (const control_key &k : control_keys) {
			// Declared inside the loop so that each key starts with a null error and frees its
			// own. One bad key thus does not stop the rest; if the group is absent, all five keys
			// are reported.
			g_autoptr(GError) error = nullptr;
			// The getter's result is assigned even on failure, so an unreadable key overwrites a
			// carried-over value with FALSE or 0.
			if (k.boolean)
				c.*k.flag = g_key_file_get_boolean(kf, group, k.key, &error);
			else
				c.*k.number = g_key_file_get_double(kf, group, k.key, &error);
			if (error) {
				lc_read_finding f = lc_read_defaulted(
					group, k.key, problem_of(error), k.fallback);
				lc_read_report_fn(LOG_ERR, f, kf, error->message, "%s: %s",
						  k.logged_as, error->message);
			}
		}
	}
}

int read_alignment(lc_library_state &s)
{
	GKeyFile *kf = s.key_file;
	g_autoptr(GError) error = nullptr;

	if (!g_key_file_has_group(kf, "Alignment")) {
		// The defaults are set on each read, but reported only while s.initialized is unset, so
		// later reads do not repeat the message.
		if (!s.initialized)
			lc_read_report(LOG_INFO,
				       lc_read_defaulted("Alignment", "",
							 lc_read_problem::group_missing,
							 "crop factor 0, with alignment supported "
							 "when the camera block supports it"),
				       nullptr, nullptr, nullptr,
				       "No Alignment group found in configuration file, using "
				       "defaults");
		s.alignment = 0;
		s.alignment_support = s.camera_block_supported == 1 ? 1 : 0;
		return 0;
	}

	double crop = 0.0;
	if (!get_double_or(kf, "Alignment", "CropFactor", 0.0, &crop, &error)) {
		lc_read_report_fn(LOG_ERR, refused_for("Alignment", "CropFactor", error), kf,
				  error->message, "get CropFactor: %s", error->message);
		lc_log_err("Failed to read Alignment group");
		return -1;
	}
	/* A NaN passes both tests and converts to 0. */
	if (crop < 0.0)
		crop = 0.0;
	else if (crop > 1.0)
		crop = 1.0;

	// The key is looked up only when the camera block is supported. Otherwise support stays false,
	// and even an unreadable AlignmentSupport goes unnoticed. With a supported block, an absent
	// key means true.
	bool support = false;
	if (s.camera_block_supported == 1 &&
	    !get_boolean_or(kf, "Alignment", "AlignmentSupport", true, &support, &error)) {
		lc_read_report_fn(LOG_ERR, refused_for("Alignment", "AlignmentSupport", error), kf,
				  error->message, "get AlignmentSupport %s", error->message);
		lc_log_err("Failed to read Alignment group");
		return -1;
	}

	s.alignment = double_to_fixed_f(crop, s.math_frac_bits);
	s.alignment_support = support ? 1 : 0;
	return 0;
}

int read_sensor_analysis_read_status(lc_library_state &s)
{
	GKeyFile *kf = s.key_file;

	if (!g_key_file_has_group(kf, "SensorAnalysisReadStatus"))
		return 0;
	int v = 0;
	if (!get_required_integer(kf, "SensorAnalysisReadStatus", "SensorAnalysisRead", __func__,
				  "", "Failed to read SensorAnalysisReadStatus group", &v))
		return -1;
	s.sensor_analysis_read = v;
	return 0;
}

int read_optical_axis(lc_library_state &s)
{
	GKeyFile *kf = s.key_file;
	g_autoptr(GError) error = nullptr;

	int offsets = 0;
	if (!get_integer_or(kf, "OpticalAxis", "CfeValuesAreOffsets", 0, &offsets, &error)) {
		s.cfe_values_are_offsets = 0;
		lc_read_report(LOG_ERR, refused_for("OpticalAxis", "CfeValuesAreOffsets", error),
			       kf, error->message, nullptr,
			       "Could not read CfeValuesAreOffsets: %s\n", error->message);
		lc_log_err("Failed to read OpticalAxis group");
		return -1;
	}
	s.cfe_values_are_offsets = offsets != 0 ? 1 : 0;

	struct axis_key {
		const char *key;
		int value;
	} axis[] = {{"x", 0}, {"y", 0}, {"r", 0}};
	for (axis_key &k : axis) {
		if (!get_required_integer(kf, "OpticalAxis", k.key, __func__, said_get(k.key).text,
					  "read_optical_axis: failed to read OpticalAxis group",
					  &k.value))
			return -1;
	}
	const gboolean read_only = g_key_file_get_boolean(kf, "OpticalAxis", "ReadOnly", &error);
	if (error) {
		lc_read_report_fn(LOG_ERR, refused_for("OpticalAxis", "ReadOnly", error), kf,
				  error->message, "get ReadOnly: %s", error->message);
		lc_log_err_fn("failed to read OpticalAxis group");
		return -1;
	}

	s.optical_axis_x = int_to_fixed_f(axis[0].value, s.math_frac_bits);
	s.optical_axis_y = int_to_fixed_f(axis[1].value, s.math_frac_bits);
	s.optical_axis_r = int_to_fixed_f(axis[2].value, s.math_frac_bits);
	s.optical_axis_read_only = read_only ? 1 : 0;
	return 0;
}

// Offsets stay plain integers, unlike the axis itself, and the writer puts them back unconverted.
// An absent key gives 0, not the offset carried over from the current state.
int read_optical_axis_offset_values(lc_library_state &s)
{
	GKeyFile *kf = s.key_file;
	g_autoptr(GError) error = nullptr;
	struct offset_key {
		const char *key;
		int value;
	} offsets[] = {{"x_offset", 0}, {"y_offset", 0}, {"r_offset", 0}};
	for (offset_key &k : offsets) {
		if (!get_integer_or(kf, "OpticalAxis", k.key, 0, &k.value, &error)) {
			lc_read_report_fn(LOG_ERR, refused_for("OpticalAxis", k.key, error), kf,
					  error->message, "%s", error->message);
			lc_log_err("Failed to read OpticalAxis group");
			return -1;
		}
	}
	s.optical_axis_offset_x = offsets[0].value;
	s.optical_axis_offset_y = offsets[1].value;
	s.optical_axis_offset_r = offsets[2].value;
	return 0;
}

// The integer is stored as read, without the reduction to 0 or 1 that CfeValuesAreOffsets gets. An
// absent key gives 0.
int read_opt_axis_wo_sensor_analysis(lc_library_state &s)
{
	g_autoptr(GError) error = nullptr;
	int v = 0;

	if (!get_integer_or(s.key_file, "OpticalAxis", "WriteOnlyFromSensorAnalysis", 0, &v,
			    &error)) {
		s.opt_axis_wo_sensor_analysis = 0;
		lc_read_report_fn(LOG_ERR,
				  refused_for("OpticalAxis", "WriteOnlyFromSensorAnalysis", error),
				  s.key_file, error->message, "%s", error->message);
		lc_log_err_fn("failed to read OpticalAxis group");
		return -1;
	}
	s.opt_axis_wo_sensor_analysis = v;
	return 0;
}

int read_camera(lc_library_state &s)
{
	GKeyFile *kf = s.key_file;

	if (!g_key_file_has_group(kf, "Camera")) {
		if (!s.initialized)
			lc_read_report(
				LOG_INFO,
				lc_read_defaulted("Camera", "", lc_read_problem::group_missing,
						  "no devices"),
				nullptr, nullptr, nullptr,
				"No Camera group found in configuration file, using defaults");
		lc_state_release_devices(s);
		return 0;
	}

	int count = 0;
	if (!get_required_integer(kf, "Camera", "NbrDevices", __func__,
				  "Failed to get devices: ", "Failed to read Camera group", &count))
		return -1;
	if (count < 1) {
		lc_read_report_fn(LOG_ERR,
				  lc_read_refused("Camera", "NbrDevices",
						  lc_read_problem::value_out_of_range),
				  kf, nullptr, "NbrDevices must be > 0, %d", count);
		lc_log_err("Failed to read Camera group");
		return -1;
	}
	if (static_cast<uint32_t>(count) > lc_max_devices) {
		lc_read_report_fn(
			LOG_ERR,
			lc_read_refused("Camera", "NbrDevices", lc_read_problem::value_above_limit),
			kf, nullptr, "NbrDevices %d is above the limit of %u", count,
			lc_max_devices);
		lc_log_err("Failed to read Camera group");
		return -1;
	}
	const uint32_t n = static_cast<uint32_t>(count);
	if (!lc_devices_reserve(s, n)) {
		lc_read_report_fn(
			LOG_ERR,
			lc_read_refused("Camera", "NbrDevices", lc_read_problem::no_memory), kf,
			nullptr, "failed to allocate device array");
		lc_log_err("Failed to read Camera group");
		return -1;
	}
	s.nbr_devices = n;

	for (uint32_t i = 1; i <= n; i++) {
		char key[16];
		snprintf(key, sizeof(key), "dev%u", i);
		/* dev1..devN must all be there; a gap is a naming mistake. */
		if (!g_key_file_has_key(kf, "Camera", key, nullptr)) {
			lc_read_report_fn(
				LOG_ERR,
				lc_read_refused("Camera", key, lc_read_problem::keys_misnamed), kf,
				nullptr, "Devices are incorrectly named. ");
			lc_log_err("Failed to read Camera group");
			return -1;
		}
		if (!get_required_integer(kf, "Camera", key, __func__, said_get(key).text,
					  "Failed to read Camera group", &s.devices[i - 1]))
			return -1;
	}
	return 0;
}

/* Every group, in order, into s; s.key_file is loaded. */
int read_groups(lc_library_state &s)
{
	// The order carries dependencies: the fraction bits come before what is converted with them,
	// and the coefficient count and array before the control data that loops over them. The first
	// refusal ends the read.
	GKeyFile *kf = s.key_file;

	if (read_fixmath(s) != 0)
		return -1;

	// Tested here so that the report names the missing group as such, instead of a NbrCoeffs that
	// could not be found.
	if (!g_key_file_has_group(kf, "Coefficients")) {
		lc_read_report(LOG_ERR,
			       lc_read_refused("Coefficients", "", lc_read_problem::group_missing),
			       nullptr, nullptr, nullptr,
			       "No Coefficients group found in configuration file");
		return -1;
	}
	if (read_coefficients(s) != 0) {
		lc_log_err("Failed to read Coefficients group");
		return -1;
	}

	if (!g_key_file_has_group(kf, "Control")) {
		lc_read_report(
			LOG_ERR, lc_read_refused("Control", "", lc_read_problem::group_missing),
			nullptr, nullptr, nullptr, "No Control group found in configuration file");
		return -1;
	}
	if (read_control(s) != 0)
		return -1;

	// Has no result to test: a coefficient without usable control data does not refuse the
	// configuration.
	read_coefficient_control_data(s);

	if (read_alignment(s) != 0)
		return -1;
	if (read_sensor_analysis_read_status(s) != 0)
		return -1;

	// The calibration file is consulted only when the whole group is absent; a group with a
	// missing x refuses the read instead. In that fallback, cfe_values_are_offsets is the value
	// carried over from the current state, and it decides whether the file gives the axis or its
	// offsets.
	if (g_key_file_has_group(kf, "OpticalAxis")) {
		if (read_optical_axis(s) != 0 || read_optical_axis_offset_values(s) != 0 ||
		    read_opt_axis_wo_sensor_analysis(s) != 0)
			return -1;
	} else if (read_optical_axis_cfe_into(s) != 0) {
		lc_read_report(LOG_ERR,
			       lc_read_refused("OpticalAxis", "", lc_read_problem::no_optical_axis),
			       nullptr, nullptr, nullptr,
			       "Could not find any information about optical axis");
		return -1;
	}

	return read_camera(s);
}

/* The copy of the state that a read works on, released unless taken. */
struct pending_state {
	lc_library_state s;
	// Set once library_state has taken over the pointers in s.
	bool taken = false;

	// Runs on each early return of read_configuration(), so the failure paths there need no
	// cleanup of their own. The key file is tested for null because a return can come before it is
	// created.
	~pending_state()
	{
		if (taken)
			return;
		lc_state_release_arrays(s);
		if (s.key_file)
			g_key_file_free(s.key_file);
	}
};

} /* namespace */

int read_configuration(void)
{
	const char *path = lc_path_config_file();

	if (!g_file_test(path, G_FILE_TEST_EXISTS) && provision_default_configuration() != 0)
		return -1;

	/* Everything the read does not set carries over: the automatic
	 * values, the image size, the radius, the corner factor, the flags
	 * of the lifecycle. */
	pending_state next{library_state};
	next.s.key_file = nullptr;
	if (!lc_state_copy_arrays(library_state, next.s)) {
		lc_read_report_fn(LOG_ERR, lc_read_refused("", "", lc_read_problem::no_memory),
				  nullptr, nullptr, "failed to copy the library state");
		return -1;
	}

	/* Read by hand, not by g_key_file_load_from_file(), which would block
	 * on a FIFO and read any size. */
	g_autoptr(GError) error = nullptr;
	gsize length = 0;
	bool more = false;
	g_autofree char *text =
		lc_read_regular_file(path, lc_max_config_file_bytes, &length, &more, &error);
	if (text && more) {
		g_set_error(&error, G_FILE_ERROR, G_FILE_ERROR_FAILED,
			    "'%s' is larger than the limit of %u bytes", path,
			    lc_max_config_file_bytes);
		g_clear_pointer(&text, g_free);
	}
	next.s.key_file = g_key_file_new();
	if (!text || !g_key_file_load_from_data(next.s.key_file, text, length,
						G_KEY_FILE_KEEP_COMMENTS, &error)) {
		lc_read_report(LOG_ERR, lc_read_refused("", "", lc_read_problem::file_unreadable),
			       nullptr, error->message, nullptr,
			       "Failed to load key file. Reason: %s", error->message);
		/* The line above is the camera's own and names no file. */
		lc_log_err_fn("cannot load '%s'", path);
		return -1;
	}

	if (read_groups(next.s) != 0)
		return -1;

	lc_library_state old = library_state;
	library_state = next.s;
	next.taken = true;
	lc_state_release_arrays(old);
	if (old.key_file)
		g_key_file_free(old.key_file);
	return 0;
}
