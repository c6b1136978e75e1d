/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "options.h"

#include <errno.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <string.h>

namespace lcw {

namespace {

/* As lens-correctiond's --width and --height. */
constexpr guint64 max_image_side = 32767;

// Null text means the option was not given: out keeps its default and the result is true, so
// parse_options can pass every option through without asking first. On a bad value the message is
// printed here and out is left as it was.
bool parse_side(const char *option, const char *text, uint32_t &out)
{
	if (!text)
		return true;
	guint64 v = 0;
	// The GLib parser takes digits only, so "-5", "+5", " 640" and "640px" are refused. Both
	// bounds are allowed, and a value within them always fits the uint32_t below.
	if (!g_ascii_string_to_unsigned(text, 10, 3, max_image_side, &v, nullptr)) {
		g_printerr("lens-correction-web: %s: '%s' is not a whole number from 3 to %llu\n",
			   option, text, static_cast<unsigned long long>(max_image_side));
		return false;
	}
	out = static_cast<uint32_t>(v);
	return true;
}

// Works as parse_side does: null keeps the default. Zero is refused, so 0 is not a way to switch a
// timeout off.
bool parse_seconds(const char *option, const char *text, unsigned &out)
{
	if (!text)
		return true;
	guint64 v = 0;
	if (!g_ascii_string_to_unsigned(text, 10, 1, 3600, &v, nullptr)) {
		g_printerr("lens-correction-web: %s: '%s' is not a number of seconds from 1 to "
			   "3600\n",
			   option, text);
		return false;
	}
	out = static_cast<unsigned>(v);
	return true;
}

// h and v are stored as they are read, before the verdict is known, so they mean something only
// when this returns true. With "90,200" both have been overwritten by the time it fails.
bool parse_fov(const char *text, double &h, double &v)
{
	if (!text)
		return true;
	g_auto(GStrv) parts = g_strsplit(text, ",", -1);
	char *end = nullptr;
	// The count refuses "90" (one part) and "90,60," (three, the last one empty) before any number
	// is read.
	bool ok = g_strv_length(parts) == 2;
	for (int i = 0; ok && i < 2; i++) {
		// g_ascii_strtod reports a range error only through errno and does not clear it, so a
		// value left from an earlier call would fail a good number.
		errno = 0;
		const double d = g_ascii_strtod(parts[i], &end);
		// end == parts[i] means that no number was found, as in an empty part; *end catches
		// trailing text such as "90deg". NaN fails both comparisons, and infinity the second.
		ok = errno == 0 && end != parts[i] && *end == '\0' && d > 0 && d < 180;
		(i == 0 ? h : v) = d;
	}
	if (!ok)
		g_printerr("lens-correction-web: --lens-fov: '%s' is not H,V in degrees, each "
			   "between 0 and 180\n",
			   text);
	return ok;
}

} /* namespace */

// out is written only once host and port have both passed, so a false return leaves the caller's
// address unchanged.
bool parse_listen_address(const std::string &text, listen_address &out)
{
	std::string host;
	std::string port;
	if (!text.empty() && text[0] == '[') {
		// For "[::1]:8080" close is 4: the host is the 3 characters from 1, "::1", and the port
		// starts at 6. The size test comes before text[close + 1] is read, so "[::1]" without a
		// port is refused.
		const size_t close = text.find(']');
		if (close == std::string::npos || close + 1 >= text.size() ||
		    text[close + 1] != ':')
			return false;
		host = text.substr(1, close - 1);
		port = text.substr(close + 2);
	} else {
		// The last colon splits host from port. "::1:8080" would give the host "::1", whose own
		// colons then have it refused, as it cannot be told from an address without a port.
		const size_t colon = text.rfind(':');
		if (colon == std::string::npos)
			return false;
		host = text.substr(0, colon);
		port = text.substr(colon + 1);
		if (host.find(':') != std::string::npos)
			return false; /* IPv6 goes in brackets */
	}
	// Only a numeric address is accepted and nothing is looked up, so "localhost:8080" is refused.
	g_autoptr(GInetAddress) ip = g_inet_address_new_from_string(host.c_str());
	guint64 p = 0;
	if (!ip || !g_ascii_string_to_unsigned(port.c_str(), 10, 0, 65535, &p, nullptr))
		return false;
	out.host = host;
	out.port = static_cast<uint16_t>(p);
	return true;
}

bool parse_options(int argc, char **argv, web_options &options)
{
	// GLib allocates what it stores in these, and they are freed on every return; options receives
	// copies. One still null after parsing was not given.
	g_autofree char *listen = nullptr;
	g_autofree char *address = nullptr;
	g_autofree char *demo = nullptr;
	g_autofree char *root = nullptr;
	g_auto(GStrv) allow = nullptr;
	g_autofree char *width = nullptr;
	g_autofree char *height = nullptr;
	g_autofree char *fov = nullptr;
	g_autofree char *tool = nullptr;
	g_autofree char *idle = nullptr;
	g_autofree char *request = nullptr;
	const GOptionEntry entries[] = {
		{"listen", 0, 0, G_OPTION_ARG_STRING, &listen,
		 "Listen on ADDRESS:PORT (default 127.0.0.1:8080)", "ADDRESS:PORT"},
		{"address", 0, 0, G_OPTION_ARG_STRING, &address,
		 "Use the bus at ADDR as the system bus", "ADDR"},
		{"root", 0, 0, G_OPTION_ARG_FILENAME, &root,
		 "The camera's directories are below DIR (default /)", "DIR"},
		{"allow-host", 0, 0, G_OPTION_ARG_STRING_ARRAY, &allow,
		 "Also answer requests for the host NAME (repeatable)", "NAME"},
		{"demo", 0, 0, G_OPTION_ARG_FILENAME, &demo,
		 "Start a private bus and lens-correctiond on ROOT, and the page for them", "ROOT"},
		{"width", 0, 0, G_OPTION_ARG_STRING, &width,
		 "The camera's image width (default 1920)", "PIXELS"},
		{"height", 0, 0, G_OPTION_ARG_STRING, &height,
		 "The camera's image height (default 1080)", "PIXELS"},
		{"lens-fov", 0, 0, G_OPTION_ARG_STRING, &fov,
		 "The lens's field of view, horizontal and vertical (default 90,60)", "H,V"},
		{"tool", 0, 0, G_OPTION_ARG_FILENAME, &tool,
		 "The lens-correction-tool that calibrates (default the installed one)", "PATH"},
		{"idle-timeout", 0, 0, G_OPTION_ARG_STRING, &idle,
		 "Drop a client that sends nothing for this long (default 20)", "SECONDS"},
		{"request-timeout", 0, 0, G_OPTION_ARG_STRING, &request,
		 "Drop a request whose headers and body take longer (default 60)", "SECONDS"},
		{},
	};
	g_autoptr(GOptionContext) context = g_option_context_new(nullptr);
	g_option_context_set_summary(context, "The tuning page of the camera's lens correction.");
	g_option_context_add_main_entries(context, entries, nullptr);
	g_autoptr(GError) error = nullptr;
	if (!g_option_context_parse(context, &argc, &argv, &error)) {
		g_printerr("lens-correction-web: %s\n", error->message);
		return false;
	}
	// Parsing has taken the options it knows out of argv, leaving the program's name as argv[0];
	// anything after it is a stray argument.
	if (argc > 1) {
		g_printerr("lens-correction-web: unexpected argument '%s'\n", argv[1]);
		return false;
	}
	if (listen && !parse_listen_address(listen, options.listen)) {
		g_printerr(
			"lens-correction-web: --listen: '%s' is not ADDRESS:PORT (an IP address, "
			"IPv6 in brackets, and a port from 0 to 65535)\n",
			listen);
		return false;
	}
	if (address && !g_dbus_is_address(address)) {
		g_printerr("lens-correction-web: --address: '%s' is not a D-Bus address\n",
			   address);
		return false;
	}
	if (address && demo) {
		g_printerr("lens-correction-web: --demo starts a bus of its own: it does not go "
			   "with --address\n");
		return false;
	}
	for (char **a = allow; a && *a; a++) {
		if (!**a || strpbrk(*a, "/ \t\r\n@")) {
			g_printerr("lens-correction-web: --allow-host: '%s' is not a host name\n",
				   *a);
			return false;
		}
		// host_allowed lower-cases the request's host and compares names exactly, so a name kept
		// as "Cam" could not match there.
		g_autofree char *name = g_ascii_strdown(*a, -1);
		options.allow_hosts.push_back(name);
	}
	if (!parse_side("--width", width, options.width) ||
	    !parse_side("--height", height, options.height) ||
	    !parse_fov(fov, options.lens_fov_h, options.lens_fov_v) ||
	    !parse_seconds("--idle-timeout", idle, options.idle_seconds) ||
	    !parse_seconds("--request-timeout", request, options.request_seconds))
		return false;
	if (demo && root) {
		g_printerr("lens-correction-web: --demo ROOT is the camera's root: it does not go "
			   "with --root\n");
		return false;
	}
	GStatBuf st;
	// At most one of the two is set by now, so comparing the pointers is enough to name the option
	// in the message. g_stat follows symbolic links: a link to a directory will do.
	for (const char *dir : {demo, root}) {
		if (dir && (g_stat(dir, &st) != 0 || !S_ISDIR(st.st_mode))) {
			g_printerr("lens-correction-web: --%s: '%s' is not a directory\n",
				   dir == demo ? "demo" : "root", dir);
			return false;
		}
	}
	// A std::string cannot be assigned a null pointer, hence the "" for each option not given.
	// With --demo the address stays empty here, and main fills it in once the demo's bus runs.
	options.address = address ? address : "";
	options.demo_root = demo ? demo : "";
	options.root = demo ? demo : root ? root : "";
	options.tool = tool ? tool : "";
	return true;
}

} /* namespace lcw */
