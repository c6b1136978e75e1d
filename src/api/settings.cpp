/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* Optical axis, alignment, mode, camera devices and the control flags. */
#include <stdint.h>

#include "config/config.h"
#include "core/convert.h"
#include "core/export.h"
#include "core/log.h"
#include "core/state.h"
#include "geometry/fixed.h"
#include "geometry/geometry.h"
#include "ready.h"

namespace {

/*
 * 1 <= v <= size - 1, as signed numbers. The bound is size - 1 taken as an
 * unsigned number, as in the first check of the caller, so that before
 * lens_correction_init_table (size 0) only the lower bound applies. The
 * position must also survive the shift into fixed point, or the state and
 * the saved file would hold another axis than the one accepted.
 */
bool axis_coordinate_inside(int64_t v, uint32_t size)
{
	// With 16 fraction bits the largest position that fits is 32767, so 32768 is refused even on a
	// wider image. A negative bit count becomes a huge unsigned number and, like 32 or more,
	// leaves no position acceptable.
	const uint32_t f = static_cast<uint32_t>(library_state.math_frac_bits);
	const int64_t upper = static_cast<uint32_t>(size - 1u);
	const int64_t representable = f < 32 ? INT32_MAX >> f : 0;
	return v >= 1 && v <= upper && v <= representable;
}

} /* namespace */

// Checks the caller's position, adds the calibration offsets when they apply, checks the sum, then
// stores it in fixed point and saves. Nothing is changed before both checks have passed.
LC_EXPORT int lens_correction_set_optical_axis(uint32_t x, uint32_t y, int32_t r)
{
	if (!lc_api_ready(__func__))
		return -1;
	// A read-only axis answers success, with nothing stored or saved.
	if (library_state.optical_axis_read_only != 0)
		return 0;

	const uint32_t width = library_state.image_width;
	const uint32_t height = library_state.image_height;
	// For a width of 1920, x may be 1 to 1919. A width of 0 wraps to the largest unsigned number,
	// so any x except 0 passes.
	if (x == 0 || y == 0 || x > width - 1u || y > height - 1u) {
		lc_log_err_fn("incorrect optical axis values\n");
		return -1;
	}

	// 64 bits keep the sum of a large unsigned coordinate and a signed offset from overflowing
	// before it is checked.
	int64_t axis_x = x;
	int64_t axis_y = y;
	int32_t axis_r = r;
	if (library_state.cfe_values_are_offsets == 1) {
		axis_x += library_state.optical_axis_offset_x;
		axis_y += library_state.optical_axis_offset_y;
		axis_r = lc_add32(axis_r, library_state.optical_axis_offset_r);
	}
	/* The calibration offsets must not move the axis off the image. */
	if (!axis_coordinate_inside(axis_x, width) || !axis_coordinate_inside(axis_y, height)) {
		lc_log_err_fn("incorrect optical axis values\n");
		return -1;
	}

	// These casts lose nothing: the check above has bounded both values by INT32_MAX.
	const int32_t px = static_cast<int32_t>(axis_x);
	const int32_t py = static_cast<int32_t>(axis_y);
	lc_log_info_fn("optical axis set to %dx%d:%d\n", px, py, axis_r);

	library_state.optical_axis_x = int_to_fixed(px);
	library_state.optical_axis_y = int_to_fixed(py);
	library_state.optical_axis_r = int_to_fixed(axis_r);
	lc_point_terms_forget();
	// The new axis stays in memory even when the save fails and its error is returned.
	return write_configuration_file();
}

// Reports the stored axis, calibration offsets included: x set to 960 with an offset of 5 reads
// back as 965. On refusal the outputs keep their old contents, so callers should preset them.
LC_EXPORT void lens_correction_get_optical_axis(int32_t *x, int32_t *y)
{
	if (!lc_api_ready(__func__))
		return;
	if (!x || !y) {
		lc_log_null(__func__);
		return;
	}
	*x = fixed_to_int(library_state.optical_axis_x);
	*y = fixed_to_int(library_state.optical_axis_y);
}

LC_EXPORT int32_t lens_correction_get_opt_axis_wo_sensor_analysis_status(void)
{
	return lc_api_initialized() ? library_state.opt_axis_wo_sensor_analysis : 0;
}

LC_EXPORT int lens_correction_get_alignment_support(uint32_t *support)
{
	if (!lc_api_ready(__func__))
		return -1;
	if (!support)
		return -1;
	*support = static_cast<uint32_t>(library_state.alignment_support);
	return 0;
}

// Values outside 0 to 1 are clamped, not refused: 1.7 is stored as 1.0. The result -2 tells
// missing support apart from an uninitialised library, which gives -1.
LC_EXPORT int lens_correction_set_alignment(double alignment)
{
	if (!lc_api_ready(__func__))
		return -1;
	if (library_state.alignment_support != 1)
		return -2;

	if (alignment < 0)
		library_state.alignment = 0;
	else if (alignment > 1)
		library_state.alignment = double_to_fixed(1.0);
	else
		library_state.alignment = double_to_fixed(alignment); /* NaN gives 0 */
	lc_point_terms_forget();
	return write_configuration_file();
}

// Answers even without alignment support, unlike the setter. The value has been through fixed
// point, so it may differ slightly from the one set.
LC_EXPORT int lens_correction_get_alignment(double *alignment)
{
	if (!lc_api_ready(__func__))
		return -1;
	if (!alignment)
		return -1;
	*alignment = fixed_to_double(library_state.alignment);
	return 0;
}

// The 0 given before initialisation is also a valid mode, so it does not show by itself that the
// library is ready.
LC_EXPORT int32_t lens_correction_get_mode(void)
{
	return lc_api_initialized() ? library_state.mode : 0;
}

LC_EXPORT int lens_correction_set_mode(uint32_t mode)
{
	if (!lc_api_ready(__func__))
		return -1;
	// The parameter is unsigned, so a negative number passed by a caller arrives as a large one
	// and is refused here too.
	if (mode > 2)
		return -1;
	library_state.mode = static_cast<int32_t>(mode);
	lc_point_terms_forget();
	return write_configuration_file();
}

LC_EXPORT uint32_t lens_correction_get_nbr_devices(void)
{
	return lc_api_initialized() ? library_state.nbr_devices : 0;
}

// Copies the first `count` devices; asking for fewer than there are is allowed, asking for none or
// too many is refused before `devices` is written.
LC_EXPORT int lens_correction_get_devices(uint32_t count, int32_t *devices)
{
	if (!lc_api_ready(__func__))
		return -1;

	// A missing array counts as zero devices, and the capacity bounds the configured number so
	// that the loop stays inside the array.
	uint32_t n = library_state.devices ? library_state.nbr_devices : 0;
	if (n > library_state.devices_capacity)
		n = library_state.devices_capacity;
	if (count == 0 || !devices || count > n) {
		lc_log_err_fn("incorrect count or devices value");
		return -1;
	}
	for (uint32_t i = 0; i < count; i++)
		devices[i] = library_state.devices[i];
	return 0;
}

LC_EXPORT int32_t lens_correction_should_disable_stabilization(void)
{
	return lc_api_initialized() ? library_state.disable_image_stabilization : 0;
}
