/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "message_limits.h"

#include <malloc.h>
#include <string.h>

#include "client/service_names.h"
#include "config/limits.h"
#include "service_log.h"

namespace lcd {

namespace {

/* Every other message: introspection, properties, the bus daemon's and
 * the camera's services' replies carry a few names and numbers. */
constexpr size_t other_body = 64 * 1024;

/* A body at least this large is handed back to the system at once. */
constexpr size_t trim_from = 1024 * 1024;

constexpr size_t n = lc_max_coefficients;

struct method_body {
	const char *member;
	size_t bytes; /* in the D-Bus wire format */
};

/* Room for the framing of the body as GVariant holds it, which differs a
 * little from the wire format's, and for small wrong arguments, which
 * GDBus refuses as InvalidArgs. */
constexpr size_t framing = 64;
/* u, the array's length, n doubles, i, i */
constexpr size_t set_parameters_body = 4 + 4 + 8 * n + 4 + 4 + framing;
/* the array's length, padding to 8, n entries of u, padding, d */
constexpr size_t set_coefficients_body = 4 + 4 + 16 * n + framing;

constexpr method_body method_bodies[] = {
	{"SetParameters", set_parameters_body},
	{"SetCoefficients", set_coefficients_body},
	{"SetEnabled", 4 + framing},
	{"SetAutomatic", 4 + framing},
	{"SetMode", 4 + framing},
	{"SetAlignment", 8 + framing},
	/* No arguments: a few bytes of wrong ones still get GDBus's own
	 * InvalidArgs, as they always have. */
	{"GetParameters", framing},
	{"GetLensCorrection", framing},
	{"GetAlignment", framing},
	{"GetAlignmentSupport", framing},
	{"ResetToDefaults", framing},
};

/*
 * A refused large body is released, and its memory handed back with
 * malloc_trim, in a thread of its own: neither GDBus's reader nor the main
 * loop spends the time. GDBus's reader holds the message until after the
 * filter returns, and the message holds the body: the release is queued
 * when the message is finalised (its data goes after its body), so that
 * the pool's reference is the last however late the reader lets go.
 */
void release_body(gpointer body, gpointer)
{
	g_variant_unref(static_cast<GVariant *>(body));
	malloc_trim(0);
}

GThreadPool *releaser()
{
	static GThreadPool *pool = g_thread_pool_new(release_body, nullptr, 1, TRUE, nullptr);
	return pool;
}

void queue_release(gpointer body)
{
	g_thread_pool_push(releaser(), body, nullptr);
}

GDBusMessage *filter(GDBusConnection *connection, GDBusMessage *message, gboolean incoming,
		     gpointer)
{
	if (!incoming)
		return message;
	GVariant *body = g_dbus_message_get_body(message);
	if (!body)
		return message;
	const size_t size = g_variant_get_size(body);
	const size_t limit = largest_body(g_dbus_message_get_interface(message),
					  g_dbus_message_get_member(message));
	if (size <= limit)
		return message;

	const bool is_call =
		g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL;
	service_log(LOG_WARNING, "%s %s from %s refused: a body of %zu bytes, at most %zu",
		    is_call ? "call of" : "message",
		    g_dbus_message_get_member(message) ? g_dbus_message_get_member(message)
						       : "(none)",
		    g_dbus_message_get_sender(message) ? g_dbus_message_get_sender(message)
						       : "(unknown)",
		    size, limit);
	if (is_call &&
	    !(g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED)) {
		g_autoptr(GDBusMessage) reply = g_dbus_message_new_method_error(
			message, "org.freedesktop.DBus.Error.LimitsExceeded",
			"a body of %zu bytes: the arguments of this call are at most %zu bytes",
			size, limit);
		g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
					       nullptr, nullptr);
	}
	/* Consumed here: nothing else of GDBus or the service sees it. */
	if (size >= trim_from)
		g_object_set_data_full(G_OBJECT(message), "lc-release-body", g_variant_ref(body),
				       queue_release);
	g_object_unref(message);
	return nullptr;
}

} /* namespace */

size_t largest_body(const char *interface, const char *member)
{
	if (g_strcmp0(interface, lc_service_interface) != 0 || !member)
		return other_body;
	for (const method_body &m : method_bodies) {
		if (strcmp(m.member, member) == 0)
			return m.bytes;
	}
	/* An unknown method is refused later, with a small body as any. */
	return other_body;
}

guint limit_incoming_messages(GDBusConnection *connection)
{
	return g_dbus_connection_add_filter(connection, filter, nullptr, nullptr);
}

} /* namespace lcd */
