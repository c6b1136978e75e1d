/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The service on the bus: its object, its name, its signal, and the main
 * loop that ends on a stop signal or when the bus goes away. */
#include "bus.h"

#include <glib-unix.h>
#include <gio/gio.h>
#include <signal.h>

#include "bus_name.h"
#include "bus/bus_relay.h"
#include "caller.h"
#include "interface.h"
#include "methods.h"
#include "parameter_set.h"
#include "refusal_log.h"
#include "service_log.h"

namespace lcd {

namespace {

struct service {
	GMainLoop *loop = nullptr;
	GDBusConnection *connection = nullptr;
	bool ending = false;
	int status = 0;
};

/* The first reason to end is the one reported. */
void end_service(service &s, int status)
{
	if (s.ending)
		return;
	s.ending = true;
	s.status = status;
	g_main_loop_quit(s.loop);
}

void emit_update(const service &s)
{
	GVariant *set = current_parameter_set();
	if (!set) {
		service_log(LOG_ERR, "cannot read the parameters for %s", lc_updated_signal);
		return;
	}
	g_autoptr(GError) error = nullptr;
	if (!g_dbus_connection_emit_signal(s.connection, nullptr, lc_service_path,
					   lc_service_interface, lc_updated_signal, set, &error))
		service_log(LOG_WARNING, "cannot emit %s: %s", lc_updated_signal, error->message);
}

void on_method_call(GDBusConnection *connection, const gchar *sender, const gchar *,
		    const gchar *interface, const gchar *method, GVariant *params,
		    GDBusMethodInvocation *invocation, gpointer data)
{
	const auto &s = *static_cast<service *>(data);
	const method_row *row = find_method(interface, method);
	caller_check caller;
	if (row && row->changes) {
		caller = check_caller(connection, sender);
		if (!caller.allowed) {
			log_refusal(LOG_WARNING, sender, method, caller.why_not,
				    caller.why_not.rfind("uid ", 0) == 0
					    ? std::optional<uint32_t>(caller.uid)
					    : std::nullopt);
			/* The caller hears why, as the log says it: "uid 65534 is
			 * neither root nor in the group lens-correction". */
			g_dbus_method_invocation_return_dbus_error(
				invocation, lc_error_access_denied, caller.why_not.c_str());
			return;
		}
	}
	/* GDBus calls this only for the methods of the interface XML, which
	 * the table's test holds against the rows. */
	outcome o = row ? call_method(*row, params)
			: refused(lc_error_unknown_method, std::string("no method ") + method);
	if (o.error_name) {
		log_refusal(LOG_INFO, sender, method, o.error_message,
			    row && row->changes ? std::optional<uint32_t>(caller.uid)
						: std::nullopt);
		g_dbus_method_invocation_return_dbus_error(invocation, o.error_name,
							   o.error_message.c_str());
		return;
	}
	/* The reply first: the caller learns of its own change before the
	 * signal tells everyone. */
	g_dbus_method_invocation_return_value(invocation, o.reply.get());
	if (o.updated) {
		service_log(LOG_INFO, "%s by uid %u (%s): %s", method, caller.uid, sender,
			    o.change.c_str());
		emit_update(s);
	}
}

void on_name_lost(gpointer data)
{
	end_service(*static_cast<service *>(data), 1);
}

void on_closed(GDBusConnection *, gboolean, GError *error, gpointer data)
{
	auto &s = *static_cast<service *>(data);
	if (!s.ending)
		service_log(LOG_ERR, "lost the connection to the bus: %s",
			    error ? error->message : "closed");
	end_service(s, 1);
}

gboolean on_stop_signal(gpointer data)
{
	auto &s = *static_cast<service *>(data);
	if (!s.ending)
		service_log(LOG_INFO, "stopping");
	end_service(s, 0);
	return G_SOURCE_CONTINUE;
}

const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};

} /* namespace */

int serve_on_system_bus(bool (*start_library)(void))
{
	g_autoptr(GError) error = nullptr;
	g_autoptr(GDBusNodeInfo) node = interface_node_info(&error);
	if (!node) {
		service_log(LOG_ERR, "the interface description does not parse: %s",
			    error->message);
		return 1;
	}

	service s;
	g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
	s.loop = loop;
	const guint term_id = g_unix_signal_add(SIGTERM, on_stop_signal, &s);
	const guint int_id = g_unix_signal_add(SIGINT, on_stop_signal, &s);

	GDBusConnection *connection = nullptr;
	bus_relay *relay = open_bus_relay(&connection, &error);
	if (!relay) {
		service_log(LOG_ERR, "cannot connect to the system bus: %s", error->message);
		g_source_remove(term_id);
		g_source_remove(int_id);
		return 1;
	}
	s.connection = connection;
	start_refusal_log(connection);
	/* A lost bus is a failure, for the service manager to restart, not a
	 * stop: the connection is the service's own, which GDBus does not end
	 * the process for. */
	const gulong closed_id = g_signal_connect(connection, "closed", G_CALLBACK(on_closed), &s);

	/* The object first: calls that come as soon as the name is owned wait
	 * in the main context until the loop runs. The name before the
	 * library: a second instance must give up before it reads or writes
	 * any of the camera's files. The library's queries of the camera's
	 * other services at start go over GLib's shared connection, which
	 * lives only as long as they do. */
	guint registration_id = 0;
	guint lost_id = 0;
	if (!(registration_id = g_dbus_connection_register_object(
		      connection, lc_service_path,
		      g_dbus_node_info_lookup_interface(node, lc_service_interface), &vtable, &s,
		      nullptr, &error))) {
		service_log(LOG_ERR, "cannot register %s: %s", lc_service_path, error->message);
		s.status = 1;
	} else if (!own_service_name(connection)) {
		s.status = 1;
	} else if (!(lost_id = watch_service_name_lost(connection, on_name_lost, &s)) ||
		   !start_library()) {
		s.status = 1;
	} else {
		service_log(LOG_INFO, "serving %s", lc_service_name);
		g_main_loop_run(loop);
		s.ending = true;
	}

	if (lost_id)
		g_dbus_connection_signal_unsubscribe(connection, lost_id);
	if (registration_id)
		g_dbus_connection_unregister_object(connection, registration_id);
	g_signal_handler_disconnect(connection, closed_id);
	stop_refusal_log();
	close_bus_relay(relay, connection);
	g_object_unref(connection);
	g_source_remove(term_id);
	g_source_remove(int_id);
	return s.status;
}

} /* namespace lcd */
