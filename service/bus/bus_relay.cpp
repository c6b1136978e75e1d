/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "bus_relay.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <gio/gunixinputstream.h>
#include <gio/gunixoutputstream.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "authentication.h"
#include "methods.h"
#include "service_log.h"
#include "socket_io.h"
#include "wire_header.h"

namespace lcd {

namespace {

/* A message's header, then its `rest` bytes from `in`: in one call when
 * the rest has arrived already, as a small message's has, so that GDBus
 * wakes once for it. */
bool pass_message(const std::vector<unsigned char> &header, byte_source &in, uint64_t rest, int to)
{
	const size_t ready = static_cast<size_t>(std::min<uint64_t>(rest, in.end - in.begin));
	struct iovec parts[2] = {
		{const_cast<unsigned char *>(header.data()), header.size()},
		{in.buffer.data() + in.begin, ready},
	};
	if (!send_parts(to, parts, 2))
		return false;
	in.begin += ready;
	return pass_on(in, rest - ready, to);
}

/* A header, fields included, of more than this is not one of a message
 * to the service: dropped unanswered, since who sent it is in the
 * fields. */
constexpr uint64_t longest_header = 64 * 1024;

} /* namespace */

struct bus_relay {
	byte_source bus;     /* the bus daemon's socket, as the relay reads it */
	int service_fd = -1; /* the relay's end of the pair; GDBus reads the other */
	std::atomic<GDBusConnection *> connection{nullptr};
	std::vector<unsigned char> header; /* of the message being passed */
	std::thread thread;
};

namespace {

/* Answers a call whose body was skipped, through GDBus, which numbers
 * and writes it among its own messages. */
void refuse(bus_relay &r, const wire_fixed &call, const wire_fields &fields, uint64_t limit)
{
	GDBusConnection *connection = r.connection.load();
	if (!connection)
		return; /* not yet started: the caller waits in vain */
	g_autoptr(GDBusMessage) m = g_dbus_message_new();
	g_dbus_message_set_message_type(m, G_DBUS_MESSAGE_TYPE_ERROR);
	g_dbus_message_set_flags(m, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
	g_dbus_message_set_error_name(m, "org.freedesktop.DBus.Error.LimitsExceeded");
	g_dbus_message_set_reply_serial(m, call.serial);
	g_dbus_message_set_destination(m, fields.sender.c_str());
	g_autofree char *text = g_strdup_printf(
		"a body of %" G_GUINT32_FORMAT
		" bytes: the arguments of this call are at most %" G_GUINT64_FORMAT " bytes",
		call.body_length, limit);
	g_dbus_message_set_body(m, g_variant_new("(s)", text));
	g_autoptr(GError) error = nullptr;
	if (!g_dbus_connection_send_message(connection, m, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
					    &error))
		service_log(LOG_WARNING, "cannot send the refusal: %s", error->message);
}

/* One message from the bus to GDBus, or skipped. False when the relay
 * must end: the bus or GDBus is gone, or the bytes are not messages. */
bool pass_inbound(bus_relay &r)
{
	std::vector<unsigned char> &header = r.header;
	header.resize(wire_fixed_size);
	wire_fixed fixed;
	if (!read_exact(r.bus, header.data(), wire_fixed_size))
		return false;
	if (!parse_wire_fixed(header.data(), fixed)) {
		service_log(LOG_ERR, "the bus sent bytes that do not start a message");
		return false;
	}
	if (fixed.header_size() > longest_header) {
		service_log(LOG_WARNING, "message refused: a header of %" G_GUINT64_FORMAT " bytes",
			    fixed.header_size());
		return pass_on(r.bus, fixed.message_size() - wire_fixed_size, -1);
	}
	header.resize(static_cast<size_t>(fixed.header_size()));
	if (!read_exact(r.bus, header.data() + wire_fixed_size, header.size() - wire_fixed_size))
		return false;

	/* Fields the relay does not understand make it a message for no
	 * method of the service: the bound of any other message. */
	wire_fields fields;
	const bool understood = parse_wire_fields(header.data(), header.size(), fixed, fields);
	const char *interface = nullptr;
	const char *member = nullptr;
	if (understood && !fields.interface.empty())
		interface = fields.interface.c_str();
	if (understood && !fields.member.empty())
		member = fields.member.c_str();
	const size_t limit = largest_body(interface, member);
	if (fixed.body_length <= limit)
		return pass_message(header, r.bus, fixed.body_length, r.service_fd);

	const bool is_call = fixed.type == wire_method_call;
	service_log(LOG_WARNING,
		    "%s %s from %s refused: a body of %" G_GUINT32_FORMAT " bytes, at most %zu",
		    is_call ? "call of" : "message",
		    fields.member.empty() ? "(none)" : fields.member.c_str(),
		    fields.sender.empty() ? "(unknown)" : fields.sender.c_str(), fixed.body_length,
		    limit);
	if (!pass_on(r.bus, fixed.body_length, -1))
		return false;
	if (is_call && !(fixed.flags & wire_no_reply_expected) &&
	    g_dbus_is_unique_name(fields.sender.c_str()))
		refuse(r, fixed, fields, limit);
	return true;
}

void run(bus_relay *r)
{
	while (pass_inbound(*r)) {
	}
	/* The bus is gone or sent what is not a message: GDBus reads the end
	 * of its stream, and the service ends with it. */
	shutdown(r->service_fd, SHUT_RDWR);
	shutdown(r->bus.fd, SHUT_RDWR);
}

/* A descriptor of the bus daemon's socket, of GLib's address for the
 * system bus. */
int connect_to_bus(GError **error)
{
	g_autofree char *address =
		g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, error);
	if (!address)
		return -1;
	g_autoptr(GIOStream) stream =
		g_dbus_address_get_stream_sync(address, nullptr, nullptr, error);
	if (!stream)
		return -1;
	if (!G_IS_SOCKET_CONNECTION(stream)) {
		g_set_error(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
			    "the bus address %s is not a socket", address);
		return -1;
	}
	GSocket *socket = g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream));
	const int fd = fcntl(g_socket_get_fd(socket), F_DUPFD_CLOEXEC, 3);
	if (fd < 0)
		g_set_error(error, G_IO_ERROR, g_io_error_from_errno(errno),
			    "cannot keep the bus socket: %s", g_strerror(errno));
	return fd;
}

void free_relay(bus_relay *r)
{
	if (r->thread.joinable()) {
		shutdown(r->bus.fd, SHUT_RDWR);
		shutdown(r->service_fd, SHUT_RDWR);
		r->thread.join();
	}
	if (r->bus.fd >= 0)
		close(r->bus.fd);
	if (r->service_fd >= 0)
		close(r->service_fd);
	delete r;
}

} /* namespace */

bus_relay *open_bus_relay(GDBusConnection **connection, GError **error)
{
	*connection = nullptr;
	auto *r = new bus_relay;
	r->bus.fd = connect_to_bus(error);
	if (r->bus.fd < 0 || !authenticate(r->bus, error)) {
		free_relay(r);
		return nullptr;
	}
	/* GDBus reads one end of a socket pair, which the relay fills, and
	 * writes to the bus socket itself. */
	int pair[2];
	const int out_fd = fcntl(r->bus.fd, F_DUPFD_CLOEXEC, 3);
	if (out_fd < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) < 0) {
		g_set_error(error, G_IO_ERROR, g_io_error_from_errno(errno),
			    "cannot make the relay's sockets: %s", g_strerror(errno));
		if (out_fd >= 0)
			close(out_fd);
		free_relay(r);
		return nullptr;
	}
	r->service_fd = pair[1];
	g_unix_set_fd_nonblocking(pair[0], TRUE, nullptr);
	g_autoptr(GInputStream) in = g_unix_input_stream_new(pair[0], TRUE);
	g_autoptr(GOutputStream) out = g_unix_output_stream_new(out_fd, TRUE);
	g_autoptr(GIOStream) stream = g_simple_io_stream_new(in, out);
	r->thread = std::thread(run, r);

	*connection = g_dbus_connection_new_sync(stream, nullptr,
						 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION,
						 nullptr, nullptr, error);
	if (!*connection) {
		free_relay(r);
		return nullptr;
	}
	r->connection = *connection;
	return r;
}

void close_bus_relay(bus_relay *relay, GDBusConnection *connection)
{
	if (!relay)
		return;
	relay->connection = nullptr;
	/* GDBus flushes what it still has to send, straight to the bus. */
	if (connection && !g_dbus_connection_is_closed(connection))
		g_dbus_connection_close_sync(connection, nullptr, nullptr);
	free_relay(relay);
}

} /* namespace lcd */
