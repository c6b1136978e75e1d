/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "bus_relay.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "message_limits.h"
#include "service_log.h"
#include "wire_header.h"

namespace lcd {

namespace {

/* Bytes read from one socket, kept across the change from the
 * authentication's lines to messages. */
struct byte_source {
	int fd = -1;
	std::vector<unsigned char> buffer = std::vector<unsigned char>(64 * 1024);
	size_t begin = 0;
	size_t end = 0;
};

/* Reads more into the emptied buffer; false at the end of the stream or
 * on an error. */
bool fill(byte_source &in)
{
	in.begin = in.end = 0;
	ssize_t n;
	do
		n = recv(in.fd, in.buffer.data(), in.buffer.size(), 0);
	while (n < 0 && errno == EINTR);
	if (n <= 0)
		return false;
	in.end = static_cast<size_t>(n);
	return true;
}

bool send_all(int fd, const void *data, size_t size)
{
	const auto *p = static_cast<const unsigned char *>(data);
	while (size > 0) {
		/* No SIGPIPE for a peer gone: the failure ends the relay. */
		const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		p += n;
		size -= static_cast<size_t>(n);
	}
	return true;
}

bool send_text(int fd, const std::string &text)
{
	return send_all(fd, text.data(), text.size());
}

bool read_exact(byte_source &in, unsigned char *out, size_t size)
{
	while (size > 0) {
		if (in.begin == in.end && !fill(in))
			return false;
		const size_t n = std::min(size, in.end - in.begin);
		memcpy(out, in.buffer.data() + in.begin, n);
		in.begin += n;
		out += n;
		size -= n;
	}
	return true;
}

/* `size` bytes on to `to`, or (to < 0) dropped, never more than a buffer
 * of them held. */
bool pass_on(byte_source &in, uint64_t size, int to)
{
	while (size > 0) {
		if (in.begin == in.end && !fill(in))
			return false;
		const size_t n = static_cast<size_t>(std::min<uint64_t>(size, in.end - in.begin));
		if (to >= 0 && !send_all(to, in.buffer.data() + in.begin, n))
			return false;
		in.begin += n;
		size -= n;
	}
	return true;
}

/* The authentication's lines are a few dozen bytes. */
constexpr size_t longest_line = 16 * 1024;

/* One line of the authentication, without its "\r\n". */
bool read_line(byte_source &in, std::string &line)
{
	line.clear();
	for (;;) {
		if (in.begin == in.end && !fill(in))
			return false;
		const unsigned char c = in.buffer[in.begin++];
		if (c == '\n' && !line.empty() && line.back() == '\r') {
			line.pop_back();
			return true;
		}
		if (line.size() >= longest_line)
			return false;
		line.push_back(static_cast<char>(c));
	}
}

/* A header, fields included, of more than this is not one of a message
 * to the service: dropped unread, unanswered, since who sent it is in
 * the fields. */
constexpr uint64_t longest_header = 64 * 1024;

/* The relay's own messages, the refusals, have serials from here up;
 * GDBus counts its own from 1. */
constexpr uint32_t first_refusal_serial = 0x80000000u;

} /* namespace */

struct bus_relay {
	byte_source bus;     /* the bus daemon's socket */
	byte_source service; /* the relay's end of the pair; GDBus has the other */
	/* Whole messages to the bus, from either thread. */
	std::mutex to_bus;
	uint32_t refusal_serial = first_refusal_serial;
	std::thread inbound; /* the authentication, then bus to GDBus */
	std::mutex starting;
	std::thread outbound; /* GDBus to bus, once authenticated */
	bool stopping = false;
};

namespace {

void shut(bus_relay &r)
{
	shutdown(r.bus.fd, SHUT_RDWR);
	shutdown(r.service.fd, SHUT_RDWR);
}

/*
 * GDBus authenticates with the bus daemon through the relay: the daemon
 * learns the process's credentials from the socket, which is the
 * relay's, in this same process. The lines go through in turn, one
 * answer to each command, except that the relay declines file-descriptor
 * passing itself: the service takes none, and the relay passes no
 * descriptors on. The bytes after BEGIN are messages.
 */
bool authenticate(bus_relay &r)
{
	unsigned char nul = 1;
	if (!read_exact(r.service, &nul, 1) || nul != 0 || !send_all(r.bus.fd, &nul, 1))
		return false;
	std::string line;
	std::string answer;
	for (;;) {
		if (!read_line(r.service, line))
			return false;
		if (line == "BEGIN")
			return send_text(r.bus.fd, line + "\r\n");
		if (line.rfind("NEGOTIATE_UNIX_FD", 0) == 0) {
			if (!send_text(r.service.fd, "ERROR\r\n"))
				return false;
			continue;
		}
		if (!send_text(r.bus.fd, line + "\r\n") || !read_line(r.bus, answer) ||
		    !send_text(r.service.fd, answer + "\r\n"))
			return false;
	}
}

/* Answers a call whose body was skipped. */
bool refuse(bus_relay &r, const wire_fixed &call, const wire_fields &fields, uint64_t limit)
{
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

	std::lock_guard<std::mutex> lock(r.to_bus);
	g_dbus_message_set_serial(m, r.refusal_serial++);
	if (r.refusal_serial == 0)
		r.refusal_serial = first_refusal_serial;
	g_autoptr(GError) error = nullptr;
	gsize size = 0;
	g_autofree guchar *blob =
		g_dbus_message_to_blob(m, &size, G_DBUS_CAPABILITY_FLAGS_NONE, &error);
	if (!blob) {
		service_log(LOG_ERR, "cannot write the refusal: %s", error->message);
		return true; /* the caller waits in vain; the relay goes on */
	}
	return send_all(r.bus.fd, blob, size);
}

/* One message from the bus to GDBus, or skipped. False when the relay
 * must end: the bus or GDBus is gone, or the bytes are not messages. */
bool pass_inbound(bus_relay &r)
{
	std::vector<unsigned char> header(wire_fixed_size);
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
	 * method: the smallest bound of all. */
	wire_fields fields;
	const bool understood = parse_wire_fields(header.data(), header.size(), fixed, fields);
	const char *interface = nullptr;
	const char *member = nullptr;
	if (understood && !fields.interface.empty())
		interface = fields.interface.c_str();
	if (understood && !fields.member.empty())
		member = fields.member.c_str();
	const size_t limit = largest_body(interface, member);
	if (fixed.body_length <= limit) {
		return send_all(r.service.fd, header.data(), header.size()) &&
		       pass_on(r.bus, fixed.body_length, r.service.fd);
	}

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
		return refuse(r, fixed, fields, limit);
	return true;
}

/* One message from GDBus to the bus, whole, so that a refusal never
 * lands inside it. */
bool pass_outbound(bus_relay &r)
{
	unsigned char head[wire_fixed_size];
	wire_fixed fixed;
	if (!read_exact(r.service, head, sizeof head) || !parse_wire_fixed(head, fixed))
		return false;
	std::lock_guard<std::mutex> lock(r.to_bus);
	return send_all(r.bus.fd, head, sizeof head) &&
	       pass_on(r.service, fixed.message_size() - wire_fixed_size, r.bus.fd);
}

void run_outbound(bus_relay *r)
{
	while (pass_outbound(*r)) {
	}
	/* GDBus closed its end, or the bus is gone: the other way ends too. */
	shut(*r);
}

void run_inbound(bus_relay *r)
{
	bool started = false;
	if (authenticate(*r)) {
		std::lock_guard<std::mutex> lock(r->starting);
		if (!r->stopping) {
			r->outbound = std::thread(run_outbound, r);
			started = true;
		}
	}
	while (started && pass_inbound(*r)) {
	}
	shut(*r);
}

/* A blocking descriptor of the bus daemon's socket, of GLib's address
 * for the system bus. */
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
	if (fd < 0) {
		g_set_error(error, G_IO_ERROR, g_io_error_from_errno(errno),
			    "cannot keep the bus socket: %s", g_strerror(errno));
		return -1;
	}
	/* GLib made it non-blocking; the relay's threads wait on it. */
	const int flags = fcntl(fd, F_GETFL);
	if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
		g_set_error(error, G_IO_ERROR, g_io_error_from_errno(errno),
			    "cannot set up the bus socket: %s", g_strerror(errno));
		close(fd);
		return -1;
	}
	return fd;
}

/* The stop that every path of close_bus_relay and open_bus_relay ends in. */
void stop(bus_relay *r)
{
	{
		std::lock_guard<std::mutex> lock(r->starting);
		r->stopping = true;
	}
	shut(*r);
	if (r->inbound.joinable())
		r->inbound.join();
	if (r->outbound.joinable())
		r->outbound.join();
	close(r->bus.fd);
	close(r->service.fd);
	delete r;
}

} /* namespace */

bus_relay *open_bus_relay(GDBusConnection **connection, GError **error)
{
	*connection = nullptr;
	const int bus_fd = connect_to_bus(error);
	if (bus_fd < 0)
		return nullptr;
	int pair[2];
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) < 0) {
		g_set_error(error, G_IO_ERROR, g_io_error_from_errno(errno),
			    "cannot make the relay's sockets: %s", g_strerror(errno));
		close(bus_fd);
		return nullptr;
	}
	g_autoptr(GSocket) socket = g_socket_new_from_fd(pair[0], error);
	if (!socket) {
		close(bus_fd);
		close(pair[0]);
		close(pair[1]);
		return nullptr;
	}

	auto *r = new bus_relay;
	r->bus.fd = bus_fd;
	r->service.fd = pair[1];
	r->inbound = std::thread(run_inbound, r);

	/* A socket pair of the local family makes a GUnixConnection, which
	 * GDBus needs to authenticate by credentials. */
	g_autoptr(GSocketConnection) stream = g_socket_connection_factory_create_connection(socket);
	*connection = g_dbus_connection_new_sync(
		G_IO_STREAM(stream), nullptr,
		static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
						  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
		nullptr, nullptr, error);
	if (!*connection) {
		stop(r);
		return nullptr;
	}
	return r;
}

void close_bus_relay(bus_relay *relay, GDBusConnection *connection)
{
	if (!relay)
		return;
	/* GDBus flushes and closes its end; the relay passes what it sent on
	 * before it sees the end. */
	if (connection && !g_dbus_connection_is_closed(connection))
		g_dbus_connection_close_sync(connection, nullptr, nullptr);
	{
		std::lock_guard<std::mutex> lock(relay->starting);
		relay->stopping = true;
	}
	if (relay->outbound.joinable())
		relay->outbound.join();
	stop(relay);
}

} /* namespace lcd */
