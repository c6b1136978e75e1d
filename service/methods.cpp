/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Every method checks all of its arguments before it changes anything, and
 * a change that the library could not save is undone, so that a refused or
 * failed call leaves the state, and the file, as they were.
 */
#include "methods.h"

#include <stdarg.h>
#include <string.h>

#include <string>

#include "coefficient_request.h"
#include "correction_mode.h"
#include "lens_correction.h"
#include "library_view.h"
#include "parameter_set.h"
#include "settings_snapshot.h"

namespace lcd {

namespace {

constexpr char not_saved[] = "the configuration could not be saved: the change is undone";

std::string text(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	g_autofree char *s = g_strdup_vprintf(format, args);
	va_end(args);
	return s;
}

bool flag_valid(int32_t v)
{
	return v == 0 || v == 1;
}

outcome cannot_read()
{
	return refused(lc_error_failed, "the settings cannot be read");
}

/* Runs change() on the library; when it reports a failed save, puts the
 * settings back as they were. */
template <typename Change> outcome change_settings(Change change)
{
	settings_snapshot before;
	if (!take_snapshot(before))
		return cannot_read();
	if (change(before) != 0) {
		restore_snapshot(before);
		return refused(lc_error_failed, not_saved);
	}
	return applied();
}

outcome change_mode(int32_t target)
{
	return change_settings([target](const settings_snapshot &before) {
		if (target == before.mode)
			return 0;
		return lens_correction_set_mode(static_cast<uint32_t>(target)) == 0 ? 0 : -1;
	});
}

outcome set_parameters(GVariant *params)
{
	guint32 count = 0;
	gint32 enabled = 0;
	gint32 automatic = 0;
	g_autoptr(GVariant) array = nullptr;
	g_variant_get(params, "(u@adii)", &count, &array, &enabled, &automatic);
	gsize n_values = 0;
	const auto *values = static_cast<const double *>(
		g_variant_get_fixed_array(array, &n_values, sizeof(double)));

	if (count != n_values)
		return invalid(text("the count %u does not match the %zu coefficients given", count,
				    static_cast<size_t>(n_values)));
	const uint32_t n = lens_correction_get_number_coefficients();
	if (count > n)
		return invalid(text("%u coefficients given: the camera has %u", count, n));
	if (!flag_valid(enabled))
		return invalid(text("enabled must be 0 or 1, not %d", enabled));
	if (!flag_valid(automatic))
		return invalid(text("automatic must be 0 or 1, not %d", automatic));
	if (!enabled && automatic)
		return invalid("automatic correction needs enabled 1");

	coefficient_request request;
	for (uint32_t i = 0; i < count; i++) {
		request.indices.push_back(i);
		request.values.push_back(values[i]);
	}
	const std::string problem = check_coefficient_request(request);
	if (!problem.empty())
		return invalid(problem);

	return change_settings([&](const settings_snapshot &before) {
		if (apply_coefficient_request(request) != 0)
			return -1;
		const int32_t target = mode_for_flags(before.mode, enabled, automatic);
		if (target == before.mode)
			return 0;
		return lens_correction_set_mode(static_cast<uint32_t>(target)) == 0 ? 0 : -1;
	});
}

outcome get_parameters(GVariant *)
{
	GVariant *set = current_parameter_set();
	return set ? reply_with(set) : cannot_read();
}

outcome get_lens_correction(GVariant *)
{
	GVariant *set = current_lens_correction();
	return set ? reply_with(set) : cannot_read();
}

outcome set_coefficients(GVariant *params)
{
	g_autoptr(GVariant) entries = g_variant_get_child_value(params, 0);
	coefficient_request request;
	GVariantIter iter;
	g_variant_iter_init(&iter, entries);
	guint32 number = 0;
	double value = 0.0;
	while (g_variant_iter_next(&iter, "{ud}", &number, &value)) {
		if (number == 0)
			return invalid("there is no coefficient c0: the first is c1");
		request.indices.push_back(number - 1);
		request.values.push_back(value);
	}
	if (request.indices.empty())
		return invalid("no coefficients given");

	const std::string problem = check_coefficient_request(request);
	if (!problem.empty())
		return invalid(problem);
	return change_settings(
		[&](const settings_snapshot &) { return apply_coefficient_request(request); });
}

outcome set_enabled(GVariant *params)
{
	gint32 enabled = 0;
	g_variant_get(params, "(i)", &enabled);
	if (!flag_valid(enabled))
		return invalid(text("enabled must be 0 or 1, not %d", enabled));
	const int32_t mode = lens_correction_get_mode();
	/* On again: as it was when it is on, manual when it was off. */
	return change_mode(mode_for_flags(mode, enabled, enabled && automatic_of(mode)));
}

outcome set_automatic(GVariant *params)
{
	gint32 automatic = 0;
	g_variant_get(params, "(i)", &automatic);
	if (!flag_valid(automatic))
		return invalid(text("automatic must be 0 or 1, not %d", automatic));
	const int32_t mode = lens_correction_get_mode();
	/* Automatic correction is a correction: it switches it on. Manual
	 * leaves a correction that is off as it is. */
	return change_mode(mode_for_flags(mode, automatic || enabled_of(mode), automatic));
}

outcome set_mode(GVariant *params)
{
	gint32 mode = 0;
	g_variant_get(params, "(i)", &mode);
	if (!mode_valid(mode))
		return invalid(text("mode %d is not 0 (off), 1 (manual) or 2 (automatic)", mode));
	return change_mode(mode);
}

outcome set_alignment(GVariant *params)
{
	double alignment = 0.0;
	g_variant_get(params, "(d)", &alignment);
	/* Support first, as the library checks it: a camera without it
	 * refuses every value alike. */
	if (!alignment_supported())
		return refused(lc_error_not_supported, "the camera does not support alignment");
	if (!(alignment >= 0.0 && alignment <= 1.0))
		return invalid(std::string("alignment ") + number_text(alignment).text +
			       " is outside 0 to 1");
	return change_settings([alignment](const settings_snapshot &) {
		return lens_correction_set_alignment(alignment) == 0 ? 0 : -1;
	});
}

outcome get_alignment(GVariant *)
{
	double alignment = 0.0;
	if (lens_correction_get_alignment(&alignment) != 0)
		return cannot_read();
	return reply_with(g_variant_new("(d)", alignment));
}

outcome get_alignment_support(GVariant *)
{
	uint32_t support = 0;
	if (lens_correction_get_alignment_support(&support) != 0)
		return cannot_read();
	return reply_with(g_variant_new("(u)", support));
}

outcome reset_to_defaults(GVariant *)
{
	return change_settings([](const settings_snapshot &) {
		return lens_correction_set_default_coefficients() == 0 ? 0 : -1;
	});
}

struct method {
	const char *name;
	const char *in_type;
	outcome (*run)(GVariant *params);
};

constexpr method methods[] = {
	{"SetParameters", "(uadii)", set_parameters},
	{"GetParameters", "()", get_parameters},
	{"GetLensCorrection", "()", get_lens_correction},
	{"SetCoefficients", "(a{ud})", set_coefficients},
	{"SetEnabled", "(i)", set_enabled},
	{"SetAutomatic", "(i)", set_automatic},
	{"SetMode", "(i)", set_mode},
	{"SetAlignment", "(d)", set_alignment},
	{"GetAlignment", "()", get_alignment},
	{"GetAlignmentSupport", "()", get_alignment_support},
	{"ResetToDefaults", "()", reset_to_defaults},
};

} /* namespace */

outcome call_method(const char *name, GVariant *params)
{
	for (const method &m : methods) {
		if (strcmp(m.name, name) != 0)
			continue;
		/* GDBus checks the arguments against the interface already;
		 * this keeps the handlers safe on their own. */
		if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(m.in_type)))
			return invalid(std::string("the arguments of ") + name + " are " +
				       m.in_type);
		return m.run(params);
	}
	return refused(lc_error_unknown_method, std::string("no method ") + name);
}

} /* namespace lcd */
