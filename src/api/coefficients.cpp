/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The distortion coefficients: manual and automatic values, defaults and limits. */
#include "api/coefficient_rules.h"
#include "config/config.h"
#include "core/convert.h"
#include "core/export.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/state.h"
#include "geometry/geometry.h"
#include "ready.h"

/*
 * Entries that may be touched: the configured count, never more than the
 * array holds, and none while the library is not initialised.
 */
uint32_t lc_usable_coefficients(void)
{
	if (!lc_api_initialized() || !library_state.coefficients)
		return 0;
	const uint32_t n = library_state.nbr_coefficients;
	return n < library_state.coefficients_capacity ? n : library_state.coefficients_capacity;
}

// Duplicate indices pass. A count of 0 is valid without `indices` being read, and a limit of 0
// refuses every index.
bool lc_coefficient_indices_valid(uint32_t count, const uint32_t *indices, uint32_t limit)
{
	for (uint32_t i = 0; i < count; i++) {
		if (indices[i] >= limit)
			return false;
	}
	return true;
}

bool lc_apply_coefficients(uint32_t count, const uint32_t *indices, const double *values,
			   lc_coefficient_field field)
{
	// Pairs are applied in order, so for a repeated index the last allowed value stays.
	bool changed = false;

	for (uint32_t i = 0; i < count; i++) {
		lc_coefficient &entry = library_state.coefficients[indices[i]];
		const lens_correction_coefficient_control_data *control = entry.control;
		const double v = values[i];

		// A pair that is not allowed is skipped without failing the call; the others still apply.
		if (!control || control->read_only != 0)
			continue;
		// NaN compares false with both bounds, so only `v != v` catches it.
		if (v > control->max_value || v < control->min_value || v != v)
			continue;

		// Compared in the stored fixed-point form: a double that converts to the number already
		// held is no change.
		const int32_t fixed = double_to_fixed(v);
		if (fixed != entry.*field) {
			entry.*field = fixed;
			changed = true;
		}
	}
	return changed;
}

bool lc_coefficients_to_defaults(lc_coefficient_field field)
{
	bool changed = false;
	const uint32_t n = lc_usable_coefficients();
	for (uint32_t i = 0; i < n; i++) {
		lc_coefficient &entry = library_state.coefficients[i];
		if (!entry.control)
			continue;
		const int32_t fixed = double_to_fixed(entry.control->default_value);
		// Must come before the store, after which the two would always be equal.
		changed = changed || fixed != entry.*field;
		entry.*field = fixed;
	}
	return changed;
}

namespace {

/* Checks shared by both setters, before anything is changed. */
bool setter_arguments_valid(const char *function, uint32_t count, const uint32_t *indices,
			    const double *values)
{
	if (!indices || !values) {
		lc_log_null(function);
		return false;
	}
	// All indices are checked before the first store, so a bad one leaves every coefficient as it
	// was. While nothing is usable the limit is 0.
	return lc_coefficient_indices_valid(count, indices, lc_usable_coefficients());
}

// Without `indices` the first `count` entries are read in order; with {2, 0}, values[0] gets entry
// 2 and values[1] entry 0.
int get_coefficient_values(const char *function, uint32_t count, const uint32_t *indices,
			   double *values, lc_coefficient_field field)
{
	if (!lc_api_ready(function))
		return -1;

	const uint32_t n = lc_usable_coefficients();
	// The count is bounded even when indices repeat. Unlike the setters, a count of 0 is an error
	// here.
	if (count == 0 || !values || count > n)
		return -1;
	/* Every index first, so that a bad one leaves the caller's array alone. */
	if (indices && !lc_coefficient_indices_valid(count, indices, n))
		return -1;

	for (uint32_t i = 0; i < count; i++) {
		const uint32_t index = indices ? indices[i] : i;
		values[i] = fixed_to_double(library_state.coefficients[index].*field);
	}
	return 0;
}

} /* namespace */

// The configured count, not cut to the array's capacity: with 8 configured and room for 6 this
// answers 8, while the getters accept at most 6.
LC_EXPORT uint32_t lens_correction_get_number_coefficients(void)
{
	return lc_api_initialized() ? library_state.nbr_coefficients : 0;
}

LC_EXPORT int lens_correction_get_coefficients(uint32_t count, const uint32_t *indices,
					       double *values)
{
	return get_coefficient_values(__func__, count, indices, values, &lc_coefficient::value);
}

LC_EXPORT int lens_correction_get_auto_coefficients(uint32_t count, const uint32_t *indices,
						    double *values)
{
	return get_coefficient_values(__func__, count, indices, values,
				      &lc_coefficient::auto_value);
}

// Returns 0 even when the control data made it skip pairs. After a failed save it returns -1, but
// the new values stay in memory.
LC_EXPORT int lens_correction_set_coefficients(uint32_t count, const uint32_t *indices,
					       const double *values)
{
	if (!lc_api_ready(__func__))
		return -1;

	// A count of 0 allows null arrays and goes straight to the save.
	if (count != 0) {
		if (!setter_arguments_valid(__func__, count, indices, values))
			return -1;
		// The scale cache is dropped only when a stored value changed; the point terms go in
		// either case.
		if (lc_apply_coefficients(count, indices, values, &lc_coefficient::value))
			reset_scale_cache();
		lc_point_terms_forget();
	}
	/* Saved even when nothing changed, so the file always holds the state. */
	return write_configuration_file() == 0 ? 0 : -1;
}

LC_EXPORT int lens_correction_set_auto_coefficients(uint32_t count, const uint32_t *indices,
						    const double *values)
{
	if (!lc_api_ready(__func__))
		return -1;
	// Comes before the null check, so an empty call may pass null arrays.
	if (count == 0)
		return 0;
	if (!setter_arguments_valid(__func__, count, indices, values))
		return -1;

	/* Automatic values live in memory only: nothing is saved. */
	if (lc_apply_coefficients(count, indices, values, &lc_coefficient::auto_value))
		reset_scale_cache();
	lc_point_terms_forget();
	return 0;
}

LC_EXPORT int lens_correction_set_default_coefficients(void)
{
	if (!lc_api_ready(__func__))
		return -1;

	// Manual and automatic values both return to their defaults, but the two results differ in
	// life: see the automatic setter, which saves nothing.
	lc_coefficients_to_defaults(&lc_coefficient::value);
	lc_coefficients_to_defaults(&lc_coefficient::auto_value);
	lc_point_terms_forget();
	/* The values stay set in memory also when the save fails. */
	return write_configuration_file() == 0 ? 0 : -1;
}

LC_EXPORT int
lens_correction_get_coefficient_control_data(lens_correction_coefficient_control_data *array,
					     uint32_t count)
{
	if (!lc_api_ready(__func__))
		return -1;

	const uint32_t n = lc_usable_coefficients();
	// The count must match the configuration exactly and also fit the array. With 8 configured and
	// room for 6, no count is accepted.
	if (count != library_state.nbr_coefficients || count > n) {
		lc_log_err(
			"Coefficient control data-array must contain one element per coefficient");
		lc_log_err_fn("%u elements given; the configuration '%s' has %u coefficients",
			      count, lc_path_config_file(), library_state.nbr_coefficients);
		return -1;
	}
	// A null array is accepted only when there are no coefficients to report.
	if (count != 0 && !array) {
		lc_log_null(__func__);
		return -1;
	}

	for (uint32_t i = 0; i < count; i++) {
		const lens_correction_coefficient_control_data *control =
			library_state.coefficients[i].control;
		/* The caller's record stays as it was without control data; `reserved` is
		 * never written. */
		if (!control)
			continue;
		array[i].read_only = control->read_only;
		array[i].default_value = control->default_value;
		array[i].max_value = control->max_value;
		array[i].min_value = control->min_value;
		array[i].resolution = control->resolution;
	}
	return 0;
}
