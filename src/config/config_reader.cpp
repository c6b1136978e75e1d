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

bool key_missing(const GError *error)
{
	return g_error_matches(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_KEY_NOT_FOUND);
}

/*
 * A key that may be absent: then `fallback`, and no error. `get` is one of
 * GLib's typed key-file getters.
 */
template <typename T, typename V>
bool get_or(V (*get)(GKeyFile *, const char *, const char *, GError **), GKeyFile *kf,
	    const char *group, const char *key, T fallback, T *out, GError **error)
{
	GError *e = nullptr;
	const V v = get(kf, group, key, &e);
	if (!e) {
		*out = static_cast<T>(v);
		return true;
	}
	if (key_missing(e)) {
		g_error_free(e);
		*out = fallback;
		return true;
	}
	g_propagate_error(error, e);
	return false;
}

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

bool get_boolean_or(GKeyFile *kf, const char *group, const char *key, bool fallback, bool *out,
		    GError **error)
{
	return get_or(g_key_file_get_boolean, kf, group, key, fallback, out, error);
}

int read_fixmath(lc_library_state &s)
{
	GKeyFile *kf = s.key_file;
	g_autoptr(GError) error = nullptr;

	if (!g_key_file_has_group(kf, "Fixmath")) {
		lc_log_err("No Fixmath group found in configuration file");
		return -1;
	}

	s.math_frac_bits = g_key_file_get_integer(kf, "Fixmath", "MathFracBits", &error);
	if (error) {
		lc_log_err_fn("get MathFracBits: %s", error->message);
		lc_log_err("Failed to read Fixmath group");
		return -1;
	}
	/* Outside this range the conversions and the radius are undefined. */
	if (s.math_frac_bits < 0 || s.math_frac_bits > max_math_frac_bits) {
		lc_log_err_fn("MathFracBits %d is outside 0..%d", s.math_frac_bits,
			      max_math_frac_bits);
		lc_log_err("Failed to read Fixmath group");
		return -1;
	}

	s.hw_frac_bits = g_key_file_get_integer(kf, "Fixmath", "HWFracBits", &error);
	if (error) {
		lc_log_err_fn("get HWFracBits: %s", error->message);
		lc_log_err("Failed to read Fixmath group");
		return -1;
	}
	return 0;
}

int read_coefficients(lc_library_state &s)
{
	GKeyFile *kf = s.key_file;
	g_autoptr(GError) error = nullptr;

	const int count = g_key_file_get_integer(kf, "Coefficients", "NbrCoeffs", &error);
	if (error) {
		lc_log_err_fn("get NbrCoeffs: %s", error->message);
		return -1;
	}
	if (count < 0) {
		lc_log_err_fn("NbrCoeffs < 0, %d", count);
		return -1;
	}
	if (static_cast<uint32_t>(count) > lc_max_coefficients) {
		lc_log_err_fn("NbrCoeffs %d is above the limit of %u", count, lc_max_coefficients);
		return -1;
	}
	const uint32_t n = static_cast<uint32_t>(count);

	/* An array too small for this count grows; the automatic values of
	 * the entries it had are kept. */
	if (!lc_coefficients_reserve(s, n)) {
		lc_log_err_fn("failed to allocate coefficient array");
		return -1;
	}
	s.nbr_coefficients = n;

	for (uint32_t i = 1; i <= n; i++) {
		char key[16];
		snprintf(key, sizeof(key), "c%u", i);

		double v = g_key_file_get_double(kf, "Coefficients", key, &error);
		if (key_missing(error)) {
			lc_log_warning("Coefficient %s does not exist, default to zero", key);
			g_clear_error(&error);
			v = 0.0;
		} else if (error) {
			lc_log_err_fn("get %s: %s", key, error->message);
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

	mode = g_key_file_get_integer(kf, "Control", "Mode", &error);
	if (error) {
		lc_log_err_fn("get Mode %s", error->message);
		lc_log_err("Failed to read Control group");
		return -1;
	}
	if (!get_integer_or(kf, "Control", "DisableImageStabilization", 1, &disable_stabilization,
			    &error)) {
		lc_log_err_fn("get DisableImageStabilization %s", error->message);
		lc_log_err("Failed to read Control group");
		return -1;
	}
	if (!get_integer_or(kf, "Control", "ForceBdcOff", 0, &force_bdc_off, &error)) {
		lc_log_err_fn("get ForceBdcOff %s", error->message);
		lc_log_err("Failed to read Control group");
		return -1;
	}

	s.mode = mode;
	s.disable_image_stabilization = disable_stabilization;
	s.force_bdc_off = force_bdc_off;
	return 0;
}

/* Every failure here is only logged: the field keeps what the read gave. */
void read_coefficient_control_data(lc_library_state &s)
{
	GKeyFile *kf = s.key_file;

	for (uint32_t i = 1; i <= s.nbr_coefficients; i++) {
		lc_coefficient &entry = s.coefficients[i - 1];
		if (!entry.control) {
			entry.control = g_try_new0(lens_correction_coefficient_control_data, 1);
			if (!entry.control) {
				lc_log_err("Failed to allocate coefficient control data struct");
				continue;
			}
		}
		lens_correction_coefficient_control_data &c = *entry.control;

		char group[48];
		snprintf(group, sizeof(group), "CoefficientControlData.c%u", i);
		g_autoptr(GError) error = nullptr;

		c.read_only = g_key_file_get_boolean(kf, group, "ReadOnly", &error);
		if (error) {
			lc_log_err_fn("read_only: %s", error->message);
			g_clear_error(&error);
		}
		c.default_value = g_key_file_get_double(kf, group, "DefaultValue", &error);
		if (error) {
			lc_log_err_fn("default_value: %s", error->message);
			g_clear_error(&error);
		}
		c.max_value = g_key_file_get_double(kf, group, "Max", &error);
		if (error) {
			lc_log_err_fn("max_value: %s", error->message);
			g_clear_error(&error);
		}
		c.min_value = g_key_file_get_double(kf, group, "Min", &error);
		if (error) {
			lc_log_err_fn("min_value: %s", error->message);
			g_clear_error(&error);
		}
		c.resolution = g_key_file_get_double(kf, group, "Resolution", &error);
		if (error) {
			lc_log_err_fn("resolution: %s", error->message);
			g_clear_error(&error);
		}
	}
}

int read_alignment(lc_library_state &s)
{
	GKeyFile *kf = s.key_file;
	g_autoptr(GError) error = nullptr;

	if (!g_key_file_has_group(kf, "Alignment")) {
		if (!s.initialized)
			lc_log_info(
				"No Alignment group found in configuration file, using defaults");
		s.alignment = 0;
		s.alignment_support = s.camera_block_supported == 1 ? 1 : 0;
		return 0;
	}

	double crop = 0.0;
	if (!get_double_or(kf, "Alignment", "CropFactor", 0.0, &crop, &error)) {
		lc_log_err_fn("get CropFactor: %s", error->message);
		lc_log_err("Failed to read Alignment group");
		return -1;
	}
	/* A NaN passes both tests and converts to 0. */
	if (crop < 0.0)
		crop = 0.0;
	else if (crop > 1.0)
		crop = 1.0;

	bool support = false;
	if (s.camera_block_supported == 1 &&
	    !get_boolean_or(kf, "Alignment", "AlignmentSupport", true, &support, &error)) {
		lc_log_err_fn("get AlignmentSupport %s", error->message);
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
	g_autoptr(GError) error = nullptr;

	if (!g_key_file_has_group(kf, "SensorAnalysisReadStatus"))
		return 0;
	const int v = g_key_file_get_integer(kf, "SensorAnalysisReadStatus", "SensorAnalysisRead",
					     &error);
	if (error) {
		lc_log_err_fn("%s", error->message);
		lc_log_err("Failed to read SensorAnalysisReadStatus group");
		return -1;
	}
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
		lc_log_err("Could not read CfeValuesAreOffsets: %s\n", error->message);
		lc_log_err("Failed to read OpticalAxis group");
		return -1;
	}
	s.cfe_values_are_offsets = offsets != 0 ? 1 : 0;

	struct axis_key {
		const char *key;
		int value;
	} axis[] = {{"x", 0}, {"y", 0}, {"r", 0}};
	for (axis_key &k : axis) {
		k.value = g_key_file_get_integer(kf, "OpticalAxis", k.key, &error);
		if (error) {
			lc_log_err_fn("get %s: %s", k.key, error->message);
			lc_log_err_fn("failed to read OpticalAxis group");
			return -1;
		}
	}
	const gboolean read_only = g_key_file_get_boolean(kf, "OpticalAxis", "ReadOnly", &error);
	if (error) {
		lc_log_err_fn("get ReadOnly: %s", error->message);
		lc_log_err_fn("failed to read OpticalAxis group");
		return -1;
	}

	s.optical_axis_x = int_to_fixed_f(axis[0].value, s.math_frac_bits);
	s.optical_axis_y = int_to_fixed_f(axis[1].value, s.math_frac_bits);
	s.optical_axis_r = int_to_fixed_f(axis[2].value, s.math_frac_bits);
	s.optical_axis_read_only = read_only ? 1 : 0;
	return 0;
}

int read_optical_axis_offset_values(lc_library_state &s)
{
	GKeyFile *kf = s.key_file;
	g_autoptr(GError) error = nullptr;
	int x = 0;
	int y = 0;
	int r = 0;

	if (!get_integer_or(kf, "OpticalAxis", "x_offset", 0, &x, &error) ||
	    !get_integer_or(kf, "OpticalAxis", "y_offset", 0, &y, &error) ||
	    !get_integer_or(kf, "OpticalAxis", "r_offset", 0, &r, &error)) {
		lc_log_err_fn("%s", error->message);
		lc_log_err("Failed to read OpticalAxis group");
		return -1;
	}
	s.optical_axis_offset_x = x;
	s.optical_axis_offset_y = y;
	s.optical_axis_offset_r = r;
	return 0;
}

int read_opt_axis_wo_sensor_analysis(lc_library_state &s)
{
	g_autoptr(GError) error = nullptr;
	int v = 0;

	if (!get_integer_or(s.key_file, "OpticalAxis", "WriteOnlyFromSensorAnalysis", 0, &v,
			    &error)) {
		s.opt_axis_wo_sensor_analysis = 0;
		lc_log_err_fn("%s", error->message);
		lc_log_err_fn("failed to read OpticalAxis group");
		return -1;
	}
	s.opt_axis_wo_sensor_analysis = v;
	return 0;
}

int read_camera(lc_library_state &s)
{
	GKeyFile *kf = s.key_file;
	g_autoptr(GError) error = nullptr;

	if (!g_key_file_has_group(kf, "Camera")) {
		if (!s.initialized)
			lc_log_info("No Camera group found in configuration file, using defaults");
		g_free(s.devices);
		s.devices = nullptr;
		s.devices_capacity = 0;
		s.nbr_devices = 0;
		return 0;
	}

	const int count = g_key_file_get_integer(kf, "Camera", "NbrDevices", &error);
	if (error || count < 1) {
		if (error)
			lc_log_err_fn("Failed to get devices: %s", error->message);
		else
			lc_log_err_fn("NbrDevices must be > 0, %d", count);
		lc_log_err("Failed to read Camera group");
		return -1;
	}
	if (static_cast<uint32_t>(count) > lc_max_devices) {
		lc_log_err_fn("NbrDevices %d is above the limit of %u", count, lc_max_devices);
		lc_log_err("Failed to read Camera group");
		return -1;
	}
	const uint32_t n = static_cast<uint32_t>(count);
	if (!lc_devices_reserve(s, n)) {
		lc_log_err_fn("failed to allocate device array");
		lc_log_err("Failed to read Camera group");
		return -1;
	}
	s.nbr_devices = n;

	for (uint32_t i = 1; i <= n; i++) {
		char key[16];
		snprintf(key, sizeof(key), "dev%u", i);
		s.devices[i - 1] = g_key_file_get_integer(kf, "Camera", key, &error);
		if (error) {
			if (key_missing(error))
				lc_log_err_fn("Devices are incorrectly named. ");
			else
				lc_log_err_fn("get %s: %s", key, error->message);
			lc_log_err("Failed to read Camera group");
			return -1;
		}
	}
	return 0;
}

/* Every group, in order, into s; s.key_file is loaded. */
int read_groups(lc_library_state &s)
{
	GKeyFile *kf = s.key_file;

	if (read_fixmath(s) != 0)
		return -1;

	if (!g_key_file_has_group(kf, "Coefficients")) {
		lc_log_err("No Coefficients group found in configuration file");
		return -1;
	}
	if (read_coefficients(s) != 0) {
		lc_log_err("Failed to read Coefficients group");
		return -1;
	}

	if (!g_key_file_has_group(kf, "Control")) {
		lc_log_err("No Control group found in configuration file");
		return -1;
	}
	if (read_control(s) != 0)
		return -1;

	read_coefficient_control_data(s);

	if (read_alignment(s) != 0)
		return -1;
	if (read_sensor_analysis_read_status(s) != 0)
		return -1;

	if (g_key_file_has_group(kf, "OpticalAxis")) {
		if (read_optical_axis(s) != 0 || read_optical_axis_offset_values(s) != 0 ||
		    read_opt_axis_wo_sensor_analysis(s) != 0)
			return -1;
	} else if (read_optical_axis_cfe_into(s) != 0) {
		lc_log_err("Could not find any information about optical axis");
		return -1;
	}

	return read_camera(s);
}

/* The copy of the state that a read works on, released unless taken. */
struct pending_state {
	lc_library_state s;
	bool taken = false;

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
		lc_log_err_fn("failed to copy the library state");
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
		lc_log_err("Failed to load key file. Reason: %s", error->message);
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
