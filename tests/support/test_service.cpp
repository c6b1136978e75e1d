/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "test_service.h"

#include <stdexcept>

namespace lc_test {

// Plays a D-Bus service whose answers are chosen by the test. The constructor connects, installs
// the filter and then requests the name; from there on filter() runs in GDBus's worker thread,
// records a matching method call, asks the handler for a test_reply and sends the answer itself.
// The test's thread reads the calls and swaps the handler meanwhile, so calls_, handler_ and
// unanswered_ are used under mutex_.
test_reply test_reply::value(GVariant *body)
{
	test_reply r;
	// Sinking takes over a fresh floating variant, so a caller can pass g_variant_new() directly
	// without an unref; the last copy of the reply releases it.
	if (body)
		r.body.reset(g_variant_ref_sink(body), g_variant_unref);
	return r;
}

test_reply test_reply::empty()
{
	return test_reply{};
}

test_reply test_reply::error(const std::string &name, const std::string &message)
{
	test_reply r;
	r.what = kind::error;
	r.error_name = name;
	r.error_message = message;
	return r;
}

test_reply test_reply::none()
{
	test_reply r;
	r.what = kind::none;
	return r;
}

test_service::test_service(const std::string &bus_address, const std::string &name, handler h)
    : name_(name), handler_(std::move(h))
{
	g_autoptr(GError) error = nullptr;
	/* A connection of its own: its messages are handled in GDBus's worker
	 * thread by the filter below, whatever main contexts the test runs. */
	connection_ = g_dbus_connection_new_for_address_sync(
		bus_address.c_str(),
		static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
						  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
		nullptr, nullptr, &error);
	if (!connection_)
		throw std::runtime_error(std::string("test service cannot connect: ") +
					 error->message);
	g_dbus_connection_set_exit_on_close(connection_, FALSE);
	{
		/* The worker thread already runs: the filter reads this under
		 * the lock, which ThreadSanitizer sees (GLib's own locks it
		 * does not). */
		std::lock_guard<std::mutex> lock(mutex_);
		unique_name_ = g_dbus_connection_get_unique_name(connection_);
	}
	// Installed before the name is requested, so that a call sent as soon as the name appears
	// already meets the filter.
	g_dbus_connection_add_filter(connection_, filter, this, nullptr);

	g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
		connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
		"org.freedesktop.DBus", "RequestName",
		g_variant_new("(su)", name.c_str(), 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
		G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
	// Stays 0 when the call itself fails, so a bus error and a name owned by another connection
	// end in the same exception.
	guint32 result = 0;
	if (owned)
		g_variant_get(owned, "(u)", &result);
	if (result != 1 /* PRIMARY_OWNER */)
		throw std::runtime_error("test service cannot own " + name);
}

test_service::~test_service()
{
	// Must come before the lock: closing involves the worker thread, which may be in filter()
	// waiting for mutex_.
	close();
	std::lock_guard<std::mutex> lock(mutex_);
	for (GDBusMessage *m : unanswered_)
		g_object_unref(m);
}

void test_service::close()
{
	// Lets a test close the service early; the destructor's second call then does nothing.
	if (!connection_)
		return;
	g_dbus_connection_close_sync(connection_, nullptr, nullptr);
	g_clear_object(&connection_);
}

void test_service::set_handler(handler h)
{
	std::lock_guard<std::mutex> lock(mutex_);
	handler_ = std::move(h);
}

std::vector<test_call> test_service::calls() const
{
	std::lock_guard<std::mutex> lock(mutex_);
	// A copy made under the lock, so the caller can walk it while the worker appends.
	return calls_;
}

void test_service::clear_calls()
{
	std::lock_guard<std::mutex> lock(mutex_);
	calls_.clear();
}

void test_service::emit(const char *path, const char *interface, const char *signal,
			GVariant *params)
{
	g_dbus_connection_emit_signal(connection_, nullptr, path, interface, signal, params,
				      nullptr);
	g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

GDBusMessage *test_service::filter(GDBusConnection *connection, GDBusMessage *message,
				   gboolean incoming, gpointer data)
{
	auto *self = static_cast<test_service *>(data);
	// Replies must pass through, or the constructor's own RequestName call would never see its
	// answer.
	if (!incoming ||
	    g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
		return message;
	const char *destination = g_dbus_message_get_destination(message);
	{
		std::lock_guard<std::mutex> lock(self->mutex_);
		// Clients may address the service by either name; g_strcmp0() also accepts a message
		// without a destination.
		if (g_strcmp0(destination, self->name_.c_str()) != 0 &&
		    g_strcmp0(destination, self->unique_name_.c_str()) != 0)
			return message;
	}

	GVariant *args = g_dbus_message_get_body(message);
	test_call call;
	// The getters return null for an absent header field, and a std::string cannot be built from
	// null.
	call.sender = g_dbus_message_get_sender(message) ?: "";
	call.path = g_dbus_message_get_path(message) ?: "";
	call.interface = g_dbus_message_get_interface(message) ?: "";
	call.member = g_dbus_message_get_member(message) ?: "";
	call.signature = args ? g_variant_get_type_string(args) : "";
	if (args) {
		// TRUE adds type annotations, so a single uint32 4 is recorded as "(uint32 4,)".
		g_autofree char *printed = g_variant_print(args, TRUE);
		call.args = printed;
	} else {
		call.args = "()";
	}

	handler h;
	{
		// The handler is copied and runs without the lock, so it may itself use calls() or
		// set_handler(). Recording comes first: a caller that has its reply finds the call in
		// calls().
		std::lock_guard<std::mutex> lock(self->mutex_);
		self->calls_.push_back(call);
		h = self->handler_;
	}
	test_reply reply = h ? h(call, args) : test_reply::empty();

	switch (reply.what) {
	case test_reply::kind::value: {
		g_autoptr(GDBusMessage) out = g_dbus_message_new_method_reply(message);
		if (reply.body)
			g_dbus_message_set_body(out, reply.body.get());
		g_dbus_connection_send_message(connection, out, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
					       nullptr, nullptr);
		break;
	}
	case test_reply::kind::error: {
		g_autoptr(GDBusMessage) out = g_dbus_message_new_method_error_literal(
			message, reply.error_name.c_str(), reply.error_message.c_str());
		g_dbus_connection_send_message(connection, out, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
					       nullptr, nullptr);
		break;
	}
	case test_reply::kind::none: {
		std::lock_guard<std::mutex> lock(self->mutex_);
		// Takes a reference of its own, since the filter's is dropped below; the destructor
		// releases it.
		self->unanswered_.push_back(G_DBUS_MESSAGE(g_object_ref(message)));
		break;
	}
	}
	// The filter owns the message. Returning null ends its handling, so GDBus does not add an
	// error reply of its own.
	g_object_unref(message);
	return nullptr;
}

} /* namespace lc_test */
