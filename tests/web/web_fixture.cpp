/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "web_fixture.h"

#include <arpa/inet.h>
#include <errno.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/service_names.h"

namespace lc_web_test {

namespace {

// Taken from the monotonic clock, so a change of the system time neither shortens nor stretches a
// deadline.
double now_seconds()
{
	return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC;
}

/* Whether the service's name is owned on the bus at address. */
bool service_serves(const std::string &address)
{
	// A connection of its own to the given address, since g_bus_get_sync would return the shared
	// one of the session or system bus. The message bus flag makes GLib send the Hello that a bus
	// requires before other calls.
	g_autoptr(GDBusConnection) c = g_dbus_connection_new_for_address_sync(
		address.c_str(),
		static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
						  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
		nullptr, nullptr, nullptr);
	if (!c)
		return false;
	// The question goes to the bus and not to the service, so it neither waits for the service nor
	// starts it.
	g_autoptr(GVariant) r = g_dbus_connection_call_sync(
		c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
		"NameHasOwner", g_variant_new("(s)", lc_service_name), G_VARIANT_TYPE("(b)"),
		G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
	// "b" is stored as a gboolean, which is an int; passing the address of a C++ bool would write
	// past it.
	gboolean owned = FALSE;
	if (r)
		g_variant_get(r, "(b)", &owned);
	return owned;
}

} /* namespace */

http_connection::http_connection(uint16_t port, const char *source_address)
{
	fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd_ < 0)
		return;
	sockaddr_in a{};
	a.sin_family = AF_INET;
	if (source_address) {
		inet_pton(AF_INET, source_address, &a.sin_addr);
		// The port is still 0 here, so the kernel chooses the source port; only the address is
		// fixed.
		if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
			close(fd_);
			fd_ = -1;
			return;
		}
	}
	// From here on the same structure describes the destination, which is why the port is set only
	// after the bind.
	a.sin_port = htons(port);
	inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
	if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
		close(fd_);
		fd_ = -1;
	}
}

http_connection::~http_connection()
{
	if (fd_ >= 0)
		close(fd_);
}

bool http_connection::send(const std::string &bytes)
{
	size_t at = 0;
	while (at < bytes.size()) {
		// MSG_NOSIGNAL turns a write to a connection the server has closed into an error;
		// otherwise SIGPIPE would end the test program. A short write is continued from where it
		// stopped.
		const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
		if (n <= 0)
			return false;
		at += static_cast<size_t>(n);
	}
	return true;
}

// Parses what is already in buffer_ before waiting for more, then alternates between parsing and
// reading until the response is whole, the peer closes or the deadline passes. Bytes beyond this
// response stay in buffer_ for the next call.
http_response http_connection::receive(int timeout_ms, bool headers_only)
{
	http_response r;
	const double start = now_seconds();
	const double deadline = start + timeout_ms / 1000.0;
	size_t header_end = std::string::npos;
	// npos means that no Content-Length was seen; the end of the body is then known only from the
	// connection closing.
	size_t length = std::string::npos;
	for (;;) {
		if (header_end == std::string::npos) {
			header_end = buffer_.find("\r\n\r\n");
			if (header_end != std::string::npos) {
				std::string head = buffer_.substr(0, header_end);
				// In "HTTP/1.1 200 OK" the first space is at 8, so atoi starts at 9 and stops
				// after 200.
				r.status = atoi(head.c_str() + head.find(' ') + 1);
				// at stays on the CRLF before the next header line, so each line starts at at + 2.
				// The last line has no CRLF after it, because head was cut at header_end, and it
				// takes the rest.
				size_t at = head.find("\r\n");
				while (at != std::string::npos) {
					const size_t next = head.find("\r\n", at + 2);
					const std::string line =
						head.substr(at + 2, next == std::string::npos
									    ? std::string::npos
									    : next - at - 2);
					const size_t colon = line.find(':');
					if (colon != std::string::npos) {
						// Header names are case-insensitive, so lower case gives tests one key to
						// look up. A repeated header keeps its last value.
						g_autofree char *name = g_ascii_strdown(
							line.substr(0, colon).c_str(), -1);
						std::string value = line.substr(colon + 1);
						value.erase(0, value.find_first_not_of(" \t"));
						r.headers[name] = value;
					}
					at = next;
				}
				if (r.headers.count("content-length"))
					length = std::stoul(r.headers["content-length"]);
				if (headers_only) {
					// Removes the headers and the blank line's 4 bytes, leaving any body bytes
					// already received for read_some.
					buffer_.erase(0, header_end + 4);
					break;
				}
			}
		}
		if (header_end != std::string::npos && length != std::string::npos &&
		    buffer_.size() >= header_end + 4 + length) {
			r.body = buffer_.substr(header_end + 4, length);
			buffer_.erase(0, header_end + 4 + length);
			break;
		}
		const double left = deadline - now_seconds();
		if (left <= 0)
			break;
		pollfd p{fd_, POLLIN, 0};
		// The added millisecond keeps a remainder below 1 ms from becoming a poll of 0 that spins.
		// A timeout or an interrupted poll goes round to the deadline check.
		if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0)
			continue;
		char chunk[65536];
		const ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
		if (n <= 0) {
			// A reset counts as closed just like an orderly end. The body is whatever came, even
			// if it is shorter than Content-Length said.
			r.closed = true;
			if (header_end != std::string::npos)
				r.body = buffer_.substr(header_end + 4);
			break;
		}
		buffer_.append(chunk, static_cast<size_t>(n));
	}
	r.seconds = now_seconds() - start;
	return r;
}

std::string http_connection::read_some(int timeout_ms)
{
	std::string out;
	// Hands over what receive left behind, then adds at most one read. The wait for that read may
	// take the full timeout_ms even when there were bytes left over.
	out.swap(buffer_);
	pollfd p{fd_, POLLIN, 0};
	if (poll(&p, 1, timeout_ms) > 0) {
		char chunk[65536];
		const ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
		if (n > 0)
			out.append(chunk, static_cast<size_t>(n));
	}
	return out;
}

std::string example_config()
{
	g_autofree char *text = nullptr;
	const std::string path = std::string(LC_SOURCE_DIR) +
				 "/data/example/etc/lens_correction/lens_correction.conf";
	g_file_get_contents(path.c_str(), &text, nullptr, nullptr);
	return text ? text : "";
}

void web_test::SetUp()
{
	// Written before the daemon starts, so that the configuration is in place when it first looks
	// under its root.
	root.write(lc_test::temp_root::config_file, example_config());
	daemon.start({"--address", bus.address(), "--root", root.path()});
	// The daemon takes its bus name some time after it is spawned, so ask every 20 ms for up to 20
	// seconds.
	const double deadline = now_seconds() + 20;
	while (!service_serves(bus.address()) && now_seconds() < deadline)
		g_usleep(20000);
	ASSERT_TRUE(service_serves(bus.address())) << daemon.output();
}

void web_test::TearDown()
{
	// The server goes first, while the service it talks to is still there. A test may have stopped
	// the daemon itself, in which case its exit status is not checked here.
	stop_server();
	if (daemon.running()) {
		EXPECT_EQ(daemon.stop(SIGTERM), 0) << daemon.output();
	}
}

bool web_test::start_server(const std::vector<std::string> &extra)
{
	/* The tool given as the test starts it: through the emulator in a
	 * cross build, where the server cannot start a program of the
	 * target itself. */
	std::vector<std::string> args = {LC_WEB_SERVER_PATH, "--listen",    "127.0.0.1:0",
					 "--address",	     bus.address(), "--root",
					 root.path(),	     "--tool",	    LC_TOOL_PATH};
	args.insert(args.end(), extra.begin(), extra.end());
	// These pointers borrow the strings in args, which must not be changed once they are taken.
	std::vector<const char *> argv;
	for (const std::string &a : args)
		argv.push_back(a.c_str());
	argv.push_back(nullptr);
	g_autoptr(GError) error = nullptr;
	server = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
	if (!server)
		return false;
	g_autoptr(GDataInputStream) out =
		g_data_input_stream_new(g_subprocess_get_stdout_pipe(server));
	// Blocks until the server prints its first line. As it listens on port 0, that line is the
	// only way to learn the port the kernel chose.
	g_autofree char *line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
	// server stays set after this failure, so stop_server still ends and reaps the process.
	if (!line)
		return false;
	server_output = line;
	// The port follows the last colon, and atoi stops at the first character that is not a digit:
	// ":43127/" gives 43127.
	const char *colon = strrchr(line, ':');
	port = static_cast<uint16_t>(atoi(colon ? colon + 1 : "0"));
	return port != 0;
}

void web_test::stop_server()
{
	// Makes a second call harmless, so a test can stop the server itself before TearDown does.
	if (!server)
		return;
	g_subprocess_send_signal(server, SIGTERM);
	g_subprocess_wait(server, nullptr, nullptr);
	// The server has to handle SIGTERM and exit with 0; being killed by the signal counts as a
	// failure.
	EXPECT_TRUE(g_subprocess_get_if_exited(server));
	EXPECT_EQ(g_subprocess_get_exit_status(server), 0);
	g_clear_object(&server);
}

http_response web_test::request(const std::string &method, const std::string &path,
				const std::string &body, std::vector<std::string> headers,
				int timeout_ms)
{
	std::string text = method + " " + path + " HTTP/1.1\r\n";
	bool has_host = false;
	// A Host among the given headers replaces the default one, which lets a test send a wrong one
	// without sending two.
	for (const std::string &h : headers)
		has_host = has_host || g_ascii_strncasecmp(h.c_str(), "Host:", 5) == 0;
	if (!has_host)
		text += "Host: " + host() + "\r\n";
	for (const std::string &h : headers)
		text += h + "\r\n";
	// An empty POST or PUT still states a length of 0, so the server need not guess whether a body
	// follows.
	if (!body.empty() || method == "POST" || method == "PUT")
		text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
	text += "Connection: close\r\n\r\n" + body;
	http_connection c(port);
	// The empty response has status 0, the same as no answer.
	if (!c.ok() || !c.send(text))
		return {};
	return c.receive(timeout_ms);
}

http_response web_test::post_json(const std::string &path, const std::string &body)
{
	return request("POST", path, body,
		       {"Origin: " + origin(), "Content-Type: application/json"});
}

std::string web_test::service_parameters()
{
	// Asks the service directly, past the web server, so that a test can check what a request
	// really changed. Failures give "".
	g_autoptr(GDBusConnection) c = g_dbus_connection_new_for_address_sync(
		bus.address().c_str(),
		static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
						  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
		nullptr, nullptr, nullptr);
	if (!c)
		return "";
	g_autoptr(GVariant) r = g_dbus_connection_call_sync(
		c, lc_service_name, lc_service_path, lc_service_interface, "GetParameters", nullptr,
		nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
	if (!r)
		return "";
	// TRUE prints the types too, so an unsigned 3 reads "uint32 3" in the text tests compare with.
	g_autofree char *text = g_variant_print(r, TRUE);
	return text;
}

} /* namespace lc_web_test */
