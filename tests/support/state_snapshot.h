/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <glib.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <ios>
#include <ostream>
#include <string>
#include <vector>

#include "core/state.h"
#include "core/state_arrays.h"

/*
 * Everything the library state holds, copied out (arrays by content, the
 * key file as its text, doubles as their bits, so that equal means the same
 * bytes, NaN and -0.0 included), so that a test can check that an operation
 * left the state exactly as it was, and the configuration fuzz target that
 * a second read gives what the first gave. Used by the tests and the fuzz
 * targets, so nothing here depends on GoogleTest.
 */
namespace lc_test {

/*
 * A new field of the state must be copied below: its size tells. Left out
 * on purpose: point_terms, the mapping's cache, used only while the inputs
 * it keeps equal the state's (its own tests check that), which any call may
 * drop or fill without changing what the state is.
 */
static_assert(sizeof(lc_library_state) == (sizeof(void *) == 8 ? 200 : 192),
	      "lc_library_state changed: update the snapshot of tests/support/state_snapshot.h");

inline uint64_t bits_of(double d)
{
	uint64_t b;
	memcpy(&b, &d, sizeof b);
	return b;
}

inline double double_of(uint64_t b)
{
	double d;
	memcpy(&d, &b, sizeof d);
	return d;
}

struct control_snapshot {
	int32_t read_only;
	uint32_t reserved;
	uint64_t default_value, max_value, min_value, resolution; /* bits */

	bool operator==(const control_snapshot &) const = default;
};

struct coefficient_snapshot {
	int32_t value;
	int32_t auto_value;
	bool has_control;
	control_snapshot control; /* all zero without control data */

	bool operator==(const coefficient_snapshot &) const = default;
};

/* The fields of lc_library_state other than the arrays. */
struct scalar_fields {
	const void *key_file;
	int32_t initialized;
	uint32_t image_width, image_height;
	int32_t norm_radius;
	int32_t math_frac_bits, hw_frac_bits;
	int32_t optical_axis_x, optical_axis_y, optical_axis_r, optical_axis_read_only;
	int32_t cfe_values_are_offsets;
	int32_t optical_axis_offset_x, optical_axis_offset_y, optical_axis_offset_r;
	uint32_t nbr_coefficients, coefficients_capacity;
	int32_t alignment_support, alignment, mode, sensor_analysis_read;
	int32_t opt_axis_wo_sensor_analysis, camera_block_supported;
	int32_t disable_image_stabilization, force_bdc_off;
	uint32_t nbr_devices, devices_capacity;
	uint64_t scale_cache; /* bits */

	bool operator==(const scalar_fields &) const = default;
};

struct state_snapshot {
	scalar_fields scalars;
	std::vector<coefficient_snapshot> coefficients; /* the whole capacity */
	std::vector<int32_t> devices;			/* the whole capacity */
	std::string key_file_text;

	bool operator==(const state_snapshot &) const = default;
};

inline state_snapshot snapshot_library_state()
{
	state_snapshot snap;
	const lc_library_state &s = library_state;
	snap.scalars = {s.key_file,
			s.initialized,
			s.image_width,
			s.image_height,
			s.norm_radius,
			s.math_frac_bits,
			s.hw_frac_bits,
			s.optical_axis_x,
			s.optical_axis_y,
			s.optical_axis_r,
			s.optical_axis_read_only,
			s.cfe_values_are_offsets,
			s.optical_axis_offset_x,
			s.optical_axis_offset_y,
			s.optical_axis_offset_r,
			s.nbr_coefficients,
			s.coefficients_capacity,
			s.alignment_support,
			s.alignment,
			s.mode,
			s.sensor_analysis_read,
			s.opt_axis_wo_sensor_analysis,
			s.camera_block_supported,
			s.disable_image_stabilization,
			s.force_bdc_off,
			s.nbr_devices,
			s.devices_capacity,
			bits_of(s.scale_cache)};

	for (uint32_t i = 0; s.coefficients && i < s.coefficients_capacity; i++) {
		const lc_coefficient &c = s.coefficients[i];
		coefficient_snapshot cs{c.value, c.auto_value, c.control != nullptr, {}};
		if (c.control)
			cs.control = {c.control->read_only,
				      c.control->reserved,
				      bits_of(c.control->default_value),
				      bits_of(c.control->max_value),
				      bits_of(c.control->min_value),
				      bits_of(c.control->resolution)};
		snap.coefficients.push_back(cs);
	}
	for (uint32_t i = 0; s.devices && i < s.devices_capacity; i++)
		snap.devices.push_back(s.devices[i]);
	if (s.key_file) {
		g_autofree gchar *text = g_key_file_to_data(s.key_file, nullptr, nullptr);
		snap.key_file_text = text;
	}
	return snap;
}

/*
 * What a read of the configuration decides: the snapshot without the key
 * file (a new one at each read, its text as GLib writes it) and without the
 * arrays' room beyond their counts.
 */
inline state_snapshot read_result(state_snapshot s)
{
	s.scalars.key_file = nullptr;
	s.scalars.coefficients_capacity = 0;
	s.scalars.devices_capacity = 0;
	s.coefficients.resize(std::min<size_t>(s.coefficients.size(), s.scalars.nbr_coefficients));
	s.devices.resize(std::min<size_t>(s.devices.size(), s.scalars.nbr_devices));
	s.key_file_text.clear();
	return s;
}

inline std::ostream &operator<<(std::ostream &out, const state_snapshot &s)
{
	const scalar_fields &v = s.scalars;
	out << "{key_file " << v.key_file << ", initialized " << v.initialized << ", image "
	    << v.image_width << "x" << v.image_height << ", norm_radius " << v.norm_radius
	    << ", frac bits " << v.math_frac_bits << "/" << v.hw_frac_bits << ", axis "
	    << v.optical_axis_x << "," << v.optical_axis_y << "," << v.optical_axis_r << " ro "
	    << v.optical_axis_read_only << ", offsets " << v.cfe_values_are_offsets << ":"
	    << v.optical_axis_offset_x << "," << v.optical_axis_offset_y << ","
	    << v.optical_axis_offset_r << ", coefficients " << v.nbr_coefficients << "/"
	    << v.coefficients_capacity << " [";
	for (const coefficient_snapshot &c : s.coefficients)
		out << c.value << "/" << c.auto_value << (c.has_control ? "+c " : " ");
	out << "], alignment " << v.alignment << " support " << v.alignment_support << ", mode "
	    << v.mode << ", sensor analysis read " << v.sensor_analysis_read << ", wo "
	    << v.opt_axis_wo_sensor_analysis << ", block " << v.camera_block_supported
	    << ", stabilization " << v.disable_image_stabilization << ", bdc off "
	    << v.force_bdc_off << ", devices " << v.nbr_devices << "/" << v.devices_capacity
	    << " [";
	for (int32_t d : s.devices)
		out << d << " ";
	out << "], scale_cache " << std::hexfloat << double_of(v.scale_cache) << std::defaultfloat
	    << "}\n";
	return out << s.key_file_text;
}

/* Back to the state of a freshly loaded library. */
inline void reset_library_state()
{
	lc_state_release_arrays(library_state);
	if (library_state.key_file)
		g_key_file_free(library_state.key_file);
	library_state = lc_library_state{};
}

} /* namespace lc_test */
