/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "caller.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace lcd {

namespace {

constexpr int bus_timeout_ms = 5000;

/* The groups of the user as the user database lists them, which is what
 * the bus daemon's <policy group="..."> rules look at too. */
bool user_in_group(uint32_t uid, const char *group)
{
	// sysconf gives -1 when the system states no size, and 16384 bytes are used then. An entry too
	// long for the buffer makes the lookup fail, so the user counts as no member.
	long size = sysconf(_SC_GETPW_R_SIZE_MAX);
	std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
	struct passwd pw;
	struct passwd *user = nullptr;
	// An unknown uid returns 0 with a null user, so both are tested.
	if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &user) != 0 || !user)
		return false;

	size = sysconf(_SC_GETGR_R_SIZE_MAX);
	std::vector<char> group_buffer(size > 0 ? static_cast<size_t>(size) : 16384);
	struct group gr;
	struct group *wanted = nullptr;
	if (getgrnam_r(group, &gr, group_buffer.data(), group_buffer.size(), &wanted) != 0 ||
	    !wanted)
		return false;
	if (user->pw_gid == wanted->gr_gid)
		return true;

	int count = 64;
	std::vector<gid_t> groups(static_cast<size_t>(count));
	// With 100 groups the first call fails and sets count to 100; the second has room. A failure
	// that asks for no more room ends the loop, which would otherwise never stop.
	while (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
		/* count now holds the number needed. */
		if (count <= static_cast<int>(groups.size()))
			return false;
		groups.resize(static_cast<size_t>(count));
	}
	// Up to count, not groups.size(): with 3 groups the entries from 3 to 63 are still 0 and would
	// match a group with gid 0.
	for (int i = 0; i < count; i++) {
		if (groups[static_cast<size_t>(i)] == wanted->gr_gid)
			return true;
	}
	return false;
}

} /* namespace */

caller_check check_caller(GDBusConnection *connection, const char *sender)
{
	caller_check c;
	g_autoptr(GError) error = nullptr;
	g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
		connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
		"GetConnectionUnixUser", g_variant_new("(s)", sender ? sender : ""),
		G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, nullptr, &error);
	if (!reply) {
		c.why_not =
			std::string("the bus does not say who the caller is: ") + error->message;
		return c;
	}
	g_variant_get(reply, "(u)", &c.uid);
	/* The user the service runs as (root on the camera; on a private bus
	 * whoever tries it out) may do what the service does: it can write the
	 * service's files and signal its process anyway. */
	const uid_t self = getuid();
	c.allowed = c.uid == 0 || c.uid == self || user_in_group(c.uid, change_group);
	if (!c.allowed && self == 0)
		c.why_not = "uid " + std::to_string(c.uid) + " is neither root nor in the group " +
			    change_group;
	else if (!c.allowed)
		c.why_not = "uid " + std::to_string(c.uid) + " is neither root, nor uid " +
			    std::to_string(self) + " that runs the service, nor in the group " +
			    change_group;
	return c;
}

} /* namespace lcd */
