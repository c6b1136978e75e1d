/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

/*
 * The service's connection to the system bus, read through a relay of its
 * own.
 *
 * GDBus reads and parses each whole message in its one reader thread
 * before anything of the service sees it: a call with a body of tens of
 * megabytes, or a small one that is costly to parse, which any local user
 * may send, would take the service's memory or time with it and hold every
 * other caller behind it. So GDBus reads a socket pair, which a thread of
 * the relay fills from the bus socket. The relay reads each message's
 * header first and checks a call against its method (call_check.h): a
 * call the service does not have, a body larger than its arguments can
 * be, or of another signature, is skipped unread and unparsed and
 * answered with an error. The calls that pass wait in their callers'
 * queues, which GDBus is handed in turn (call_queue.h); the bus daemon's
 * own messages pass at once. GDBus writes to the bus socket itself.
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
