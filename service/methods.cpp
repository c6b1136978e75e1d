/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Every method checks all of its arguments before it changes anything, and
 * makes its whole change in one step that saves once (lc_settings_apply):
 * a refused or failed call leaves the state, and the file, as they were,
 * and the file only ever holds one whole state or the next.
 */
#include "methods.h"

#include <stdarg.h>
#include <string.h>

#include <string>
#include <vector>

#include "coefficient_request.h"
#include "correction_mode.h"
#include "lens_correction.h"
#include "lens_correction_programs.h"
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

/* Makes the whole change, saved once; a failed save leaves memory and file
 * as they were. */
outcome save_change(const lc_settings_change &change)
{
	switch (lc_settings_apply(change)) {
	case 0:
		return applied();
	case -2:
		return refused(lc_error_not_supported, "the camera does not support alignment");
	default:
		return refused(lc_error_failed, not_saved);
	}
}

outcome change_mode(int32_t target)
{
	/* Nothing to save; the caller still hears its update. */
	if (target == lens_correction_get_mode())
		return applied();
	lc_settings_change change;
	change.set_mode = true;
	change.mode = static_cast<uint32_t>(target);
	return save_change(change);
}

/* The checked coefficients of a request, and the mode, as one change. */
outcome change_coefficients(const coefficient_request &request, int32_t mode)
{
	lc_settings_change change;
	change.count = static_cast<uint32_t>(request.indices.size());
	change.indices = request.indices.data();
	change.values = request.values.data();
	change.set_mode = mode != lens_correction_get_mode();
	change.mode = static_cast<uint32_t>(mode);
	return save_change(change);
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

	/* Every problem of the call is named, in the order of its
	 * arguments. */
	std::vector<std::string> problems;
	if (count != n_values)
		problems.push_back(text("the count %u does not match the %zu coefficients given",
					count, static_cast<size_t>(n_values)));
	const uint32_t n = lens_correction_get_number_coefficients();
	if (n_values > n)
		problems.push_back(text("%zu coefficients given: the camera has %u",
					static_cast<size_t>(n_values), n));
	coefficient_request request;
	/* Those beyond the camera's are named by their count alone. */
	for (uint32_t i = 0; i < n_values && i < n; i++) {
		request.indices.push_back(i);
		request.values.push_back(values[i]);
	}
	check_coefficient_request(request, problems);
	if (!flag_valid(enabled))
		problems.push_back(text("enabled must be 0 or 1, not %d", enabled));
	if (!flag_valid(automatic))
		problems.push_back(text("automatic must be 0 or 1, not %d", automatic));
	if (flag_valid(enabled) && flag_valid(automatic) && !enabled && automatic)
		problems.push_back("automatic correction needs enabled 1");
	if (!problems.empty())
		return invalid(problems);

	const int32_t mode = lens_correction_get_mode();
	return change_coefficients(request, mode_for_flags(mode, enabled, automatic));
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
	/* The relay lets no more entries through than the largest camera has
	 * coefficients; each is checked and every problem named. */
	std::vector<std::string> problems;
	const size_t given = g_variant_n_children(entries);
	const uint32_t n = lens_correction_get_number_coefficients();
	if (given > n)
		problems.push_back(text("%zu coefficients given: the camera has %u", given, n));
	if (given == 0)
		problems.push_back("no coefficients given");
	coefficient_request request;
	GVariantIter iter;
	g_variant_iter_init(&iter, entries);
	guint32 number = 0;
	double value = 0.0;
	while (g_variant_iter_next(&iter, "{ud}", &number, &value)) {
		if (number == 0) {
			problems.push_back("there is no coefficient c0: the first is c1");
			continue;
		}
		request.indices.push_back(number - 1);
		request.values.push_back(value);
	}
	check_coefficient_request(request, problems);
	if (!problems.empty())
		return invalid(problems);
	return change_coefficients(request, lens_correction_get_mode());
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
	lc_settings_change change;
	change.set_alignment = true;
	change.alignment = alignment;
	return save_change(change);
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
	lc_settings_change change;
	change.defaults = true;
	return save_change(change);
}

/* Bounds on what any local user can make the service read. Room for
 * small wrong arguments, which GDBus refuses as InvalidArgs, as it always
 * has. */
constexpr size_t framing = 64;
constexpr size_t n = lc_max_coefficients;
/* u, the array's length, n doubles, i, i */
constexpr size_t set_parameters_body = 4 + 4 + 8 * n + 4 + 4 + framing;
/* the array's length, padding to 8, n entries of u, padding, d */
constexpr size_t set_coefficients_body = 4 + 4 + 16 * n + framing;
/* No arguments: a few bytes of wrong ones still get GDBus's own
 * InvalidArgs, as they always have. */
constexpr size_t no_arguments_body = framing;

/* A name's length, its at most 255 bytes, the NUL and padding to 4. */
constexpr size_t name_body = 4 + 255 + 1 + 3;

constexpr const char *service = lc_service_interface;
constexpr char introspectable[] = "org.freedesktop.DBus.Introspectable";
constexpr char peer[] = "org.freedesktop.DBus.Peer";
constexpr char properties[] = "org.freedesktop.DBus.Properties";

constexpr method_row methods[] = {
	{service, "SetParameters", "uadii", true, set_parameters_body, set_parameters},
	{service, "GetParameters", "", false, no_arguments_body, get_parameters},
	{service, "GetLensCorrection", "", false, no_arguments_body, get_lens_correction},
	{service, "SetCoefficients", "a{ud}", true, set_coefficients_body, set_coefficients},
	{service, "SetEnabled", "i", true, 4 + framing, set_enabled},
	{service, "SetAutomatic", "i", true, 4 + framing, set_automatic},
	{service, "SetMode", "i", true, 4 + framing, set_mode},
	{service, "SetAlignment", "d", true, 8 + framing, set_alignment},
	{service, "GetAlignment", "", false, no_arguments_body, get_alignment},
	{service, "GetAlignmentSupport", "", false, no_arguments_body, get_alignment_support},
	{service, "ResetToDefaults", "", true, no_arguments_body, reset_to_defaults},
	/* GDBus answers these for the object itself: names of at most 255
	 * bytes. The object has no properties, so Set changes nothing and any
	 * value is refused; a small one is room enough to say so. */
	{introspectable, "Introspect", "", false, no_arguments_body, nullptr},
	{peer, "Ping", "", false, no_arguments_body, nullptr},
	{peer, "GetMachineId", "", false, no_arguments_body, nullptr},
	{properties, "Get", "ss", false, 2 * name_body + framing, nullptr},
	{properties, "GetAll", "s", false, name_body + framing, nullptr},
	{properties, "Set", "ssv", false, 2 * name_body + 8 + framing, nullptr},
};

} /* namespace */

std::span<const method_row> method_table()
{
	return methods;
}

const method_row *find_method(const char *interface, const char *member)
{
	if (!interface || !member)
		return nullptr;
	for (const method_row &m : methods) {
		if (strcmp(m.interface, interface) == 0 && strcmp(m.member, member) == 0)
			return &m;
	}
	return nullptr;
}

outcome call_method(const method_row &m, GVariant *params)
{
	if (!m.handler)
		return refused(lc_error_unknown_method, std::string("no method ") + m.member);
	/* GDBus checks the arguments against the interface already; this
	 * keeps the handlers safe on their own. */
	const std::string type = std::string("(") + m.in_signature + ")";
	if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(type.c_str())))
		return invalid(std::string("the arguments of ") + m.member + " are " + type);
	if (!m.changes)
		return m.handler(params);

	settings_snapshot before;
	if (!take_snapshot(before))
		return cannot_read();
	outcome o = m.handler(params);
	settings_snapshot after;
	if (o.updated)
		o.change = take_snapshot(after) ? describe_change(before, after) : "unknown";
	return o;
}

} /* namespace lcd */
