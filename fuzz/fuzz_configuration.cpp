/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The whole configuration read from arbitrary file contents, then a write
 * and a re-read: whenever the first read succeeds, the file it writes must
 * read again with 0 and give exactly the same library state.
 */
#include <glib.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_root.h"
#include "fuzz_target.h"
#include "lens_correction.h"

#include "config/config.h"
#include "core/state.h"

namespace {

/*
 * Counts beyond this are not explored: every coefficient and device key is
 * looked up (and a missing one logged) one by one, so such a file takes
 * time and memory in proportion to its count, by design.
 */
constexpr int64_t max_count = 4096;

struct control_bits {
	int32_t read_only;
	uint64_t default_value, max_value, min_value, resolution; /* bit patterns */
	bool operator==(const control_bits &) const = default;
};

struct coefficient_snapshot {
	int32_t value, auto_value;
	bool has_control;
	control_bits control;
	bool operator==(const coefficient_snapshot &) const = default;
};

/* Everything a configuration read sets, with doubles compared bit for bit. */
struct state_snapshot {
	int32_t initialized, norm_radius, math_frac_bits, hw_frac_bits;
	uint32_t image_width, image_height;
	int32_t optical_axis_x, optical_axis_y, optical_axis_r, optical_axis_read_only;
	int32_t cfe_values_are_offsets, optical_axis_offset_x, optical_axis_offset_y,
		optical_axis_offset_r;
	uint32_t nbr_coefficients;
	int32_t alignment_support, alignment, mode, sensor_analysis_read,
		opt_axis_wo_sensor_analysis, camera_block_supported, disable_image_stabilization,
		force_bdc_off;
	uint32_t nbr_devices;
	uint64_t scale_cache;
	std::vector<coefficient_snapshot> coefficients;
	std::vector<int32_t> devices;
	bool operator==(const state_snapshot &) const = default;
};

uint64_t bits_of(double d)
{
	uint64_t b;
	memcpy(&b, &d, sizeof b);
	return b;
}

state_snapshot snapshot(void)
{
	const lc_library_state &s = library_state;
	state_snapshot t{s.initialized,
			 s.norm_radius,
			 s.math_frac_bits,
			 s.hw_frac_bits,
			 s.image_width,
			 s.image_height,
			 s.optical_axis_x,
			 s.optical_axis_y,
			 s.optical_axis_r,
			 s.optical_axis_read_only,
			 s.cfe_values_are_offsets,
			 s.optical_axis_offset_x,
			 s.optical_axis_offset_y,
			 s.optical_axis_offset_r,
			 s.nbr_coefficients,
			 s.alignment_support,
			 s.alignment,
			 s.mode,
			 s.sensor_analysis_read,
			 s.opt_axis_wo_sensor_analysis,
			 s.camera_block_supported,
			 s.disable_image_stabilization,
			 s.force_bdc_off,
			 s.nbr_devices,
			 bits_of(s.scale_cache),
			 {},
			 {}};
	for (uint32_t i = 0; s.coefficients && i < s.nbr_coefficients; i++) {
		const lc_coefficient &c = s.coefficients[i];
		coefficient_snapshot cs{c.value, c.auto_value, c.control != nullptr, {}};
		if (c.control)
			cs.control = {c.control->read_only, bits_of(c.control->default_value),
				      bits_of(c.control->max_value), bits_of(c.control->min_value),
				      bits_of(c.control->resolution)};
		t.coefficients.push_back(cs);
	}
	for (uint32_t i = 0; s.devices && i < s.nbr_devices; i++)
		t.devices.push_back(s.devices[i]);
	return t;
}

/* True when a count key of the file is beyond what this target explores. */
bool count_too_large(const uint8_t *data, size_t size)
{
	g_autoptr(GKeyFile) k = g_key_file_new();
	if (!g_key_file_load_from_data(k, reinterpret_cast<const char *>(data), size,
				       G_KEY_FILE_NONE, nullptr))
		return false;
	const char *const counts[][2] = {{"Coefficients", "NbrCoeffs"}, {"Camera", "NbrDevices"}};
	for (const auto &c : counts) {
		g_autofree char *v = g_key_file_get_value(k, c[0], c[1], nullptr);
		if (v && g_ascii_strtoll(v, nullptr, 10) > max_count)
			return true;
	}
	return false;
}

/*
 * True when GLib saves the file it loaded as text that it loads as
 * another file. A value whose line ends in a lone carriage return at the
 * end of the input ("Max=8\r" without a newline) loads with the '\r' and
 * does not parse as a number; GLib saves it as "Max=8\r\n", which loads
 * as 8. Such a file changes under any program that saves it through GLib,
 * whatever the library does, so it is outside what this target checks.
 */
bool glib_changes_it(const uint8_t *data, size_t size)
{
	g_autoptr(GKeyFile) first = g_key_file_new();
	if (!g_key_file_load_from_data(first, reinterpret_cast<const char *>(data), size,
				       G_KEY_FILE_KEEP_COMMENTS, nullptr))
		return false;
	gsize first_length = 0;
	g_autofree char *first_text = g_key_file_to_data(first, &first_length, nullptr);
	g_autoptr(GKeyFile) second = g_key_file_new();
	if (!g_key_file_load_from_data(second, first_text, first_length, G_KEY_FILE_KEEP_COMMENTS,
				       nullptr))
		return true;
	gsize second_length = 0;
	g_autofree char *second_text = g_key_file_to_data(second, &second_length, nullptr);
	return first_length != second_length || memcmp(first_text, second_text, first_length) != 0;
}

/* Names the fields in which two snapshots differ, for the report. */
void print_differences(const state_snapshot &a, const state_snapshot &b)
{
#define LC_COMPARE(field)                                                                          \
	if (a.field != b.field)                                                                    \
		fprintf(stderr, "  %s: %lld, then %lld\n", #field,                                 \
			static_cast<long long>(a.field), static_cast<long long>(b.field));
	LC_COMPARE(initialized)
	LC_COMPARE(norm_radius)
	LC_COMPARE(math_frac_bits)
	LC_COMPARE(hw_frac_bits)
	LC_COMPARE(image_width)
	LC_COMPARE(image_height)
	LC_COMPARE(optical_axis_x)
	LC_COMPARE(optical_axis_y)
	LC_COMPARE(optical_axis_r)
	LC_COMPARE(optical_axis_read_only)
	LC_COMPARE(cfe_values_are_offsets)
	LC_COMPARE(optical_axis_offset_x)
	LC_COMPARE(optical_axis_offset_y)
	LC_COMPARE(optical_axis_offset_r)
	LC_COMPARE(nbr_coefficients)
	LC_COMPARE(alignment_support)
	LC_COMPARE(alignment)
	LC_COMPARE(mode)
	LC_COMPARE(sensor_analysis_read)
	LC_COMPARE(opt_axis_wo_sensor_analysis)
	LC_COMPARE(camera_block_supported)
	LC_COMPARE(disable_image_stabilization)
	LC_COMPARE(force_bdc_off)
	LC_COMPARE(nbr_devices)
	LC_COMPARE(scale_cache)
#undef LC_COMPARE
	if (a.coefficients != b.coefficients)
		fprintf(stderr, "  coefficients differ\n");
	if (a.devices != b.devices)
		fprintf(stderr, "  devices differ\n");
}

void fail(const char *what)
{
	fprintf(stderr, "fuzz_configuration: %s\n", what);
	abort();
}

} /* namespace */

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	const lc_test::temp_root &root = fuzz_root();
	/* Used when the file has no optical-axis group: 960, 540, 800. */
	const int32_t axis[3] = {960, 540, 800};
	root.write(lc_test::temp_root::calibration_file,
		   std::string(reinterpret_cast<const char *>(axis), sizeof axis));
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (count_too_large(data, size) || glib_changes_it(data, size))
		return -1;
	const lc_test::temp_root &root = fuzz_root();
	root.write(lc_test::temp_root::config_file,
		   std::string(reinterpret_cast<const char *>(data), size));

	/* Each input as in a fresh process: a read keeps some fields when
	 * their group is absent (the write-only flag of the optical axis, for
	 * one), and a value left by the previous input would differ from
	 * what the re-read of the written file gives. The camera block query
	 * answers without the bus. */
	library_state = lc_library_state{};
	library_state.force_bdc_off = 1;
	if (lens_correction_init() == 0) {
		const state_snapshot first = snapshot();
		if (write_configuration_file() != 0)
			fail("a configuration that was read cannot be written");
		if (lens_correction_update() != 0)
			fail("the written configuration does not read again");
		const state_snapshot again = snapshot();
		if (!(again == first)) {
			print_differences(first, again);
			fail("the written configuration reads as another state");
		}
	}
	lens_correction_free();
	return 0;
}
