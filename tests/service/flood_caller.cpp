/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "flood_caller.h"

#include <errno.h>
#include <gio/gio.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "client/service_names.h"
#include "wire_header.h"

namespace lc_service_test {

struct flooder::shared_state {
	std::atomic<long> answered{0};
	std::atomic<int> named{0};
	char unique_name[256] = {};
};

namespace {

/* Just within the 64 KiB bound of other messages. */
constexpr size_t body_bytes = 64 * 1024 - 64;

GVariant *flood_body(flood_kind kind)
{
	GVariantBuilder b;
	switch (kind) {
	case flood_kind::long_paths:
		return nullptr;
	case flood_kind::empty_signatures:
		/* A length byte and a NUL each, after the array's length. */
		g_variant_builder_init(&b, G_VARIANT_TYPE("ag"));
		for (size_t i = 0; i < (body_bytes - 4) / 2; i++)
			g_variant_builder_add(&b, "g", "");
		break;
	case flood_kind::empty_arrays:
		g_variant_builder_init(&b, G_VARIANT_TYPE("aay"));
		for (size_t i = 0; i < (body_bytes - 4) / 4; i++)
			g_variant_builder_add_value(
				&b, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1));
		break;
	case flood_kind::dictionary:
		/* An entry of an empty key and a byte takes 16 bytes. */
		g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
		for (size_t i = 0; i < (body_bytes - 8) / 16; i++)
			g_variant_builder_add(&b, "{sv}", "", g_variant_new_byte(0));
		break;
	case flood_kind::nested_variants: {
		GVariant *deep = g_variant_new_byte(0);
		for (int depth = 0; depth < 20; depth++) {
			GVariant *inner = g_variant_new_variant(deep);
			deep = g_variant_new_array(G_VARIANT_TYPE_VARIANT, &inner, 1);
		}
		g_autoptr(GVariant) one = g_variant_ref_sink(g_variant_new_variant(deep));
		/* Each element takes about 12 bytes a level on the wire. */
		g_variant_builder_init(&b, G_VARIANT_TYPE("av"));
		for (size_t i = 0; i < body_bytes / 260; i++)
			g_variant_builder_add_value(&b, one);
		break;
	}
	}
	GVariant *array = g_variant_builder_end(&b);
	return g_variant_new_tuple(&array, 1);
}

std::vector<unsigned char> blob_of(GDBusMessage *m)
{
	g_dbus_message_set_byte_order(m, G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN);
	g_dbus_message_set_serial(m, 1);
	gsize size = 0;
	g_autoptr(GError) error = nullptr;
	g_autofree guchar *bytes =
		g_dbus_message_to_blob(m, &size, G_DBUS_CAPABILITY_FLAGS_NONE, &error);
	if (!bytes)
		throw std::runtime_error(std::string("cannot write a flood message: ") +
					 error->message);
	return std::vector<unsigned char>(bytes, bytes + size);
}

/* From here on, in the forked process: system calls on buffers made
 * before the fork, no GLib, no allocation. */

bool write_all(int fd, const unsigned char *p, size_t n)
{
	while (n > 0) {
		const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return false;
		p += w;
		n -= static_cast<size_t>(w);
	}
	return true;
}

void set_serial(unsigned char *message, uint32_t serial)
{
	message[8] = static_cast<unsigned char>(serial);
	message[9] = static_cast<unsigned char>(serial >> 8);
	message[10] = static_cast<unsigned char>(serial >> 16);
	message[11] = static_cast<unsigned char>(serial >> 24);
}

/* A connection to the bus socket, authenticated as `uid`; -1 on failure.
 * Stack buffers only: the forked flooder calls it too. */
int connect_authenticated(const char *socket_path, uid_t uid)
{
	const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	strncpy(address.sun_path, socket_path, sizeof address.sun_path - 1);
	if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
		return -1;

	/* EXTERNAL with the uid in hex digits of its decimal text. */
	char uid_text[16];
	const int digits = snprintf(uid_text, sizeof uid_text, "%u", static_cast<unsigned>(uid));
	char auth[64] = "\0AUTH EXTERNAL ";
	size_t at = 15;
	for (int i = 0; i < digits; i++)
		at += static_cast<size_t>(snprintf(auth + at, 3, "%02x", uid_text[i]));
	memcpy(auth + at, "\r\n", 2);
	at += 2;
	char line[256];
	size_t got = 0;
	if (!write_all(fd, reinterpret_cast<unsigned char *>(auth), at))
		goto fail;
	while (got < sizeof line && (got < 2 || line[got - 1] != '\n')) {
		const ssize_t r = read(fd, line + got, sizeof line - got);
		if (r <= 0)
			goto fail;
		got += static_cast<size_t>(r);
	}
	if (got < 3 || memcmp(line, "OK ", 3) != 0 ||
	    !write_all(fd, reinterpret_cast<const unsigned char *>("BEGIN\r\n"), 7))
		goto fail;
	return fd;
fail:
	close(fd);
	return -1;
}

struct child_plan {
	const char *socket_path;
	uid_t uid;
	int in_flight;
	unsigned char *hello;
	size_t hello_size;
	unsigned char *call;
	size_t call_size;
	unsigned char *input; /* room for the largest reply */
	size_t input_size;
	flooder::shared_state *shared;
};

[[noreturn]] void run_child(const child_plan &p)
{
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	if (p.uid != getuid() &&
	    (setgroups(0, nullptr) != 0 || setgid(p.uid) != 0 || setuid(p.uid) != 0))
		_exit(126);
	const int fd = connect_authenticated(p.socket_path, p.uid);
	if (fd < 0)
		_exit(2);

	uint32_t serial = 1;
	set_serial(p.hello, serial++);
	if (!write_all(fd, p.hello, p.hello_size))
		_exit(2);
	bool hello_answered = false;
	int waiting = 0;
	size_t filled = 0;
	for (;;) {
		/* Up to in_flight calls of ours unanswered. */
		while (hello_answered && waiting < p.in_flight) {
			set_serial(p.call, serial++);
			if (!write_all(fd, p.call, p.call_size))
				_exit(0);
			waiting++;
		}
		const ssize_t r = read(fd, p.input + filled, p.input_size - filled);
		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0)
			_exit(0);
		filled += static_cast<size_t>(r);
		/* Every whole message read: replies count, signals do not. */
		size_t start = 0;
		while (filled - start >= lcd::wire_fixed_size) {
			lcd::wire_fixed fixed;
			if (!lcd::parse_wire_fixed(p.input + start, fixed) ||
			    fixed.message_size() > p.input_size)
				_exit(4);
			if (filled - start < fixed.message_size())
				break;
			const bool reply = fixed.type == 2 || fixed.type == lcd::wire_error;
			if (reply && !hello_answered) {
				/* The body of Hello's reply: its length, then our name. */
				const unsigned char *body = p.input + start + fixed.header_size();
				const uint32_t length = body[0] | body[1] << 8 | body[2] << 16 |
							uint32_t{body[3]} << 24;
				const size_t n = length < 255 ? length : 255;
				memcpy(p.shared->unique_name, body + 4, n);
				p.shared->named = 1;
				hello_answered = true;
			} else if (reply) {
				waiting--;
				p.shared->answered++;
			}
			start += static_cast<size_t>(fixed.message_size());
		}
		memmove(p.input, p.input + start, filled - start);
		filled -= start;
	}
}

} /* namespace */

std::string long_object_path(size_t bytes)
{
	std::string path;
	while (path.size() + 2 <= bytes)
		path += "/a";
	return path.empty() ? "/" : path;
}

std::string flood_name(flood_kind kind)
{
	const flood_call c = flood_call_of(kind);
	if (kind == flood_kind::long_paths)
		return c.member + " on a path of 60 KB";
	return c.member + " with " + c.signature;
}

flood_call flood_call_of(flood_kind kind)
{
	switch (kind) {
	case flood_kind::empty_signatures:
		return {"org.freedesktop.DBus.Introspectable", "Introspect", "ag"};
	case flood_kind::empty_arrays:
		return {"org.freedesktop.DBus.Peer", "Ping", "aay"};
	case flood_kind::dictionary:
		return {lc_service_interface, "GetParameters", "a{sv}"};
	case flood_kind::nested_variants:
		return {lc_service_interface, "GetLensCorrection", "av"};
	case flood_kind::long_paths:
		return {lc_service_interface, "GetParameters", ""};
	}
	return {};
}

flooder::flooder(flood_kind kind, const std::string &socket_path, uid_t uid, int in_flight)
{
	const flood_call c = flood_call_of(kind);
	g_autoptr(GDBusMessage) hello = g_dbus_message_new_method_call(
		"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
	const std::string path =
		kind == flood_kind::long_paths ? long_object_path(60000) : lc_service_path;
	g_autoptr(GDBusMessage) call = g_dbus_message_new_method_call(
		lc_service_name, path.c_str(), c.interface.c_str(), c.member.c_str());
	if (GVariant *body = flood_body(kind))
		g_dbus_message_set_body(call, body);
	std::vector<unsigned char> hello_blob = blob_of(hello);
	std::vector<unsigned char> call_blob = blob_of(call);
	/* The largest reply: an introspection of a few kilobytes. */
	std::vector<unsigned char> input(1024 * 1024);

	void *mapping = mmap(nullptr, sizeof(shared_state), PROT_READ | PROT_WRITE,
			     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (mapping == MAP_FAILED)
		throw std::runtime_error("cannot map the flooder's shared state");
	shared_ = new (mapping) shared_state;

	const child_plan plan = {socket_path.c_str(), getuid() == 0 ? uid : getuid(),
				 in_flight,	      hello_blob.data(),
				 hello_blob.size(),   call_blob.data(),
				 call_blob.size(),    input.data(),
				 input.size(),	      shared_};
	pid_ = fork();
	if (pid_ < 0)
		throw std::runtime_error("cannot fork a flooder");
	if (pid_ == 0)
		run_child(plan);
}

flooder::~flooder()
{
	stop();
	if (shared_) {
		shared_->~shared_state();
		munmap(shared_, sizeof(shared_state));
	}
}

std::string flooder::unique_name() const
{
	return shared_->named ? shared_->unique_name : "";
}

long flooder::answered() const
{
	return shared_->answered;
}

bool flooder::running()
{
	if (pid_ <= 0)
		return false;
	int status = 0;
	if (waitpid(pid_, &status, WNOHANG) == pid_)
		pid_ = -1;
	return pid_ > 0;
}

void flooder::stop()
{
	if (pid_ <= 0)
		return;
	kill(pid_, SIGKILL);
	int status = 0;
	while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
	}
	pid_ = -1;
}

std::map<std::string, int> answers_to_burst(const std::string &socket_path, GDBusMessage *call,
					    int count, int timeout_ms)
{
	std::map<std::string, int> answers;
	const int fd = connect_authenticated(socket_path.c_str(), getuid());
	if (fd < 0) {
		answers["no connection"] = count;
		return answers;
	}
	g_autoptr(GDBusMessage) hello = g_dbus_message_new_method_call(
		"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
	std::vector<unsigned char> burst = blob_of(hello);
	const std::vector<unsigned char> one = blob_of(call);
	for (int i = 0; i < count; i++) {
		const size_t at = burst.size();
		burst.insert(burst.end(), one.begin(), one.end());
		set_serial(burst.data() + at, static_cast<uint32_t>(i + 2));
	}
	/* All at once: the bus hands them on in one stream, faster than any
	 * service answers them. */
	write_all(fd, burst.data(), burst.size());

	std::vector<unsigned char> input;
	int answered = -1; /* Hello's reply first */
	const gint64 end = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
	while (answered < count && g_get_monotonic_time() < end) {
		struct pollfd p = {fd, POLLIN, 0};
		if (poll(&p, 1, 100) <= 0)
			continue;
		unsigned char buffer[65536];
		const ssize_t r = read(fd, buffer, sizeof buffer);
		if (r <= 0)
			break;
		input.insert(input.end(), buffer, buffer + r);
		for (;;) {
			lcd::wire_fixed fixed;
			if (input.size() < lcd::wire_fixed_size ||
			    !lcd::parse_wire_fixed(input.data(), fixed) ||
			    input.size() < fixed.message_size())
				break;
			const auto size = static_cast<size_t>(fixed.message_size());
			if (fixed.type == 2 || fixed.type == lcd::wire_error) {
				g_autoptr(GDBusMessage) m = g_dbus_message_new_from_blob(
					input.data(), size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
				const char *name =
					m ? g_dbus_message_get_error_name(m) : "unreadable";
				if (answered >= 0)
					answers[name ? name : ""]++;
				answered++;
			}
			input.erase(input.begin(), input.begin() + static_cast<ptrdiff_t>(size));
		}
	}
	close(fd);
	if (answered < count)
		answers["unanswered"] = count - std::max(answered, 0);
	return answers;
}

} /* namespace lc_service_test */
