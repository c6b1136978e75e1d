/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The camera block type, from the image-control service. */
#include <gio/gio.h>

#include "core/export.h"
#include "core/log.h"
#include "core/state.h"

namespace {

/* The D-Bus error name of an error from the bus; a local failure (no bus,
 * for instance) has none, and its message says what went wrong. The
 * result is valid while both error and name live. */
const char *error_shown(const GError *error, const char *name)
{
	if (name)
		return name;
	return error->message ? error->message : "unknown error";
}

} /* namespace */

LC_EXPORT char *lens_correction_client_get_type(void)
{
	if (library_state.force_bdc_off)
		return g_strdup("force-bdc-off");

	g_autoptr(GError) error = nullptr;
	g_autoptr(GDBusProxy) proxy = g_dbus_proxy_new_for_bus_sync(
		G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_NONE, nullptr, "com.tovo.ImageControl",
		"/com/tovo/ImageControl/0/0", "org.freedesktop.DBus.Properties", nullptr, &error);
	if (!proxy) {
		g_autofree char *name = g_dbus_error_get_remote_error(error);
		lc_log_info("Failed to create proxy: %s", error_shown(error, name));
		return nullptr;
	}

	g_autoptr(GVariant) reply = g_dbus_proxy_call_sync(
		proxy, "Get", g_variant_new("(ss)", "com.tovo.ImageControlStream", "CamBlockType"),
		G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
	g_clear_object(&proxy);
	if (error) {
		g_autofree char *name = g_dbus_error_get_remote_error(error);
		lc_log_info("Dbus call failed: %s", error_shown(error, name));
		return nullptr;
	}
	if (!reply) {
		lc_log_info("Dbus call failed: no result returned");
		return nullptr;
	}

	/* Unpacking another layout would be a GLib critical: refuse it. */
	if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) {
		lc_log_info("Dbus call failed: unexpected reply type %s",
			    g_variant_get_type_string(reply));
		return nullptr;
	}
	g_autoptr(GVariant) value = nullptr;
	g_variant_get(reply, "(v)", &value);
	if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
		lc_log_info("Dbus call failed: unexpected value type %s",
			    g_variant_get_type_string(value));
		return nullptr;
	}
	return g_variant_dup_string(value, nullptr);
}
