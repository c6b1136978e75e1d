/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "common/service_call.h"

#include <string.h>
#include <unistd.h>

#include "lens_correction_programs.h"

namespace lct {

namespace {

constexpr char bus_daemon[] = "org.freedesktop.DBus";
constexpr char access_denied[] = "org.freedesktop.DBus.Error.AccessDenied";

/* Who may change the correction, by the service's bus policy and its own
 * check of each caller (service/caller.h). */
constexpr char change_group[] = "lens-correction";

service_request request(const char *method, GVariant *args)
{
	service_request r;
	r.method = method;
	if (args)
		r.args.reset(g_variant_ref_sink(args));
	return r;
}

/*
 * The method call itself. Sent as a message, not with
 * g_dbus_connection_call(), so that the answer's sender tells a refusal of
 * the bus daemon from one of the service; the message is the one GDBus's
 * proxy call of the client makes (auto-start allowed, as on the camera the
 * bus starts the service).
 */
GDBusMessage *call_message(const service_request &r)
{
	GDBusMessage *m = g_dbus_message_new_method_call(lc_service_name, lc_service_path,
							 lc_service_interface, r.method);
	if (r.args)
		g_dbus_message_set_body(m, r.args.get());
	return m;
}

service_answer failed(GError *error)
{
	service_answer a;
	a.outcome = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
			    ? service_outcome::cancelled
			    : service_outcome::no_answer;
	a.message = error->message;
	return a;
}

/* The answer of a reply message (either kind). */
service_answer answer_of(GDBusMessage *reply)
{
	service_answer a;
	GVariant *body = g_dbus_message_get_body(reply);
	if (g_dbus_message_get_message_type(reply) != G_DBUS_MESSAGE_TYPE_ERROR) {
		a.outcome = service_outcome::replied;
		a.reply.reset(body ? g_variant_ref(body) : g_variant_ref_sink(g_variant_new("()")));
		return a;
	}
	a.outcome = service_outcome::refused;
	const char *name = g_dbus_message_get_error_name(reply);
	a.error_name = name ? name : "";
	/* An error's message is its first argument, when that is a string
	 * (GDBus reads it so too; without GLib's "GDBus.Error:NAME: "). */
	if (body && g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) &&
	    g_variant_n_children(body) > 0) {
		g_autoptr(GVariant) first = g_variant_get_child_value(body, 0);
		if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING))
			a.message = g_variant_get_string(first, nullptr);
	}
	a.by_bus = g_strcmp0(g_dbus_message_get_sender(reply), bus_daemon) == 0;
	return a;
}

/* An asynchronous call between its steps. */
struct pending_call {
	GDBusMessage *message;
	GCancellable *cancellable; /* null for none */
	GMainContext *context;	   /* the caller's thread-default */
	service_answer_handler done;

	~pending_call()
	{
		g_object_unref(message);
		if (cancellable)
			g_object_unref(cancellable);
		g_main_context_unref(context);
	}
};

void finish(pending_call *p, service_answer answer)
{
	service_answer_handler done = std::move(p->done);
	delete p;
	done(std::move(answer));
}

void reply_ready(GObject *source, GAsyncResult *result, gpointer data)
{
	auto *p = static_cast<pending_call *>(data);
	g_autoptr(GError) error = nullptr;
	g_autoptr(GDBusMessage) reply = g_dbus_connection_send_message_with_reply_finish(
		G_DBUS_CONNECTION(source), result, &error);
	finish(p, reply ? answer_of(reply) : failed(error));
}

void send(GDBusConnection *bus, pending_call *p)
{
	/* Its completion comes on the context the caller called from; the
	 * step after g_bus_get() runs there too, but that context need not
	 * be this thread's default while it is iterated. */
	g_main_context_push_thread_default(p->context);
	g_dbus_connection_send_message_with_reply(bus, p->message, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
						  service_call_timeout_ms, nullptr, p->cancellable,
						  reply_ready, p);
	g_main_context_pop_thread_default(p->context);
}

void bus_ready(GObject *, GAsyncResult *result, gpointer data)
{
	auto *p = static_cast<pending_call *>(data);
	g_autoptr(GError) error = nullptr;
	g_autoptr(GDBusConnection) bus = g_bus_get_finish(result, &error);
	if (!bus) {
		finish(p, failed(error));
		return;
	}
	send(bus, p);
}

} /* namespace */

service_request set_parameters_request(std::span<const double> coefficients, int32_t enabled,
				       int32_t automatic)
{
	GVariant *array = g_variant_new_fixed_array(G_VARIANT_TYPE_DOUBLE, coefficients.data(),
						    coefficients.size(), sizeof(double));
	return request("SetParameters",
		       g_variant_new("(u@adii)", static_cast<guint32>(coefficients.size()), array,
				     enabled, automatic));
}

service_request set_coefficients_request(std::span<const uint32_t> numbers,
					 std::span<const double> values)
{
	GVariantBuilder builder;
	g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ud}"));
	for (size_t i = 0; i < numbers.size() && i < values.size(); i++)
		g_variant_builder_add(&builder, "{ud}", numbers[i], values[i]);
	GVariant *entries = g_variant_builder_end(&builder);
	return request("SetCoefficients", g_variant_new_tuple(&entries, 1));
}

/* The flags go as 0 or 1, as the client's functions send them. */
service_request set_enabled_request(bool enabled)
{
	return request("SetEnabled", g_variant_new("(i)", enabled ? 1 : 0));
}

service_request set_automatic_request(bool automatic)
{
	return request("SetAutomatic", g_variant_new("(i)", automatic ? 1 : 0));
}

service_request set_mode_request(int32_t mode)
{
	return request("SetMode", g_variant_new("(i)", mode));
}

service_request set_alignment_request(double alignment)
{
	return request("SetAlignment", g_variant_new("(d)", alignment));
}

service_request reset_to_defaults_request()
{
	return request("ResetToDefaults", nullptr);
}

service_answer service_call(GDBusConnection *bus, const service_request &r)
{
	g_autoptr(GError) error = nullptr;
	g_autoptr(GDBusConnection) system = nullptr;
	if (!bus) {
		system = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
		if (!system)
			return failed(error);
		bus = system;
	}
	g_autoptr(GDBusMessage) message = call_message(r);
	g_autoptr(GDBusMessage) reply = g_dbus_connection_send_message_with_reply_sync(
		bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, service_call_timeout_ms, nullptr,
		nullptr, &error);
	return reply ? answer_of(reply) : failed(error);
}

void service_call_async(GDBusConnection *bus, const service_request &r, GCancellable *cancellable,
			service_answer_handler done)
{
	auto *p = new pending_call{call_message(r),
				   cancellable ? G_CANCELLABLE(g_object_ref(cancellable)) : nullptr,
				   g_main_context_ref_thread_default(), std::move(done)};
	if (bus)
		send(bus, p);
	else
		g_bus_get(G_BUS_TYPE_SYSTEM, p->cancellable, bus_ready, p);
}

std::string service_reason(const service_answer &a)
{
	switch (a.outcome) {
	case service_outcome::replied:
		return "";
	case service_outcome::no_answer:
	case service_outcome::cancelled:
		return a.message;
	case service_outcome::refused:
		break;
	}
	/* The bus's own message names its rule, not the reason; the
	 * service's check would have said this. */
	if (a.by_bus && a.error_name == access_denied)
		return "uid " + std::to_string(getuid()) + " is neither root nor in the group " +
		       change_group + " (the bus's policy refuses the call)";
	return a.message.empty() ? a.error_name : a.message;
}

bool service_not_running(const service_answer &a)
{
	return a.outcome == service_outcome::refused && a.by_bus &&
	       (a.error_name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
		a.error_name == "org.freedesktop.DBus.Error.NameHasNoOwner");
}

} /* namespace lct */
