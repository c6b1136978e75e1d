/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "bus_name.h"

#include <string>

#include "lens_correction_programs.h"
#include "service_log.h"

namespace lcd {

namespace {

// Claims the service's name on the message bus and reports its later loss. own_service_name makes
// a blocking request and turns the bus's numeric reply into success or a logged reason, asking
// current_owner who holds the name when it is taken. watch_service_name_lost subscribes to the
// bus's signal, and on_name_lost passes a matching one to the caller's callback. Requests go
// through bus_call, which blocks its thread for up to ten seconds.
constexpr char bus_name[] = "org.freedesktop.DBus";
constexpr char bus_path[] = "/org/freedesktop/DBus";
constexpr char bus_interface[] = "org.freedesktop.DBus";
constexpr int bus_timeout_ms = 10000;

/* RequestName's flag and replies. */
constexpr guint32 name_flag_do_not_queue = 4;
constexpr guint32 name_reply_primary_owner = 1;
constexpr guint32 name_reply_exists = 3;
constexpr guint32 name_reply_already_owner = 4;

// Takes over the floating reference of `args`. A reply of another type than `reply_type` fails
// like any other error: null, with `error` set if given.
GVariant *bus_call(GDBusConnection *connection, const char *method, GVariant *args,
		   const char *reply_type, GError **error)
{
	return g_dbus_connection_call_sync(connection, bus_name, bus_path, bus_interface, method,
					   args, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
					   bus_timeout_ms, nullptr, error);
}

/* "pid 1234, :1.7" for the connection that owns the name now. */
std::string current_owner(GDBusConnection *connection)
{
	g_autoptr(GVariant) owner = bus_call(connection, "GetNameOwner",
					     g_variant_new("(s)", lc_service_name), "(s)", nullptr);
	// The owner may have left since the name was refused; an empty string then tells the caller to
	// leave it out.
	if (!owner)
		return "";
	const char *unique = nullptr;
	// "&s" borrows the string from `owner`, so `unique` is valid only while that variant lives.
	g_variant_get(owner, "(&s)", &unique);
	std::string text = unique;
	g_autoptr(GVariant) pid = bus_call(connection, "GetConnectionUnixProcessID",
					   g_variant_new("(s)", unique), "(u)", nullptr);
	// The process ID is an extra: without it the unique name alone is returned.
	if (pid) {
		guint32 p = 0;
		g_variant_get(pid, "(u)", &p);
		text = "pid " + std::to_string(p) + ", " + text;
	}
	return text;
}

struct lost_watch {
	void (*lost)(gpointer);
	gpointer data;
};

void on_name_lost(GDBusConnection *, const char *, const char *, const char *, const char *,
		  GVariant *params, gpointer user_data)
{
	const char *name = nullptr;
	g_variant_get(params, "(&s)", &name);
	if (g_strcmp0(name, lc_service_name) != 0)
		return;
	const auto *watch = static_cast<const lost_watch *>(user_data);
	service_log(LOG_ERR, "lost the name %s", lc_service_name);
	watch->lost(watch->data);
}

} /* namespace */

bool own_service_name(GDBusConnection *connection)
{
	g_autoptr(GError) error = nullptr;
	g_autoptr(GVariant) reply = bus_call(
		connection, "RequestName",
		g_variant_new("(su)", lc_service_name, name_flag_do_not_queue), "(u)", &error);
	if (!reply) {
		// Null when the failure did not come from the bus, a timeout for instance; g_strcmp0
		// accepts that and the general message is logged.
		g_autofree char *remote = g_dbus_error_get_remote_error(error);
		if (g_strcmp0(remote, lc_error_access_denied) == 0) {
			// Removes the D-Bus error name that GDBus puts before the message, leaving the
			// readable text for the log.
			g_dbus_error_strip_remote_error(error);
			service_log(LOG_ERR,
				    "cannot own the name %s: the bus policy does not allow it to "
				    "this user (%s)",
				    lc_service_name, error->message);
		} else {
			service_log(LOG_ERR, "cannot own the name %s: %s", lc_service_name,
				    error->message);
		}
		return false;
	}
	guint32 result = 0;
	g_variant_get(reply, "(u)", &result);
	// Already owning the name counts as success, so a repeated call on the same connection does no
	// harm.
	if (result == name_reply_primary_owner || result == name_reply_already_owner)
		return true;
	if (result == name_reply_exists) {
		const std::string owner = current_owner(connection);
		// The three last arguments are filled or empty together: " (pid 1234, :1.7)" with a known
		// owner, nothing at all without one.
		service_log(LOG_ERR, "cannot own the name %s: another instance holds it%s%s%s",
			    lc_service_name, owner.empty() ? "" : " (", owner.c_str(),
			    owner.empty() ? "" : ")");
	} else {
		service_log(LOG_ERR, "cannot own the name %s: the bus answered %u", lc_service_name,
			    result);
	}
	return false;
}

guint watch_service_name_lost(GDBusConnection *connection, void (*lost)(gpointer), gpointer data)
{
	// Belongs to the subscription, which releases it with g_free once it is removed; hence g_new
	// and not new.
	auto *watch = g_new(lost_watch, 1);
	watch->lost = lost;
	watch->data = data;
	// The bus name, path and first argument filter the signal before the callback, which runs in
	// the main context that was the thread's default here; that context must be running for a loss
	// to be noticed.
	return g_dbus_connection_signal_subscribe(
		connection, bus_name, bus_interface, "NameLost", bus_path, lc_service_name,
		G_DBUS_SIGNAL_FLAGS_NONE, on_name_lost, watch, g_free);
}

} /* namespace lcd */
