/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "authentication.h"

#include <gio/gio.h>
#include <unistd.h>

#include <string>

namespace lcd {

namespace {

/* The authentication's answer is a few dozen bytes. */
constexpr size_t longest_line = 4096;

/* One line from the bus, without its "\r\n". */
bool read_line(byte_source &in, std::string &line)
{
	line.clear();
	for (;;) {
		// Bytes that arrive after the line's end stay in the buffer, where the relay later reads
		// on from the same source.
		if (in.begin == in.end && !fill(in))
			return false;
		const unsigned char c = in.buffer[in.begin++];
		// Only the pair ends a line: a lone "\n" or "\r" is kept as part of the text.
		if (c == '\n' && !line.empty() && line.back() == '\r') {
			line.pop_back();
			return true;
		}
		if (line.size() >= longest_line)
			return false;
		line.push_back(static_cast<char>(c));
	}
}

} /* namespace */

bool authenticate(byte_source &bus, GError **error)
{
	g_autofree char *uid = g_strdup_printf("%u", static_cast<unsigned>(getuid()));
	// The length is given because the leading zero byte, which the protocol wants before any
	// command, would otherwise end the string at once.
	std::string request("\0AUTH EXTERNAL ", 15);
	// The uid goes as the hex of its decimal digits: 1000 becomes "31303030".
	for (const char *c = uid; *c; c++) {
		char hex[3];
		g_snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(*c));
		request += hex;
	}
	request += "\r\n";
	std::string answer;
	if (!send_all(bus.fd, request.data(), request.size()) || !read_line(bus, answer)) {
		g_set_error(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED,
			    "the bus closed the connection while authenticating it");
		return false;
	}
	if (answer.rfind("OK ", 0) != 0) {
		g_set_error(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
			    "the bus did not accept the service's credentials: %s", answer.c_str());
		return false;
	}
	static const char begin[] = "BEGIN\r\n";
	// Without the literal's closing zero byte: what follows BEGIN is already the message stream,
	// and a stray byte would shift it.
	if (!send_all(bus.fd, begin, sizeof begin - 1)) {
		g_set_error(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED,
			    "the bus closed the connection while authenticating it");
		return false;
	}
	return true;
}

} /* namespace lcd */
