/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* The client handle and its one blocking call. */
#include "client/client.h"

#include "core/export.h"
#include "core/log.h"

namespace {

/* One call in private-context mode, in gdbus_call's frame. */
struct lc_call_data {
	lc_client *client;
	int done;
	GVariant *reply;
	GError *error;
};

/*
 * Runs what is already due on a private context before it is released:
 * GDBus hands the clean-up of a released proxy's subscriptions to the
 * context the proxy was made on, and a context released with them still
 * queued would never run them.
 */
void drain_context(GMainContext *context)
{
	g_main_context_push_thread_default(context);
	for (int i = 0; i < 1000 && g_main_context_iteration(context, FALSE); i++) {
	}
	g_main_context_pop_thread_default(context);
}

void release_private_context(lc_client *client)
{
	g_main_loop_quit(client->main_loop);
	drain_context(client->main_context);
	g_main_loop_unref(client->main_loop);
	g_main_context_unref(client->main_context);
	client->main_loop = nullptr;
	client->main_context = nullptr;
}

/* Completion of a private-context call; data is its lc_call_data. */
void lc_call_ready(GObject *, GAsyncResult *result, gpointer data)
{
	auto *call = static_cast<lc_call_data *>(data);
	GVariant *reply = g_dbus_proxy_call_finish(call->client->proxy, result, &call->error);
	call->done = 1;
	call->reply = reply;
}

} /* namespace */

LC_EXPORT lc_client *lens_correction_client_set_init(int use_sync_call)
{
	auto *client = static_cast<lc_client *>(g_malloc(sizeof(lc_client)));
	client->main_loop = nullptr;
	client->main_context = nullptr;
	client->proxy = nullptr;

	if (!use_sync_call) {
		client->main_context = g_main_context_new();
		client->main_loop = g_main_loop_new(client->main_context, TRUE);
		/* The proxy subscribes to the bus on the thread-default context
		 * of its creation: make that the handle's own. */
		g_main_context_push_thread_default(client->main_context);
	}

	GError *err = nullptr;
	client->proxy = g_dbus_proxy_new_for_bus_sync(G_BUS_TYPE_SYSTEM, lc_proxy_flags, nullptr,
						      lc_service_name, lc_service_path,
						      lc_service_interface, nullptr, &err);
	if (client->proxy) {
		lc_client_assert(!err);
	} else {
		lc_client_assert(err);
	}
	g_clear_error(&err);

	/* The context is popped again on success too: left pushed, it would
	 * take every later asynchronous operation of this thread (an update
	 * proxy among them) onto a context that runs only during calls, and
	 * stay on the thread's stack after the handle is freed. gdbus_call
	 * pushes it around each call, which is all the handle needs; it also
	 * lets other threads use the handle, one call at a time. */
	if (client->main_context)
		g_main_context_pop_thread_default(client->main_context);

	if (!client->proxy) {
		if (client->main_loop)
			release_private_context(client);
		g_free(client);
		return nullptr;
	}
	return client;
}

LC_EXPORT void lens_correction_client_set_free(lc_client *client)
{
	if (!client) {
		lc_log_client_null(__func__);
		return;
	}
	/* The proxy goes first, so that what it leaves on the private
	 * context is run before the context is released. */
	g_clear_object(&client->proxy);
	if (client->main_loop)
		release_private_context(client);
	g_free(client);
}

GVariant *gdbus_call(lc_client *client, const char *method, GVariant *args, GError **error)
{
	lc_client_assert(!*error);

	if (client->main_loop) {
		lc_call_data call = {client, 0, nullptr, nullptr};
		/* Started with the handle's context as the thread default, the
		 * call completes on it; only this loop iterates it. */
		g_main_context_push_thread_default(client->main_context);
		g_dbus_proxy_call(client->proxy, method, args, G_DBUS_CALL_FLAGS_NONE,
				  lc_call_timeout_ms, nullptr, lc_call_ready, &call);
		while (!call.done)
			g_main_context_iteration(client->main_context, TRUE);
		g_main_context_pop_thread_default(client->main_context);
		*error = call.error;
		return call.reply;
	}

	return g_dbus_proxy_call_sync(client->proxy, method, args, G_DBUS_CALL_FLAGS_NONE,
				      lc_call_timeout_ms, nullptr, error);
}
