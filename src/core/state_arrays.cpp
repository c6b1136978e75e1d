/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "state_arrays.h"

#include <glib.h>
#include <string.h>

// Grows, deep-copies and releases the two heap arrays of a state record through GLib's allocator.
// Releasing and copying go by the capacities, not the counts in use, since entries beyond the
// count may still own control records. A copy that fails partway hands its partial result to the
// release routine, so pointers and capacities must agree by then. Growing leaves the count in use
// to the caller.
void lc_state_release_arrays(lc_library_state &s)
{
	/* Entries past the count in use may hold control records from an
	 * earlier, larger read: release the whole capacity. */
	for (uint32_t i = 0; i < s.coefficients_capacity; i++)
		g_free(s.coefficients[i].control);
	g_free(s.coefficients);
	s.coefficients = nullptr;
	s.coefficients_capacity = 0;
	s.nbr_coefficients = 0;

	lc_state_release_devices(s);
}

void lc_state_release_devices(lc_library_state &s)
{
	g_free(s.devices);
	s.devices = nullptr;
	s.devices_capacity = 0;
	s.nbr_devices = 0;
}

bool lc_state_copy_arrays(const lc_library_state &from, lc_library_state &to)
{
	// Cleared first, so that the release after a later failure frees only what this call
	// allocated.
	to.coefficients = nullptr;
	to.coefficients_capacity = 0;
	to.nbr_coefficients = 0;
	to.devices = nullptr;
	to.devices_capacity = 0;
	to.nbr_devices = 0;

	if (from.coefficients_capacity > 0) {
		to.coefficients = g_try_new0(lc_coefficient, from.coefficients_capacity);
		if (!to.coefficients)
			return false;
		// Set before the control records are copied: the release loop runs up to this capacity,
		// and entries not yet reached are zeroed, so it passes null for them.
		to.coefficients_capacity = from.coefficients_capacity;
		for (uint32_t i = 0; i < from.coefficients_capacity; i++) {
			const lc_coefficient &c = from.coefficients[i];
			to.coefficients[i].value = c.value;
			to.coefficients[i].auto_value = c.auto_value;
			if (!c.control)
				continue;
			to.coefficients[i].control =
				g_try_new(lens_correction_coefficient_control_data, 1);
			if (!to.coefficients[i].control) {
				lc_state_release_arrays(to);
				return false;
			}
			*to.coefficients[i].control = *c.control;
		}
		to.nbr_coefficients = from.nbr_coefficients;
	}

	if (from.devices_capacity > 0) {
		to.devices = g_try_new(int32_t, from.devices_capacity);
		if (!to.devices) {
			lc_state_release_arrays(to);
			return false;
		}
		memcpy(to.devices, from.devices, sizeof(int32_t) * from.devices_capacity);
		to.devices_capacity = from.devices_capacity;
		to.nbr_devices = from.nbr_devices;
	}
	return true;
}

namespace {

/* Room for n entries in array, of which capacity exist: see
 * lc_coefficients_reserve(). */
template <typename T> bool reserve(T *&array, uint32_t &capacity, uint32_t n)
{
	if (array && n <= capacity)
		return true;
	if (n == 0)
		return false;

	T *grown = g_try_new0(T, n);
	if (!grown)
		return false;
	if (array)
		memcpy(grown, array, sizeof(T) * capacity);
	// Only the old block goes: the control pointers were copied bitwise and now belong to the
	// grown array. From 4 entries to 6, entries 0 to 3 move and 4 and 5 stay zero.
	g_free(array);
	array = grown;
	capacity = n;
	return true;
}

} /* namespace */

bool lc_coefficients_reserve(lc_library_state &s, uint32_t n)
{
	return reserve(s.coefficients, s.coefficients_capacity, n);
}

bool lc_devices_reserve(lc_library_state &s, uint32_t n)
{
	return reserve(s.devices, s.devices_capacity, n);
}
