/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Update callbacks: one process-wide proxy carries the service's
 * "LensCorrectionUpdated" signal to every registered callback, and is made
 * anew when the bus connection is lost.
 */
#include "client/client.h"
#include "client/parameter_set.h"

#include "core/export.h"
#include "core/log.h"

struct lc_callback_node {
	lc_callback_node *next;
	lens_correction_client_updated_callback callback;
	void *user_data;
};

namespace {

/* Delays between reconnection attempts after the first, immediate one:
 * doubling from the first, capped at the last. */
constexpr guint retry_first_delay_ms = 100;
constexpr guint retry_max_delay_ms = 3000;

/* Guarded by proxy_mutex. */
GDBusProxy *signal_proxy;
gulong closed_handler_id;
gulong signal_handler_id;
int proxy_state;
/* The connection of signal_proxy, which holds closed_handler_id. */
GDBusConnection *signal_connection;
/* The creation in progress, or signal_proxy, uses a connection of its own
 * rather than the process's shared one. */
bool on_own_connection;
/* Tells the completions of the current creation from abandoned ones. */
guint creation_serial;
unsigned creations_started;
unsigned creations_finished;
/* A lost connection is being recovered: failed attempts are retried. */
bool reconnecting;
guint retry_attempts;
guint retry_source_id;
bool retry_failure_logged;
GMutex proxy_mutex;

/* Guarded by callbacks_mutex, which is always taken before proxy_mutex. */
uint32_t nbr_callbacks;
lc_callback_node *callbacks;
GMutex callbacks_mutex;

void lc_proxy_create();
void lc_proxy_ready(GObject *source, GAsyncResult *result, gpointer data);
gboolean lc_proxy_reconnect(gpointer data);

gpointer serial_data(guint serial)
{
	return GUINT_TO_POINTER(serial);
}

/* Whether a completion still belongs to the creation in progress: the last
 * free, or a newer creation, abandons it. Called with proxy_mutex held. */
bool creation_is_current(gpointer data)
{
	return proxy_state == lc_proxy_state_creating && GPOINTER_TO_UINT(data) == creation_serial;
}

/* Called with proxy_mutex held. */
void lc_proxy_clear()
{
	if (signal_proxy) {
		if (closed_handler_id && signal_connection)
			g_signal_handler_disconnect(signal_connection, closed_handler_id);
		if (signal_handler_id)
			g_signal_handler_disconnect(signal_proxy, signal_handler_id);
		g_object_unref(signal_proxy);
	}
	g_clear_object(&signal_connection);
	on_own_connection = false;
	signal_proxy = nullptr;
	closed_handler_id = 0;
	signal_handler_id = 0;
	proxy_state = lc_proxy_state_none;
}

/* No callback left: no reconnection either. Called with proxy_mutex held. */
void stop_reconnecting()
{
	if (retry_source_id)
		g_source_remove(retry_source_id);
	retry_source_id = 0;
	retry_attempts = 0;
	reconnecting = false;
	retry_failure_logged = false;
}

/*
 * A creation of the current serial failed. Outside a reconnection nothing
 * retries. While a lost connection is being recovered the bus may simply not
 * be back yet, so the attempt is repeated on the global default context
 * after a growing delay, until a proxy is ready; the first failure of a
 * recovery is logged, the further ones are not. Called with proxy_mutex held.
 */
void creation_failed(const GError *error)
{
	lc_proxy_clear();
	if (!reconnecting)
		return;
	if (!retry_failure_logged) {
		lc_log_warning("lens_correction DBus connection not recovered yet, retrying: %s",
			       error ? error->message : "connection closed");
		retry_failure_logged = true;
	}
	const guint shift = retry_attempts < 5 ? retry_attempts : 5;
	guint delay = retry_first_delay_ms << shift;
	if (delay > retry_max_delay_ms)
		delay = retry_max_delay_ms;
	retry_attempts++;
	if (retry_source_id)
		g_source_remove(retry_source_id);
	retry_source_id = g_timeout_add(delay, lc_proxy_reconnect, nullptr);
	if (retry_source_id == 0)
		lc_log_err("DBus connection was not recovered");
}

void lc_connection_closed(GDBusConnection *, gboolean, GError *, gpointer)
{
	lc_log_warning("lens_correction DBus connection lost");
	if (g_timeout_add_seconds(0, lc_proxy_reconnect, nullptr) == 0)
		lc_log_err("DBus connection was not recovered");
}

void lc_proxy_signal(GDBusProxy *proxy, const char *sender_name, const char *signal_name,
		     GVariant *parameters, gpointer)
{
	if (g_strcmp0(signal_name, lc_updated_signal) != 0)
		return;

	/* Only the current owner of the service's name speaks for it: a signal
	 * of the same path and interface from any other connection is
	 * dropped, also while the name has no owner, which older GDBus
	 * proxies let through. */
	g_autofree char *owner = g_dbus_proxy_get_name_owner(proxy);
	if (!owner || g_strcmp0(owner, sender_name) != 0)
		return;

	/* No interface description checks the payload: a payload of another
	 * type is ignored rather than unpacked. */
	lc_parameter_set set{};
	if (lc_parameter_set_unpack(parameters, &set) != lc_set_unpacked::whole)
		return;
	g_autofree double *values = set.values;

	lc_mutex_locker lock(&callbacks_mutex);
	for (lc_callback_node *node = callbacks; node; node = node->next)
		node->callback(node->user_data, set.status, set.count, values, set.param_a,
			       set.param_b);
}

/* The last step of a creation: a proxy on a live connection. */
void start_proxy(GDBusConnection *connection, gpointer data)
{
	g_dbus_proxy_new(connection, lc_proxy_flags, nullptr, lc_service_name, lc_service_path,
			 lc_service_interface, nullptr, lc_proxy_ready, data);
}

/* Whether a connection step goes on to the proxy. When it does not, the
 * creation ends here: abandoned, or failed and retried. */
bool connection_step_continues(GDBusConnection *connection, const GError *error, gpointer data)
{
	if (!creation_is_current(data)) {
		creations_finished++;
		return false;
	}
	if (!connection) {
		creations_finished++;
		creation_failed(error);
		return false;
	}
	return true;
}

void own_connection_ready(GObject *, GAsyncResult *result, gpointer data)
{
	lc_mutex_locker lock(&proxy_mutex);
	g_autoptr(GError) error = nullptr;
	g_autoptr(GDBusConnection) connection =
		g_dbus_connection_new_for_address_finish(result, &error);
	if (!connection_step_continues(connection, error, data))
		return;
	g_dbus_connection_set_exit_on_close(connection, FALSE);
	on_own_connection = true;
	start_proxy(connection, data);
}

/*
 * The process's shared system-bus connection, when it is alive. GDBus
 * keeps handing out the shared connection after it closed for as long as
 * anything references it (a client handle's proxy, for instance); a proxy
 * on it would never hear from the bus again, so the proxy then gets a
 * connection of its own to the system bus address.
 */
void shared_connection_ready(GObject *, GAsyncResult *result, gpointer data)
{
	lc_mutex_locker lock(&proxy_mutex);
	g_autoptr(GError) error = nullptr;
	g_autoptr(GDBusConnection) connection = g_bus_get_finish(result, &error);
	if (!connection_step_continues(connection, error, data))
		return;
	if (!g_dbus_connection_is_closed(connection)) {
		/* Off at once: a bus that goes away before the proxy is ready
		 * must not end the process either. */
		g_dbus_connection_set_exit_on_close(connection, FALSE);
		start_proxy(connection, data);
		return;
	}

	g_autofree char *address =
		g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
	if (!address) {
		creations_finished++;
		creation_failed(error);
		return;
	}
	g_dbus_connection_new_for_address(
		address,
		static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
						  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
		nullptr, nullptr, own_connection_ready, data);
}

/*
 * Always called with callbacks_mutex held. Every step of the creation
 * completes, and the proxy later emits its signals, on the thread-default
 * main context of the calling thread.
 */
void lc_proxy_create()
{
	lc_mutex_locker lock(&proxy_mutex);
	if (proxy_state != lc_proxy_state_none)
		return;
	creation_serial++;
	creations_started++;
	/* The system bus as g_dbus_proxy_new_for_bus would take it, but with
	 * a look at the shared connection before the proxy is put on it. */
	g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, shared_connection_ready,
		  serial_data(creation_serial));
	proxy_state = lc_proxy_state_creating;
}

void lc_proxy_ready(GObject *, GAsyncResult *result, gpointer data)
{
	lc_mutex_locker lock(&proxy_mutex);
	GError *err = nullptr;
	GDBusProxy *proxy = g_dbus_proxy_new_finish(result, &err);
	if (!proxy)
		lc_client_assert(err);
	g_autoptr(GError) error = err;
	creations_finished++;

	/* A completion that was abandoned (the last callback freed, or a
	 * newer creation started) releases what it made: at most one proxy
	 * with its handlers is ever installed. */
	if (!creation_is_current(data)) {
		g_clear_object(&proxy);
		return;
	}
	if (!proxy) {
		creation_failed(error);
		return;
	}

	signal_proxy = proxy;
	signal_connection = G_DBUS_CONNECTION(g_object_ref(g_dbus_proxy_get_connection(proxy)));
	/* With exit-on-close on, GDBus would end the whole process when the
	 * bus goes away. */
	g_object_set(signal_connection, "exit-on-close", FALSE, nullptr);

	closed_handler_id =
		g_signal_connect_data(signal_connection, "closed", G_CALLBACK(lc_connection_closed),
				      nullptr, nullptr, static_cast<GConnectFlags>(0));
	if (closed_handler_id == 0) {
		lc_proxy_clear();
		return;
	}
	signal_handler_id =
		g_signal_connect_data(signal_proxy, "g-signal", G_CALLBACK(lc_proxy_signal),
				      nullptr, nullptr, static_cast<GConnectFlags>(0));
	if (signal_handler_id == 0) {
		lc_proxy_clear();
		return;
	}

	/* Closed before the handler was connected: its "closed" may be gone
	 * already, so the recovery starts from here. */
	if (g_dbus_connection_is_closed(signal_connection)) {
		reconnecting = true;
		creation_failed(nullptr);
		return;
	}

	proxy_state = lc_proxy_state_ready;
	retry_attempts = 0;
	reconnecting = false;
	retry_failure_logged = false;
}

/* Runs on the global default main context, once for a lost connection and
 * once for each retry. */
gboolean lc_proxy_reconnect(gpointer)
{
	lc_mutex_locker callbacks_lock(&callbacks_mutex);
	{
		lc_mutex_locker lock(&proxy_mutex);
		/* This timer, if it was the retry, ends with this run. */
		if (retry_source_id && retry_source_id == g_source_get_id(g_main_current_source()))
			retry_source_id = 0;
		/* The "closed" handler goes with the rest: it has run, and a
		 * closed connection does not close again. */
		lc_proxy_clear();
		if (nbr_callbacks)
			reconnecting = true;
		else
			stop_reconnecting();
	}
	if (nbr_callbacks)
		lc_proxy_create();
	return G_SOURCE_REMOVE;
}

} /* namespace */

LC_EXPORT lc_callback_node *
lens_correction_client_register_updated_callback(lens_correction_client_updated_callback callback,
						 void *user_data)
{
	/* A null callback would be called with the first signal. */
	if (!callback) {
		lc_log_client_null(__func__);
		return nullptr;
	}
	auto *node = static_cast<lc_callback_node *>(g_malloc0(sizeof(lc_callback_node)));
	node->callback = callback;
	node->user_data = user_data;

	lc_mutex_locker lock(&callbacks_mutex);
	if (nbr_callbacks == 0)
		lc_proxy_create();
	nbr_callbacks++;
	node->next = callbacks;
	callbacks = node;
	return node;
}

LC_EXPORT void lens_correction_client_free_updated_callback(lc_callback_node *handle)
{
	{
		lc_mutex_locker lock(&callbacks_mutex);
		lc_callback_node **link = &callbacks;
		while (*link && *link != handle)
			link = &(*link)->next;
		if (!*link)
			return;
		*link = handle->next;
		nbr_callbacks--;
		if (nbr_callbacks == 0) {
			lc_mutex_locker proxy_lock(&proxy_mutex);
			lc_proxy_clear();
			stop_reconnecting();
		}
	}
	g_free(handle);
}

lc_updates_snapshot lc_updates_inspect(void)
{
	lc_mutex_locker callbacks_lock(&callbacks_mutex);
	lc_mutex_locker lock(&proxy_mutex);
	lc_updates_snapshot s{};
	s.proxy_state = proxy_state;
	s.has_proxy = signal_proxy != nullptr;
	s.nbr_callbacks = nbr_callbacks;
	s.creations_started = creations_started;
	s.creations_finished = creations_finished;
	s.reconnecting = reconnecting;
	s.reconnect_attempts = retry_attempts;
	s.own_connection = signal_proxy && on_own_connection;
	s.proxy = signal_proxy;
	return s;
}
