/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The camera's hardware ID, from the device-info service. */
#include <gio/gio.h>

#include "config/config.h"
#include "core/log.h"

namespace {

constexpr char device_info_name[] = "com.tovo.BasicDeviceInfo1";
constexpr char device_info_path[] = "/com/tovo/BasicDeviceInfo1";
constexpr char device_info_interface[] = "com.tovo.BasicDeviceInfo1";

} /* namespace */

char *get_hwid(void)
{
	g_autoptr(GError) error = nullptr;

	g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
	if (!bus) {
		lc_log_err_fn("Failed to create DBus connection object (%s)", error->message);
		return nullptr;
	}

	const char *const keys[] = {"HardwareID"};
	GVariant *wanted = g_variant_new_strv(keys, G_N_ELEMENTS(keys));
	g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
		bus, device_info_name, device_info_path, device_info_interface, "Get",
		g_variant_new("(@as)", wanted), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
		&error);
	g_clear_object(&bus);
	if (!reply) {
		lc_log_err_fn("Failed to call 'Get' on %s, (%s)", device_info_name, error->message);
		return nullptr;
	}

	/* No reply type is asked of the bus: check it here, so that a service
	 * answering in another form gives no hardware ID rather than a GLib
	 * critical. */
	if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(a{ss})"))) {
		lc_log_err_fn("unexpected reply type %s", g_variant_get_type_string(reply));
		return nullptr;
	}
	g_autoptr(GVariant) entries = g_variant_get_child_value(reply, 0);
	char *hwid = nullptr;
	if (!g_variant_lookup(entries, "HardwareID", "s", &hwid))
		return nullptr;
	return hwid;
}
