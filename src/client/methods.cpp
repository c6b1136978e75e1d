/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The methods of the lens-correction service, one exported wrapper each. */
#include "client/client.h"
#include "client/parameter_set.h"

#include "core/export.h"
#include "core/log.h"

namespace {

/*
 * The one call of a wrapper with the reply handling they share: the reply
 * on success; null on failure, with the error handed to *failure when the
 * wrapper wants to look at it and freed otherwise. A reply without an error
 * or an error with a reply breaks GDBus's contract and fails the assertion
 * under the wrapper's name.
 */
GVariant *call_service(lc_client *client, const char *function, const char *method, GVariant *args,
		       GError **failure = nullptr)
{
	GError *err = nullptr;
	GVariant *reply = gdbus_call(client, method, args, &err);
	if (reply && err)
		lc_client_assertion_failed(function, __LINE__, "!err");
	if (!reply && !err)
		lc_client_assertion_failed(function, __LINE__, "err");
	if (failure)
		*failure = err;
	else
		g_clear_error(&err);
	return reply;
}

/* A call whose reply carries nothing the client reads. */
int call_for_status(lc_client *client, const char *function, const char *method, GVariant *args)
{
	g_autoptr(GVariant) reply = call_service(client, function, method, args);
	return reply ? 0 : -1;
}

/* Refusal of a null pointer that the function would otherwise follow. */
int refuse_null(const char *function)
{
	lc_log_client_null(function);
	return -1;
}

/* GetParameters and GetLensCorrection: the same layout, whose two integers
 * are the flags in the one and the optical axis in the other. */
int get_parameter_set(lc_client *client, const char *function, const char *method, uint32_t *mode,
		      uint32_t *count, double **coefficients, int32_t *fourth, int32_t *fifth)
{
	if (!client || !mode || !count || !coefficients || !fourth || !fifth)
		return -1;

	g_autoptr(GVariant) reply = call_service(client, function, method, nullptr);
	lc_parameter_set set{};
	const lc_set_unpacked unpacked = lc_parameter_set_unpack(reply, &set);
	if (unpacked == lc_set_unpacked::not_a_set)
		return -1;
	*mode = set.status;
	*count = set.count;
	*fourth = set.param_a;
	*fifth = set.param_b;
	if (unpacked != lc_set_unpacked::whole)
		return -1;
	*coefficients = set.values;
	return 0;
}

} /* namespace */

LC_EXPORT int lens_correction_client_set_parameters(lc_client *client, uint32_t count,
						    const double *coefficients, int32_t enabled,
						    int32_t automatic)
{
	if (!client || (count && !coefficients))
		return refuse_null(__func__);
	GVariant *array = g_variant_new_fixed_array(G_VARIANT_TYPE_DOUBLE, coefficients, count,
						    sizeof(double));
	return call_for_status(client, __func__, "SetParameters",
			       g_variant_new("(u@adii)", count, array, enabled, automatic));
}

LC_EXPORT int lens_correction_client_get_parameters(lc_client *client, uint32_t *mode,
						    uint32_t *count, double **coefficients,
						    int32_t *enabled, int32_t *automatic)
{
	return get_parameter_set(client, __func__, "GetParameters", mode, count, coefficients,
				 enabled, automatic);
}

LC_EXPORT int lens_correction_client_get_lens_correction(lc_client *client, uint32_t *mode,
							 uint32_t *count, double **coefficients,
							 int32_t *axis_x, int32_t *axis_y)
{
	return get_parameter_set(client, __func__, "GetLensCorrection", mode, count, coefficients,
				 axis_x, axis_y);
}

LC_EXPORT int lens_correction_client_set_coefficients(lc_client *client, uint32_t count,
						      const uint32_t *numbers, const double *values)
{
	if (count == 0)
		return -1;
	if (!client || !numbers || !values)
		return refuse_null(__func__);

	GVariantBuilder builder;
	g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ud}"));
	for (uint32_t i = 0; i < count; i++)
		g_variant_builder_add(&builder, "{ud}", numbers[i], values[i]);
	GVariant *entries = g_variant_builder_end(&builder);
	return call_for_status(client, __func__, "SetCoefficients",
			       g_variant_new_tuple(&entries, 1));
}

LC_EXPORT int lens_correction_client_set_enabled(lc_client *client, int enabled)
{
	if (!client)
		return refuse_null(__func__);
	return call_for_status(client, __func__, "SetEnabled",
			       g_variant_new("(i)", enabled ? 1 : 0));
}

LC_EXPORT int lens_correction_client_set_automatic(lc_client *client, int automatic)
{
	if (!client)
		return refuse_null(__func__);
	return call_for_status(client, __func__, "SetAutomatic",
			       g_variant_new("(i)", automatic ? 1 : 0));
}

LC_EXPORT int lens_correction_client_set_mode(lc_client *client, int mode)
{
	if (!client)
		return refuse_null(__func__);
	return call_for_status(client, __func__, "SetMode", g_variant_new("(i)", mode));
}

LC_EXPORT int lens_correction_client_set_alignment(lc_client *client, double alignment)
{
	if (!client)
		return refuse_null(__func__);

	g_autoptr(GError) err = nullptr;
	g_autoptr(GVariant) reply = call_service(client, __func__, "SetAlignment",
						 g_variant_new("(d)", alignment), &err);
	if (reply)
		return 0;
	/* A timeout or a lost connection carries no D-Bus error name. */
	g_autofree char *name = err ? g_dbus_error_get_remote_error(err) : nullptr;
	return g_strcmp0(name, lc_error_not_supported) == 0 ? 2 : -1;
}

LC_EXPORT int lens_correction_client_get_alignment(lc_client *client, double *alignment)
{
	if (!client || !alignment)
		return -1;
	g_autoptr(GVariant) reply = call_service(client, __func__, "GetAlignment", nullptr);
	/* A reply of another type is a failure; nothing is written. */
	if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(d)")))
		return -1;
	g_variant_get(reply, "(d)", alignment);
	return 0;
}

LC_EXPORT int lens_correction_client_get_alignment_support(lc_client *client, uint32_t *support)
{
	if (!client || !support)
		return -1;
	g_autoptr(GVariant) reply = call_service(client, __func__, "GetAlignmentSupport", nullptr);
	/* A reply of another type is a failure; nothing is written. */
	if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)")))
		return -1;
	g_variant_get(reply, "(u)", support);
	return 0;
}

LC_EXPORT int lens_correction_client_set_defaults(lc_client *client)
{
	if (!client)
		return refuse_null(__func__);
	return call_for_status(client, __func__, "ResetToDefaults", nullptr);
}
