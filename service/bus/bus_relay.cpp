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
#include <mutex>
#include <thread>
#include <vector>

#include "authentication.h"
#include "call_check.h"
#include "call_queue.h"
#include "methods.h"
#include "refusal_log.h"
#include "service_log.h"
#include "socket_io.h"
#include "wire_header.h"

namespace lcd {

namespace {

/* A header, fields included, of more than this is not one of a message
 * to the service: the relay reads only what its answer needs, the
 * sender among the fields, and skips the rest. */
constexpr uint64_t longest_header = 64 * 1024;
/* Names are at most 255 bytes; a longer one is not kept. */
constexpr size_t longest_name = 255;

constexpr char bus_daemon[] = "org.freedesktop.DBus";
constexpr char limits_exceeded[] = "org.freedesktop.DBus.Error.LimitsExceeded";

/* Marks the relay's own answers, which free no place in the call queue. */
GQuark own_answer_quark()
{
	static const GQuark q = g_quark_from_static_string("lcd-relay-answer");
	return q;
}

} /* namespace */

struct bus_relay {
	byte_source bus;       /* the bus daemon's socket, as the relay reads it */
	int service_fd = -1;   /* the relay's end of the pair; GDBus reads the other */
	std::mutex write_lock; /* whole messages to service_fd, from two threads */
	std::atomic<GDBusConnection *> connection{nullptr};
	guint filter_id = 0;
	call_queue *queue = nullptr;
	std::vector<unsigned char> header; /* of the message being read */
	std::thread thread;
};

namespace {

/* A message's header, then its `rest` bytes from `in`, to GDBus: in one
 * call when the rest has arrived already, as a small message's has, so
 * that GDBus wakes once for it. */
bool pass_message(bus_relay &r, byte_source &in, uint64_t rest)
{
	std::lock_guard<std::mutex> writing(r.write_lock);
	const size_t ready = static_cast<size_t>(std::min<uint64_t>(rest, in.end - in.begin));
	struct iovec parts[2] = {
		{r.header.data(), r.header.size()},
		{in.buffer.data() + in.begin, ready},
	};
	if (!send_parts(r.service_fd, parts, 2))
		return false;
	in.begin += ready;
	return pass_on(in, rest - ready, r.service_fd);
}

/* Answers a call the relay refuses, through GDBus, which numbers and
 * writes it among its own messages. */
void answer(bus_relay &r, const wire_fixed &call, const std::string &sender, const char *error_name,
	    const std::string &message)
{
	GDBusConnection *connection = r.connection.load();
	if (!connection)
		return; /* not yet started: the caller waits in vain */
	g_autoptr(GDBusMessage) m = g_dbus_message_new();
	g_object_set_qdata(G_OBJECT(m), own_answer_quark(), GINT_TO_POINTER(1));
	g_dbus_message_set_message_type(m, G_DBUS_MESSAGE_TYPE_ERROR);
	g_dbus_message_set_flags(m, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
	g_dbus_message_set_error_name(m, error_name);
	g_dbus_message_set_reply_serial(m, call.serial);
	g_dbus_message_set_destination(m, sender.c_str());
	g_dbus_message_set_body(m, g_variant_new("(s)", message.c_str()));
	g_autoptr(GError) error = nullptr;
	if (!g_dbus_connection_send_message(connection, m, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
					    &error))
		service_log(LOG_WARNING, "cannot send the refusal: %s", error->message);
}

/* A call, or another message, that the relay will not hand on: answered
 * when it is a call that wants an answer from someone who can have it,
 * and logged at the refusals' rate. */
void refuse(bus_relay &r, const wire_fixed &fixed, const wire_fields &fields,
	    const char *error_name, const std::string &message)
{
	const bool is_call = fixed.type == wire_method_call;
	const bool unique = g_dbus_is_unique_name(fields.sender.c_str());
	if (is_call && unique && !(fixed.flags & wire_no_reply_expected))
		answer(r, fixed, fields.sender, error_name, message);
	const std::string what = std::string(is_call ? "" : "a message, ") +
				 (fields.member.empty() ? "(no member)" : fields.member);
	log_refusal(LOG_WARNING, unique ? fields.sender : "(unknown)", what, message);
}

/* The bytes of a header being read off the bus, counted, for the fields
 * of one too long to be held. */
struct counted_read {
	byte_source *bus;
	uint64_t count = 0;
};

bool read_from_bus(void *context, unsigned char *out, size_t size)
{
	auto *c = static_cast<counted_read *>(context);
	if (!(out ? read_exact(*c->bus, out, size) : pass_on(*c->bus, size, -1)))
		return false;
	c->count += size;
	return true;
}

/* A header beyond the bound: its fields read as they pass, keeping only
 * short names, then everything skipped by the framing's lengths, and a
 * call answered from its serial and sender. */
bool refuse_long_header(bus_relay &r, const wire_fixed &fixed)
{
	wire_fields fields;
	counted_read c{&r.bus};
	read_wire_fields({&c, read_from_bus}, fixed, longest_name, fields);
	if (!pass_on(r.bus, fixed.message_size() - wire_fixed_size - c.count, -1))
		return false;
	g_autofree char *text = g_strdup_printf("a header of %" G_GUINT64_FORMAT
						" bytes: at most %" G_GUINT64_FORMAT,
						fixed.header_size(), longest_header);
	refuse(r, fixed, fields, limits_exceeded, text);
	return true;
}

/* One message from the bus: to GDBus at once (the bus daemon's own), into
 * its caller's queue (a call that passes its checks), or refused. False
 * when the relay must end: the bus or GDBus is gone, or the bytes are not
 * messages. */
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
	if (fixed.header_size() > longest_header)
		return refuse_long_header(r, fixed);
	header.resize(static_cast<size_t>(fixed.header_size()));
	if (!read_exact(r.bus, header.data() + wire_fixed_size, header.size() - wire_fixed_size))
		return false;

	wire_fields fields;
	const bool understood = parse_wire_fields(header.data(), header.size(), fixed, fields);
	if (fixed.type != wire_method_call) {
		/* The bus daemon's replies and signals go straight on; the
		 * service takes no signal or reply of anyone else (it calls
		 * only the bus on this connection), so GDBus does not parse
		 * those. None wants an answer. */
		if (understood && fields.sender == bus_daemon &&
		    fixed.body_length <= other_message_body)
			return pass_message(r, r.bus, fixed.body_length);
		if (!pass_on(r.bus, fixed.body_length, -1))
			return false;
		refuse(r, fixed, fields, limits_exceeded,
		       understood && fields.sender == bus_daemon
			       ? "a message of the bus larger than any it sends"
			       : "the service takes messages other than calls only from the bus");
		return true;
	}

	call_verdict verdict;
	if (!understood)
		verdict = {nullptr, lc_error_invalid_args, "a header the service cannot read"};
	else
		verdict = check_call(fixed, fields);
	if (!verdict.row) {
		if (!pass_on(r.bus, fixed.body_length, -1))
			return false;
		refuse(r, fixed, fields, verdict.error_name, verdict.message);
		return true;
	}

	bool limits = true;
	const size_t size = header.size() + fixed.body_length;
	const std::string full = reserve_call(*r.queue, fields.sender, fixed.serial,
					      verdict.row->changes, size, limits);
	if (!full.empty()) {
		if (!pass_on(r.bus, fixed.body_length, -1))
			return false;
		refuse(r, fixed, fields, limits ? limits_exceeded : lc_error_invalid_args, full);
		return true;
	}
	/* At most the method's largest body: a few kilobytes. */
	std::vector<unsigned char> message(size);
	std::copy(header.begin(), header.end(), message.begin());
	if (!read_exact(r.bus, message.data() + header.size(), fixed.body_length))
		return false;
	add_call(*r.queue, fields.sender, fixed.serial, !(fixed.flags & wire_no_reply_expected),
		 verdict.row->changes, std::move(message));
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

/* Every answer GDBus sends frees the place of the call it answers. In
 * GDBus's own thread: only a short lock. */
GDBusMessage *on_message(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer data)
{
	if (incoming || g_object_get_qdata(G_OBJECT(message), own_answer_quark()))
		return message;
	const GDBusMessageType type = g_dbus_message_get_message_type(message);
	if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR)
		call_answered(*static_cast<call_queue *>(data),
			      g_dbus_message_get_destination(message),
			      g_dbus_message_get_reply_serial(message));
	return message;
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
	stop_call_queue(r->queue);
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
	r->queue = start_call_queue(r->service_fd, &r->write_lock);
	r->thread = std::thread(run, r);

	*connection = g_dbus_connection_new_sync(stream, nullptr,
						 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION,
						 nullptr, nullptr, error);
	if (!*connection) {
		free_relay(r);
		return nullptr;
	}
	r->filter_id = g_dbus_connection_add_filter(*connection, on_message, r->queue, nullptr);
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
	if (connection && relay->filter_id)
		g_dbus_connection_remove_filter(connection, relay->filter_id);
	free_relay(relay);
}

} /* namespace lcd */
