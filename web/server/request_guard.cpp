/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "request_guard.h"

#include <gio/gio.h>
#include <glib.h>

namespace lcw {

namespace {

/* Host as name and port; port -1 when none is given. False when it is
 * not a host and port at all. */
bool split_host(const std::string &host, std::string &name, long &port)
{
	std::string rest;
	if (!host.empty() && host[0] == '[') {
		const size_t close = host.find(']');
		if (close == std::string::npos)
			return false;
		name = host.substr(1, close - 1);
		rest = host.substr(close + 1);
	} else {
		const size_t colon = host.find(':');
		name = host.substr(0, colon);
		rest = colon == std::string::npos ? "" : host.substr(colon);
	}
	port = -1;
	if (!rest.empty()) {
		guint64 p = 0;
		if (rest[0] != ':' ||
		    !g_ascii_string_to_unsigned(rest.c_str() + 1, 10, 0, 65535, &p, nullptr))
			return false;
		port = static_cast<long>(p);
	}
	return !name.empty();
}

bool is_loopback_or_any(const std::string &address)
{
	g_autoptr(GInetAddress) ip = g_inet_address_new_from_string(address.c_str());
	return ip && (g_inet_address_get_is_loopback(ip) || g_inet_address_get_is_any(ip));
}

/* The same address, however written ("::1" and "0:0::1"). */
bool same_address(const std::string &a, const std::string &b)
{
	g_autoptr(GInetAddress) x = g_inet_address_new_from_string(a.c_str());
	g_autoptr(GInetAddress) y = g_inet_address_new_from_string(b.c_str());
	return x && y && g_inet_address_equal(x, y);
}

} /* namespace */

bool host_allowed(const host_rules &rules, const char *host)
{
	if (!host)
		return false;
	g_autofree char *lower = g_ascii_strdown(host, -1);
	std::string name;
	long port = 0;
	if (!split_host(lower, name, port))
		return false;
	for (const std::string &allowed : rules.names)
		if (name == allowed)
			return true;
	/* By address or as localhost, the port must be the server's: 80 when
	 * none is given. */
	const long wanted = rules.port;
	if ((port == -1 ? 80 : port) != wanted)
		return false;
	if (same_address(name, rules.listen_host))
		return true;
	if (!is_loopback_or_any(rules.listen_host))
		return false;
	g_autoptr(GInetAddress) ip = g_inet_address_new_from_string(name.c_str());
	return name == "localhost" || (ip && g_inet_address_get_is_loopback(ip));
}

bool origin_allowed(const char *origin, const char *host)
{
	if (!origin || !host)
		return false;
	const std::string o = origin;
	const std::string h = host;
	for (const char *scheme : {"http://", "https://"})
		if (g_ascii_strcasecmp(o.c_str(), (scheme + h).c_str()) == 0)
			return true;
	return false;
}

} /* namespace lcw */
