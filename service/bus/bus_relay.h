/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The service's connection to the system bus, read through a relay of its
 * own.
 *
 * GDBus reads and parses each whole message in its one reader thread
 * before anything of the service sees it: a call with a body of tens of
 * megabytes, which any local user may send, would take the service's
 * memory with it and hold every other caller behind it for seconds. So
 * GDBus reads a socket pair, which a thread of the relay fills from the
 * bus socket. The relay reads each message's header first; a message
 * whose body is larger than its method's arguments can ever be is skipped
 * unread and unparsed, and a call among them is answered with
 * "org.freedesktop.DBus.Error.LimitsExceeded". Everything else passes
 * unchanged. GDBus writes to the bus socket itself.
 */

#include <gio/gio.h>

namespace lcd {

struct bus_relay;

/* Connects to the system bus (GLib's address for it: the environment's or
 * the default), and returns the relay with a message-bus connection that
 * reads through it, already authenticated and named. Null, with the
 * reason in `error`, when either cannot be had. */
bus_relay *open_bus_relay(GDBusConnection **connection, GError **error);

/* Closes the connection (what GDBus still had to send is passed on
 * first), stops the relay and frees it. */
void close_bus_relay(bus_relay *relay, GDBusConnection *connection);

} /* namespace lcd */
