/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * Bounds on what any local user can make the service hold. GDBus reads and
 * parses a whole message before anything of the service sees it, so a
 * call with a body of megabytes is already in memory by then; a filter on
 * the connection, which sees each message before it is dispatched,
 * refuses one whose body is larger than its method's arguments can ever
 * be, before the main loop spends any time on it, and hands the memory of
 * a large one back to the system.
 */

#include <gio/gio.h>

namespace lcd {

/* The largest body, in bytes, that a message to the service may carry:
 * the arguments of `member` at the largest coefficient count the library
 * reads, or a small bound for every other message. */
size_t largest_body(const char *interface, const char *member);

/* Installs the filter on the connection; its id for
 * g_dbus_connection_remove_filter. */
guint limit_incoming_messages(GDBusConnection *connection);

} /* namespace lcd */
